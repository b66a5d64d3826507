#include "tessary/dat/records/weenie.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "tessary/common/text.hpp"

namespace tessary {

namespace {

namespace kind = property_kind;

// A 16-bit count, then that many (u32 key, value) entries of at least `entry_size` bytes, each
// handed to `take` in file order once it is whole.
template <typename Kind, typename Take, typename ReadValue>
void walk_list(Cursor& c, Take& take, uint64_t entry_size, ReadValue&& read_value) {
  const uint16_t count = c.u16();
  take.reserve(Kind{}, c.capacity_for(count, entry_size));
  for (uint16_t i = 0; i < count && c.ok(); ++i) {
    const uint32_t key = c.u32();
    auto value = read_value();
    if (c.ok()) take.entry(Kind{}, key, value);
  }
}

// A template's layout, written once for every way of taking one in: class id, type, 4 unread
// bytes, then the seven property lists. String values are client text with a 2-byte length,
// then padding to 4 (after every string, the last included), handed on as the stored bytes.
template <typename Take>
void walk_weenie(Cursor& c, Take& take) {
  const uint32_t class_id = c.u32();
  const uint32_t weenie_type = c.u32();
  take.head(class_id, weenie_type);
  c.bytes(4);
  walk_list<kind::Int>(c, take, 8, [&] { return c.i32(); });
  walk_list<kind::Int64>(c, take, 12, [&] { return c.i64(); });
  walk_list<kind::Bool>(c, take, 5, [&] { return c.u8() != 0; });
  walk_list<kind::Float>(c, take, 12, [&] { return c.f64(); });
  walk_list<kind::String>(c, take, 6, [&] {
    const std::span<const uint8_t> text = c.bytes(c.u16());
    c.align4();
    return text;
  });
  walk_list<kind::DataId>(c, take, 8, [&] { return c.u32(); });
  walk_list<kind::InstanceId>(c, take, 8, [&] { return c.u32(); });
}

// Takes a template into its maps, through the rules of raw keys.
struct DecodeInto {
  Weenie& w;

  void head(uint32_t class_id, uint32_t weenie_type) {
    w.class_id = class_id;
    w.weenie_type = weenie_type;
  }
  template <typename Kind>
  void reserve(Kind, uint64_t capacity) {
    map(Kind{}).reserve(capacity);
  }
  void entry(kind::Int, uint32_t k, int32_t v) { apply_raw_int(w.properties, k, v); }
  void entry(kind::Int64, uint32_t k, int64_t v) { apply_raw_int64(w.properties, k, v); }
  void entry(kind::Bool, uint32_t k, bool v) { apply_raw_bool(w.properties, k, v); }
  void entry(kind::Float, uint32_t k, double v) { apply_raw_float(w.properties, k, v); }
  void entry(kind::String, uint32_t k, std::span<const uint8_t> v) {
    apply_raw_string(w.properties, k, decode_client_text(v));
  }
  void entry(kind::DataId, uint32_t k, uint32_t v) { apply_raw_did(w.properties, k, v); }
  void entry(kind::InstanceId, uint32_t k, uint32_t v) { apply_raw_iid(w.properties, k, v); }

  auto& map(kind::Int) { return w.properties.ints; }
  auto& map(kind::Int64) { return w.properties.int64s; }
  auto& map(kind::Bool) { return w.properties.bools; }
  auto& map(kind::Float) { return w.properties.floats; }
  auto& map(kind::String) { return w.properties.strings; }
  auto& map(kind::DataId) { return w.properties.data_ids; }
  auto& map(kind::InstanceId) { return w.properties.instance_ids; }
};

}  // namespace

Weenie Weenie::read(Cursor& c) {
  Weenie w;
  DecodeInto take{w};
  walk_weenie(c, take);
  return w;
}

Decoded<Weenie> Weenie::unpack_from_reader(Cursor& c) {
  Weenie w = read(c);
  return c.result(std::move(w));
}

DatResult<Weenie> Weenie::unpack(std::span<const uint8_t> bytes) {
  return without_exhaustion([&]() -> DatResult<Weenie> {
    Cursor c(bytes);
    return unpack_from_reader(c);
  });
}

std::optional<std::string_view> Weenie::name() const {
  auto it = properties.strings.find(*PropertyString::from_repr(1));
  if (it == properties.strings.end()) return std::nullopt;
  return it->second;
}

std::optional<uint32_t> Weenie::icon_id() const {
  auto it = properties.data_ids.find(*PropertyDataId::from_repr(8));
  if (it == properties.data_ids.end()) return std::nullopt;
  return it->second;
}

DatResult<WeenieTable> WeenieTable::unpack(std::span<const uint8_t> bytes) {
  return without_exhaustion([&]() -> DatResult<WeenieTable> {
    Cursor c(bytes);
    WeenieTable t;
    t.table_id = c.u32();
    const uint16_t count = c.u16();
    c.bytes(2);  // not used
    t.entries.reserve(c.capacity_for(count, 4 + Weenie::kMinSize));
    for (uint16_t i = 0; i < count && c.ok(); ++i) {
      const uint32_t key = c.u32();
      Weenie w = Weenie::read(c);
      if (c.ok()) t.entries.insert_or_assign(key, std::move(w));
    }
    return c.result(std::move(t));
  });
}

const Weenie* WeenieTable::find(uint32_t class_id) const {
  auto it = entries.find(class_id);
  return it == entries.end() ? nullptr : &it->second;
}

// Takes a template into a view's pools while it can be held as lists, and tells whether it can.
struct WeenieViewTake {
  WeenieTableView& view;
  WeenieTableView::Stored& s;
  bool plain = true;

