#include "tessary/dat/records/weenie.hpp"

#include <string>
#include <utility>

#include "tessary/dat/strings.hpp"

namespace tessary {

namespace {

// A 16-bit count, then that many (u32 key, value) entries of at least `entry_size` bytes, each
// handed to `apply` in file order. `map` is made room for the entries the bytes can hold.
template <typename Map, typename ReadValue, typename Apply>
void read_property_list(Cursor& c, Map& map, uint64_t entry_size, ReadValue&& read_value,
                        Apply&& apply) {
  const uint16_t count = c.u16();
  map.reserve(c.capacity_for(count, entry_size));
  for (uint16_t i = 0; i < count && c.ok(); ++i) {
    const uint32_t key = c.u32();
    auto value = read_value();
    if (c.ok()) apply(key, std::move(value));
  }
}

// Client string with a 2-byte length, then padding to 4 (after every string, the last included).
std::string read_padded_string(Cursor& c) {
  std::string s = read_pstring(c, 2);
  c.align4();
  return s;
}

}  // namespace

Weenie Weenie::read(Cursor& c) {
  Weenie w;
  w.class_id = c.u32();
  w.weenie_type = c.u32();
  c.bytes(4);
  WorldObjectProperties& p = w.properties;
  read_property_list(
      c, p.ints, 8, [&] { return c.i32(); },
      [&](uint32_t k, int32_t v) { apply_raw_int(p, k, v); });
  read_property_list(
      c, p.int64s, 12, [&] { return c.i64(); },
      [&](uint32_t k, int64_t v) { apply_raw_int64(p, k, v); });
  read_property_list(
      c, p.bools, 5, [&] { return c.u8(); },
      [&](uint32_t k, uint8_t v) { apply_raw_bool(p, k, v != 0); });
  read_property_list(
      c, p.floats, 12, [&] { return c.f64(); },
      [&](uint32_t k, double v) { apply_raw_float(p, k, v); });
  read_property_list(
      c, p.strings, 6, [&] { return read_padded_string(c); },
      [&](uint32_t k, std::string v) { apply_raw_string(p, k, std::move(v)); });
  read_property_list(
      c, p.data_ids, 8, [&] { return c.u32(); },
      [&](uint32_t k, uint32_t v) { apply_raw_did(p, k, v); });
  read_property_list(
      c, p.instance_ids, 8, [&] { return c.u32(); },
      [&](uint32_t k, uint32_t v) { apply_raw_iid(p, k, v); });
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

}  // namespace tessary
