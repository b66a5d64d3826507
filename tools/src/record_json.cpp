/*
 * Writes decoded records as JSON through JsonWriter: DAT headers, DAT directory entries, archive
 * index entries, templates and landblocks. Entries have two paths. The *Json classes emit rows
 * through begin_row with prepared row shapes, while the *Lines classes build one line of text per
 * entry directly in a memory buffer with append_row. Both cache quoted type labels, and for
 * archives also namespace and flags texts, reusing them while consecutive entries repeat a value,
 * so each object carries state across calls. The template writers share one set of pre-quoted
 * member keys and accept either decoded templates or their list form.
 */
#include "tessary/tools/record_json.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessary/dat/file_type.hpp"

namespace tessary {

namespace {

// Writes null for an empty optional, a JSON string for anything convertible to string_view, and a
// number otherwise.
template <typename T>
void optional_value(JsonWriter& w, const std::optional<T>& v) {
  if (!v) return w.null();
  if constexpr (std::is_convertible_v<T, std::string_view>)
    w.string(*v);
  else
    w.value(*v);
}

// A property key as its number: decoded maps hold keys, lists hold the numbers.
template <typename Kind>
uint32_t key_number(PropertyKey<Kind> key) {
  return key.repr();
}
uint32_t key_number(uint32_t key) {
  return key;
}

// Writes name as a key, then the map's entries as members named by their key number.
template <typename Map>
void property_map(JsonWriter& w, const JsonKey& name, const Map& map) {
  w.key(name);
  w.begin_object();
  // The maps iterate in ascending key order.
  w.number_members(map, [](const auto& pair) { return key_number(pair.first); });
  w.end_object();
}

void write_vector(JsonWriter& w, const Vector3& v) {
  w.begin_object();
  w.key("x");
  w.number(v.x);
  w.key("y");
  w.number(v.y);
  w.key("z");
  w.number(v.z);
  w.end_object();
}

void write_quaternion(JsonWriter& w, const Quaternion& q) {
  w.begin_object();
  w.key("w");
  w.number(q.w);
  w.key("x");
  w.number(q.x);
  w.key("y");
  w.number(q.y);
  w.key("z");
  w.number(q.z);
  w.end_object();
}

// Writes two members into an object that is already open, so callers can place them beside their
// own members.
void write_frame_members(JsonWriter& w, const Frame& f) {
  w.key("origin");
  write_vector(w, f.origin);
  w.key("orientation");
  write_quaternion(w, f.orientation);
}

template <typename Range>
void number_array(JsonWriter& w, const Range& values) {
  w.begin_array();
  for (auto v : values)
    w.value(v);
  w.end_array();
}

void write_portal(JsonWriter& w, const PortalInternal& p) {
  w.begin_object();
  w.key("flags");
  w.value(p.flags);
  w.key("other_cell_id");
  w.value(p.other_cell_id);
  w.key("other_portal_id");
  w.value(p.other_portal_id);
  w.key("stab_list");
  number_array(w, p.stab_list);
  w.end_object();
}

// The frame members sit between model_id and num_leaves in the building object.
void write_building(JsonWriter& w, const BuildInfo& b) {
  w.begin_object();
  w.key("model_id");
  w.value(b.model_id);
  write_frame_members(w, b.frame);
  w.key("num_leaves");
  w.value(b.num_leaves);
  w.key("portals");
  w.begin_array();
  for (const PortalInternal& p : b.portals)
    write_portal(w, p);
  w.end_array();
  w.end_object();
}

// The decoded table is a hash map; the document lists it by key.
void write_restrictions(JsonWriter& w, const std::optional<RestrictionTable>& table) {
  // A landblock without a restriction table gets null, not an empty object.
  if (!table) return w.null();
  // The table is copied into pairs so it can be sorted without touching the decoded map.
  std::vector<std::pair<uint32_t, uint32_t>> sorted(table->tables.begin(), table->tables.end());
  std::ranges::sort(sorted);
  w.begin_object();
  w.number_members(sorted, [](const auto& pair) { return pair.first; });
  w.end_object();
}

// Each object becomes an object of its id and frame members, and the restriction table is the last
// member of the info object.
void write_info(JsonWriter& w, const LandblockInfo& info) {
  w.begin_object();
  w.key("id");
  w.value(info.id);
  w.key("num_cells");
  w.value(info.num_cells);
  w.key("pack_mask");
  w.value(info.pack_mask);
  w.key("objects");
  w.begin_array();
  for (const Stab& s : info.objects) {
    w.begin_object();
    w.key("id");
    w.value(s.id);
    write_frame_members(w, s.frame);
    w.end_object();
  }
  w.end_array();
  w.key("buildings");
  w.begin_array();
  for (const BuildInfo& b : info.buildings)
    write_building(w, b);
  w.end_array();
  w.key("restriction_table");
  write_restrictions(w, info.restriction_tables);
  w.end_object();
}

// Names and labels of this library, and namespace labels, which are checked UTF-8.
JsonRowShape row_shape(std::span<const std::string_view> names) {
  auto shape = JsonRowShape::make(names);
  assert(shape);
  return std::move(*shape);
}
JsonString quoted(std::string_view text) {
  auto q = JsonString::make(text);
  assert(q);
  return std::move(*q);
}
JsonKey member_key(std::string_view name) {
  auto key = JsonKey::make(name);
  assert(key);
  return std::move(*key);
}

// Appends the row `fill` writes, of at most `most` bytes: room is made for a block copy past it.
template <typename Fill>
void append_row(fmt::memory_buffer& buf, size_t most, Fill&& fill) {
  // Grows the buffer by the bound plus one block, lets fill write from the old end, then shrinks
  // it to where the row stopped. With size 100 and most 40, the buffer grows to 140 plus kBlock,
  // and a 30-byte row leaves it at 130.
  const size_t used = buf.size();
  buf.resize(used + most + RowText::kBlock);
  RowText row(buf.data() + used, buf.data() + buf.size());
  fill(row);
  buf.resize(static_cast<size_t>(row.position() - buf.data()));
}

// The members of a DAT directory entry's object, with "found" in front for info.
constexpr std::array<std::string_view, 9> kDatEntryMembersFound = {
    "found", "id", "type", "type_label", "size", "offset", "flags", "timestamp", "version"};
// The same names without found, viewed from the array's second element, so the two shapes cannot
// drift apart.
constexpr std::span<const std::string_view> kDatEntryMembers =
    std::span(kDatEntryMembersFound).subspan(1);

// The members of an archive index entry's object, with "found" in front for info.
constexpr std::array<std::string_view, 11> kTsyEntryMembersFound = {
    "found",  "namespace", "id",    "type",       "type_label", "size",
    "comp_size", "offset", "flags", "compressed", "pruned"};
constexpr std::span<const std::string_view> kTsyEntryMembers =
    std::span(kTsyEntryMembersFound).subspan(1);

// The member names of templates, quoted once: a template has fifteen (seventeen in weenie-export),
// and a prepared name costs a block copy instead of a scan for characters to escape.
struct WeenieKeys {
  JsonKey table = member_key("table");
  JsonKey ns = member_key("namespace");
  JsonKey class_id = member_key("class_id");
  JsonKey weenie_type = member_key("weenie_type");
  JsonKey name = member_key("name");
  JsonKey icon_id = member_key("icon_id");
  JsonKey properties = member_key("properties");
  // The property-list keys are short type names, not the C++ field names.
  JsonKey ints = member_key("int");
  JsonKey int64s = member_key("int64");
  JsonKey bools = member_key("bool");
  JsonKey floats = member_key("float");
  JsonKey strings = member_key("string");
  JsonKey data_ids = member_key("data_id");
  JsonKey instance_ids = member_key("instance_id");
};

const WeenieKeys& weenie_keys() {
  // The function-local static builds the keys once, on first use, and the language makes that
  // initialization thread-safe.
  static const WeenieKeys keys;
  return keys;
}

}  // namespace

// Writes magic, block_size, dataset and the namespace label first, then every other field the
// header layout visits, in layout order.
void write_dat_header_members(JsonWriter& w, const DatHeader& header) {
  w.key("magic");
  w.value(header.magic);
  w.key("block_size");
  w.value(header.block_size);
  w.key("dataset");
  w.value(header.dataset);
  w.key("namespace");
  // Goes through optional_value, so a dataset kind with no label writes null.
  optional_value(w, retail_namespace_label(dataset_kind(header)));
  DatHeader::layout(header, [&w](std::string_view name, const auto& value) {
    // Skips the three fields already written above so they are not repeated.
    if (name == "magic" || name == "block_size" || name == "dataset") return;
    w.key(name);
    // Integral fields become numbers. Any other field becomes a lowercase hex string of its
    // elements, two digits each, so bytes 0x0a and 0xff give "0aff".
    if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(value)>>)
      w.value(value);
    else
      w.string(fmt::format("{:02x}", fmt::join(value, "")));
  });
}