  void head(uint32_t class_id, uint32_t weenie_type) {
    s.class_id = class_id;
    s.weenie_type = weenie_type;
  }
  template <typename Kind>
  void reserve(Kind, uint64_t) {
    s.first[index(Kind{})] = static_cast<uint32_t>(pool(Kind{}).size());
  }
  template <typename Kind, typename Value>
  void entry(Kind, uint32_t key, Value value) {
    auto& p = pool(Kind{});
    const size_t i = index(Kind{});
    plain = plain && (s.count[i] == 0 || p.back().first < key) &&
            PropertyKey<Kind>::from_repr(key) && kept(value);
    if (!plain) return;
    if constexpr (std::is_same_v<Value, std::span<const uint8_t>>)
      p.emplace_back(key,
                     std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    else
      p.emplace_back(key, value);
    ++s.count[i];
  }

  // Values that the maps store as they are: a string turned to UTF-8 stays as it is only when it
  // is ASCII, an empty one and a zero id remove their key.
  static bool kept(std::span<const uint8_t> text) {
    return !text.empty() && ascii_prefix(text) == text.size();
  }
  static bool kept(uint32_t id) { return id != 0; }
  template <typename Value>
  static bool kept(Value) {
    return true;
  }

  // The data and instance id kinds hold the same values; their pools are told apart by kind.
  auto& pool(kind::Int) { return view.ints_; }
  auto& pool(kind::Int64) { return view.int64s_; }
  auto& pool(kind::Bool) { return view.bools_; }
  auto& pool(kind::Float) { return view.floats_; }
  auto& pool(kind::String) { return view.strings_; }
  auto& pool(kind::DataId) { return view.data_ids_; }
  auto& pool(kind::InstanceId) { return view.instance_ids_; }
  static constexpr size_t index(kind::Int) { return 0; }
  static constexpr size_t index(kind::Int64) { return 1; }
  static constexpr size_t index(kind::Bool) { return 2; }
  static constexpr size_t index(kind::Float) { return 3; }
  static constexpr size_t index(kind::String) { return 4; }
  static constexpr size_t index(kind::DataId) { return 5; }
  static constexpr size_t index(kind::InstanceId) { return 6; }

  // Drops what a template that is not plain left in the pools.
  void drop() {
    view.ints_.resize(s.first[0]);
    view.int64s_.resize(s.first[1]);
    view.bools_.resize(s.first[2]);
    view.floats_.resize(s.first[3]);
    view.strings_.resize(s.first[4]);
    view.data_ids_.resize(s.first[5]);
    view.instance_ids_.resize(s.first[6]);
  }
};

DatResult<void> WeenieTableView::read(std::span<const uint8_t> bytes) {
  entries_.clear();
  decoded_.clear();
  ints_.clear();
  int64s_.clear();
  bools_.clear();
  floats_.clear();
  strings_.clear();
  data_ids_.clear();
  instance_ids_.clear();
  return without_exhaustion([&]() -> DatResult<void> {
    // As WeenieTable::unpack reads it.
    Cursor c(bytes);
    c.u32();  // the table id
    const uint16_t count = c.u16();
    c.bytes(2);
    entries_.reserve(c.capacity_for(count, 4 + Weenie::kMinSize));
    for (uint16_t i = 0; i < count && c.ok(); ++i) {
      Stored& s = entries_.emplace_back();
      s.key = c.u32();
      const uint64_t start = c.pos();
      WeenieViewTake take{*this, s};
      walk_weenie(c, take);
      if (take.plain || !c.ok()) continue;
      take.drop();
      s.count = {};
      Cursor again(bytes, start);
      s.decoded = static_cast<int32_t>(decoded_.size());
      decoded_.push_back(Weenie::read(again));
    }
    TRY(c.result());
    order_by_key();
    return {};
  });
}

void WeenieTableView::order_by_key() {
  const auto above = [](const Stored& a, const Stored& b) { return a.key >= b.key; };
  if (std::ranges::adjacent_find(entries_, above) == entries_.end()) return;
  std::ranges::stable_sort(entries_, {}, &Stored::key);
  // Of a run of one key, the last was stored last.
  auto kept = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (std::next(it) == entries_.end() || std::next(it)->key != it->key) *kept++ = *it;
  entries_.erase(kept, entries_.end());
}

WeenieTableView::Lists WeenieTableView::lists(const Stored& s) const {
  const auto list = [&s](const auto& pool, size_t kind) {
    return std::span(pool).subspan(s.first[kind], s.count[kind]);
  };
  return {.class_id = s.class_id,
          .weenie_type = s.weenie_type,
          .properties = {.ints = list(ints_, 0),
                         .int64s = list(int64s_, 1),
                         .bools = list(bools_, 2),
                         .floats = list(floats_, 3),
                         .strings = list(strings_, 4),
                         .data_ids = list(data_ids_, 5),
                         .instance_ids = list(instance_ids_, 6)}};
}

// String 1 and data id 8, as Weenie has them: keys ascend, and 1 is the lowest string key.
std::optional<std::string_view> WeenieTableView::Lists::name() const {
  if (properties.strings.empty() || properties.strings.front().first != 1) return std::nullopt;
  return properties.strings.front().second;
}

std::optional<uint32_t> WeenieTableView::Lists::icon_id() const {
  const auto it =
      std::ranges::lower_bound(properties.data_ids, 8u, {}, &std::pair<uint32_t, uint32_t>::first);
  if (it == properties.data_ids.end() || it->first != 8) return std::nullopt;
  return it->second;
}

}  // namespace tessary
