/*
 * Serializes test records into the little-endian byte layouts that readers parse: templates with
 * their seven typed property lists, template tables, cell landblocks, and landblock info with
 * stabs, buildings, portals and an optional restriction table. Every encoder appends through put,
 * which grows the vector and stores each value with store_le, so fields land in exactly the order
 * the calls are made. WeenieBuilder::append_to is shared by its own bytes and by
 * WeenieTableBuilder, which writes each template after its key. weenie_export_by_calls builds a
 * weenie-export JSON document from write_table_weenie_members, listing templates in ascending key
 * order.
 */
#include "tessary/testsupport/record_builders.hpp"

#include <algorithm>

#include "tessary/common/cursor.hpp"
#include "tessary/common/json.hpp"
#include "tessary/tools/record_json.hpp"

namespace tessary::testsupport {

// Fills n bytes counting up from first, and the cast wraps modulo 256, so counting(4, 254) gives
// 254, 255, 0, 1.
std::vector<uint8_t> counting(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(first + i);
  return b;
}

namespace {

template <typename T>
void put(std::vector<uint8_t>& out, T v) {
  // The offset is taken before resize because resizing may reallocate, which would invalidate any
  // earlier pointer into the buffer.
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  store_le<T>(out.data() + at, v);
}

// Writes a list as a 16-bit count and then, for each entry, a 32-bit key followed by its value
// through put_value; a count above 65535 is truncated by the cast while every entry is still
// written.
template <typename V, typename PutValue>
void put_list(std::vector<uint8_t>& out, const Entries<V>& entries, PutValue&& put_value) {
  put<uint16_t>(out, static_cast<uint16_t>(entries.size()));
  for (const auto& [key, value] : entries) {
    put<uint32_t>(out, key);
    put_value(value);
  }
}

// A frame takes 28 bytes: the origin's x, y and z, then the orientation's w, x, y and z, each as a
// 32-bit float.
void put_frame(std::vector<uint8_t>& out, const Frame& f) {
  for (float v : {f.origin.x, f.origin.y, f.origin.z, f.orientation.w, f.orientation.x,
                  f.orientation.y, f.orientation.z})
    put<float>(out, v);
}

void put_portal(std::vector<uint8_t>& out, const PortalInternal& p) {
  put<uint16_t>(out, p.flags);
  put<uint16_t>(out, p.other_cell_id);
  put<uint16_t>(out, p.other_portal_id);
  put<uint16_t>(out, static_cast<uint16_t>(p.stab_list.size()));
  for (uint16_t s : p.stab_list)
    put<uint16_t>(out, s);
  // Pads an odd-length stab list with one zero word so the portal ends on a 4-byte boundary: three
  // stabs take 8 + 6 + 2 = 16 bytes.
  if (p.stab_list.size() % 2 != 0) put<uint16_t>(out, 0);
}

}  // namespace

void WeenieBuilder::append_to(std::vector<uint8_t>& out) const {
  put<uint32_t>(out, class_id);
  put<uint32_t>(out, weenie_type);
  // A zero 32-bit word always follows the type.
  put<uint32_t>(out, 0);
  put_list(out, ints, [&](int32_t v) { put(out, v); });
  put_list(out, int64s, [&](int64_t v) { put(out, v); });
  // Bools take one byte each, so in this list the key/value pairs are five bytes apart.
  put_list(out, bools, [&](uint8_t v) { put(out, v); });
  put_list(out, floats, [&](double v) { put(out, v); });
  put_list(out, strings, [&](const std::string& v) {
    put<uint16_t>(out, static_cast<uint16_t>(v.size()));
    out.insert(out.end(), v.begin(), v.end());
    // Pads the whole buffer, not just the string, to a multiple of four: at size 14, a 2-byte
    // length and 5 characters bring it to 21, and padding brings it to 24.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
  });
  put_list(out, data_ids, [&](uint32_t v) { put(out, v); });
  put_list(out, instance_ids, [&](uint32_t v) { put(out, v); });
}

std::vector<uint8_t> WeenieBuilder::bytes() const {
  std::vector<uint8_t> out;
  append_to(out);
  return out;
}

std::vector<uint8_t> WeenieTableBuilder::bytes() const {
  std::vector<uint8_t> out;
  put<uint32_t>(out, table_id);
  // An explicit count can disagree with the number of entries actually written; otherwise the
  // count is the entry count truncated to 16 bits.
  put<uint16_t>(out, count.value_or(static_cast<uint16_t>(entries.size())));
  put<uint16_t>(out, 0);
  for (const auto& [key, weenie] : entries) {
    put<uint32_t>(out, key);
    weenie.append_to(out);
  }
  return out;
}

std::vector<uint8_t> cell_landblock_bytes(const CellLandblock& lb) {
  std::vector<uint8_t> out;
  put<uint32_t>(out, lb.id);
  // has_objects is written as a full 32-bit word.
  put<uint32_t>(out, lb.has_objects);
  for (uint16_t t : lb.terrain)
    put<uint16_t>(out, t);
  // Heights are raw bytes, appended after the 16-bit terrain words with no count or padding.
  out.insert(out.end(), lb.height.begin(), lb.height.end());
  return out;
}

std::vector<uint8_t> LandblockInfoBuilder::bytes() const {
  std::vector<uint8_t> out;
  put<uint32_t>(out, id);
  put<uint32_t>(out, num_cells);
  put<uint32_t>(out, static_cast<uint32_t>(objects.size()));
  for (const Stab& s : objects) {
    put<uint32_t>(out, s.id);
    put_frame(out, s.frame);
  }
  // Buildings use a 16-bit count followed by the pack mask, unlike the 32-bit object count above.
  put<uint16_t>(out, static_cast<uint16_t>(buildings.size()));
  put<uint16_t>(out, pack_mask);
  for (const BuildInfo& b : buildings) {
    put<uint32_t>(out, b.model_id);
    put_frame(out, b.frame);
    put<uint32_t>(out, b.num_leaves);
    put<uint32_t>(out, static_cast<uint32_t>(b.portals.size()));
    for (const PortalInternal& p : b.portals)
      put_portal(out, p);
  }
  // The restriction section is written only when pack_mask has kHasRestrictions; otherwise
  // restrictions is ignored, whatever it holds.
  if (pack_mask & LandblockInfo::kHasRestrictions) {
    put<uint16_t>(out, static_cast<uint16_t>(restrictions.size()));
    put<uint16_t>(out, bucket_size);
    for (const auto& [key, value] : restrictions) {
      put<uint32_t>(out, key);
      put<uint32_t>(out, value);
    }
  }
  return out;
}

// Stab ids run from 1 to num_stabs, so num_stabs 3 yields {1, 2, 3}, an odd count that put_portal
// pads.
PortalInternal portal_with_stabs(uint16_t num_stabs) {
  PortalInternal p{.flags = 2, .other_cell_id = 0x0100, .other_portal_id = 1, .stab_list = {}};
  for (uint16_t i = 1; i <= num_stabs; ++i)
    p.stab_list.push_back(i);
  return p;
}

std::string weenie_export_by_calls(uint32_t table_id, const std::optional<std::string>& ns,
                                   const WeenieTable& table) {
  std::vector<std::pair<uint32_t, const Weenie*>> by_key;
  for (const auto& [key, weenie] : table.entries)
    by_key.emplace_back(key, &weenie);
  // Pairs sort by key first, so templates come out in ascending key order whatever order
  // table.entries iterates in.
  std::ranges::sort(by_key);
  std::string out;
  JsonWriter w([&out](std::string_view piece) { out += piece; });
  w.begin_object();
  w.key("weenies");
  w.begin_array();
  for (const auto& [key, weenie] : by_key) {
    w.begin_object();
    write_table_weenie_members(w, table_id, ns, *weenie);
    w.end_object();
  }
  w.end_array();
  w.key("tables");
  w.value(1);
  w.key("skipped");
  w.value(0);
  w.end_object();
  // A writer failure is returned as text prefixed with "error: " instead of the partial document.
  if (auto r = w.finish(); !r) return "error: " + r.error();
  return out;
}

}  // namespace tessary::testsupport