// rows_[0] lacks the found member and rows_[1] has it, so rows_[found] picks the shape from the
// bool.
DatEntryJson::DatEntryJson(DatasetKind kind)
    : kind_(kind), rows_{row_shape(kDatEntryMembers), row_shape(kDatEntryMembersFound)} {}

void DatEntryJson::write(JsonWriter& w, const DatFileEntry& e, bool found) {
  const DatFileType type = e.file_type_in_dat(kind_);
  auto label_it = labels_.find(type);
  // Each type's label is quoted once and kept in labels_ for later entries.
  if (label_it == labels_.end()) label_it = labels_.emplace(type, quoted(label(type))).first;
  w.begin_row(rows_[found]);
  // found is written only with the shape that has that member, and there it is always true.
  if (found) w.row_value(true);
  w.row_value(e.id);
  w.row_value(static_cast<uint32_t>(type));
  w.row_value(label_it->second);
  w.row_value(e.size);
  w.row_value(e.offset);
  w.row_value(e.bit_flags);
  w.row_value(e.timestamp);
  w.row_value(e.version);
  w.end_row();
}

DatEntryLines::DatEntryLines(DatasetKind kind) : kind_(kind) {
  // Builds each member's prefix. The first starts with an opening brace and the rest with a comma,
  // so the first two are {"id": and ,"type":.
  for (const std::string_view name : kDatEntryMembers)
    members_.emplace_back(
        fmt::format("{}{}:", members_.empty() ? '{' : ',', quoted(name).quoted()));
}

void DatEntryLines::append(fmt::memory_buffer& buf, const DatFileEntry& e) {
  const DatFileType type = e.file_type_in_dat(kind_);
  // The type text is switched only when the type differs from the previous entry's, and each
  // type's text is built once and kept in types_.
  if (type_ != type) {
    type_ = type;
    auto it = types_.find(type);
    if (it == types_.end())
      it = types_
               .try_emplace(type, fmt::format("{}{}{}{}{}", members_[1].view(),
                                              static_cast<uint32_t>(type), members_[2].view(),
                                              quoted(label(type)).quoted(), members_[3].view()))
               .first;
    type_text_ = it->second;
  }
  // Six 32-bit numbers, the type's text, five members' texts, the closing brace and line break.
  const size_t most = type_text_.size() + 6 * 10 + 5 * RowText::kBlock + 2;
  append_row(buf, most, [&](RowText& row) {
    row.text(members_[0])
        .decimal(e.id)
        .text(type_text_)
        .decimal(e.size)
        .text(members_[4])
        .decimal(e.offset)
        .text(members_[5])
        .decimal(e.bit_flags)
        .text(members_[6])
        .decimal(e.timestamp)
        .text(members_[7])
        .decimal(e.version)
        .text("}\n");
  });
}

TsyEntryJson::TsyEntryJson()
    : rows_{row_shape(kTsyEntryMembers), row_shape(kTsyEntryMembersFound)} {}

void TsyEntryJson::write(JsonWriter& w, const TsyEntry& e, const ResourceNamespace& ns,
                         bool found) {
  const size_t f = found;
  // The namespace run is rebuilt when the namespace or found changes. It starts at column 0 and
  // holds true, when found, followed by the quoted namespace.
  if (!ns_run_ || ns_ != ns || ns_found_ != found) {
    ns_ = ns;
    ns_found_ = found;
    std::vector<std::string> values;
    if (found) values.emplace_back("true");
    values.emplace_back(quoted(ns.as_str()).quoted());
    ns_run_.emplace(0, std::move(values));
  }
  // Type runs are cached separately per found value, because with found in front the type starts
  // at column 3 instead of 2.
  if (!last_type_run_ || e.type_id != last_type_ || found != last_found_) {
    auto it = types_[f].find(e.type_id);
    if (it == types_[f].end())
      it = types_[f]
               .try_emplace(e.type_id, 2 + f,
                            std::vector<std::string>{
                                fmt::format("{}", e.type_id),
                                std::string(quoted(code_label(e.type_id)).quoted())})
               .first;
    last_type_run_ = &it->second;
    last_type_ = e.type_id;
  }
  // Flags runs likewise start at column 7 plus found and hold the flags, compressed and pruned
  // values.
  if (!last_flags_run_ || e.flags != last_flags_ || found != last_found_) {
    auto it = flags_[f].find(e.flags);
    if (it == flags_[f].end())
      it = flags_[f]
               .try_emplace(e.flags, 7 + f,
                            std::vector<std::string>{fmt::format("{}", e.flags),
                                                     e.compressed() ? "true" : "false",
                                                     e.pruned() ? "true" : "false"})
               .first;
    last_flags_run_ = &it->second;
    last_flags_ = e.flags;
  }
  // last_found_ is updated only after both checks above, so a change in found rebuilds both the
  // type run and the flags run.
  last_found_ = found;
  // Columns go namespace run, id, type run, size, comp_size, offset, flags run, matching the
  // member order.
  w.begin_row(rows_[found]);
  w.row_run(*ns_run_);
  w.row_value(e.file_id);
  w.row_run(*last_type_run_);
  w.row_value(e.size);
  w.row_value(e.comp_size);
  w.row_value(e.offset);
  w.row_run(*last_flags_run_);
  w.end_row();
}

TsyEntryLines::TsyEntryLines() {
  for (const std::string_view name : kTsyEntryMembers)
    members_.push_back(fmt::format("{}{}:", members_.empty() ? '{' : ',', quoted(name).quoted()));
  // Precomputes the closing text for every flags value the array covers: the flags, compressed and
  // pruned members and the brace that ends the object; "}}" in the format string is one literal
  // brace.
  for (size_t flags = 0; flags < flags_texts_.size(); ++flags) {
    const TsyEntry e{.flags = static_cast<uint8_t>(flags)};
    flags_texts_[flags] = RowPiece(fmt::format("{}{}{}{}{}{}}}", members_[7], flags, members_[8],
                                               e.compressed(), members_[9], e.pruned()));
  }
}

void TsyEntryLines::start_namespace(const ResourceNamespace& ns) {
  // The namespace text covers the namespace member and the id key, so every row starts with it;
  // append asserts that it has been set.
  ns_text_ = RowPiece(members_[0] + std::string(quoted(ns.as_str()).quoted()) + members_[1]);
}

void TsyEntryLines::append(fmt::memory_buffer& buf, const TsyEntry& e) {
  assert(ns_text_.size() > 0);
  if (type_ != e.type_id) {
    type_ = e.type_id;
    auto it = types_.find(e.type_id);
    if (it == types_.end())
      it = types_
               .try_emplace(e.type_id, fmt::format("{}{}{}{}{}", members_[2], e.type_id,
                                                   members_[3],
                                                   quoted(code_label(e.type_id)).quoted(),
                                                   members_[4]))
               .first;
    type_text_ = it->second;
  }
  // Indexed by the flags value directly, so e.flags must be below flags_texts_.size().
  const RowPiece& flags_text = flags_texts_[e.flags];
  // Three 32-bit numbers, a 64-bit one, two members' texts, a line break.
  const size_t most = ns_text_.size() + type_text_.size() + flags_text.size() + 3 * 10 + 20 +
                      members_[5].size() + members_[6].size() + 1;
  append_row(buf, most, [&](RowText& row) {
    row.text(ns_text_)
        .decimal(e.file_id)
        .text(type_text_)
        .decimal(e.size)
        .text(members_[5])
        .decimal(e.comp_size)
        .text(members_[6])
        .decimal(e.offset)
        .text(flags_text)
        .text("\n");
  });
}

namespace {

// For a decoded template and for one held as its lists, which have the same members.
template <typename Template>
void weenie_members(JsonWriter& w, const Template& weenie) {
  // Writes class_id, weenie_type, name, icon_id and a properties object of seven lists, in that
  // order; name and icon_id come from member functions and may be null.
  const WeenieKeys& k = weenie_keys();
  w.key(k.class_id);
  w.value(weenie.class_id);
  w.key(k.weenie_type);
  w.value(weenie.weenie_type);
  w.key(k.name);
  optional_value(w, weenie.name());
  w.key(k.icon_id);
  optional_value(w, weenie.icon_id());
  const auto& p = weenie.properties;
  w.key(k.properties);
  w.begin_object();
  property_map(w, k.ints, p.ints);
  property_map(w, k.int64s, p.int64s);
  property_map(w, k.bools, p.bools);
  property_map(w, k.floats, p.floats);
  property_map(w, k.strings, p.strings);
  property_map(w, k.data_ids, p.data_ids);
  property_map(w, k.instance_ids, p.instance_ids);
  w.end_object();
}

// Puts the table id and the namespace, null when ns is empty, in front of the template's own
// members.
template <typename Template>
void table_weenie_members(JsonWriter& w, uint32_t table_id, const std::optional<std::string>& ns,
                          const Template& weenie) {
  const WeenieKeys& k = weenie_keys();
  w.key(k.table);
  w.value(table_id);
  w.key(k.ns);
  optional_value(w, ns);
  weenie_members(w, weenie);
}

}  // namespace

void write_weenie_members(JsonWriter& w, const Weenie& weenie) {
  weenie_members(w, weenie);
}

void write_table_weenie_members(JsonWriter& w, uint32_t table_id,
                                const std::optional<std::string>& ns, const Weenie& weenie) {
  table_weenie_members(w, table_id, ns, weenie);
}

// The list form goes through the same template code, so both forms produce the same member layout.
void write_table_weenie_members(JsonWriter& w, uint32_t table_id,
                                const std::optional<std::string>& ns,
                                const WeenieTableView::Lists& weenie) {
  table_weenie_members(w, table_id, ns, weenie);
}

// has_objects becomes a boolean, with any nonzero value giving true, and info is null when no
// pointer is given.
void write_landblock(JsonWriter& w, const CellLandblock& terrain, const LandblockInfo* info) {
  w.begin_object();
  w.key("id");
  w.value(terrain.id);
  w.key("has_objects");
  w.value(terrain.has_objects != 0);
  w.key("terrain");
  number_array(w, terrain.terrain);
  w.key("height");
  number_array(w, terrain.height);
  w.key("info");
  if (info)
    write_info(w, *info);
  else
    w.null();
  w.end_object();
}

}  // namespace tessary
