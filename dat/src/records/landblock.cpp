/*
 * Decodes landblock records from bytes. CellLandblock::unpack and LandblockInfo::unpack each own a
 * Cursor over the whole buffer and finish with c.result(...). The nested read functions share that
 * cursor: they advance it, return plain values and leave any failure recorded in it. record and
 * field guards name the part being read. Each list's count is read before the list, and
 * read_sequence stops at the first failure.
 */
#include "tessary/dat/records/landblock.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tessary {

namespace {

// `count` items read by `read_one`. Capacity is bounded by what the remaining bytes could hold, so
// a corrupt count fails on the bytes rather than exhausting memory.
template <typename T, typename ReadOne>
std::vector<T> read_sequence(Cursor& c, uint64_t count, uint64_t min_item_size,
                             ReadOne&& read_one) {
  std::vector<T> out;
  // capacity_for caps the reservation by count and minimum item size, per the comment above.
  out.reserve(c.capacity_for(count, min_item_size));
  // Stops as soon as the cursor fails, so a count larger than the data does not keep reading.
  for (uint64_t i = 0; i < count && c.ok(); ++i)
    out.push_back(read_one(c));
  return out;
}

}  // namespace

Decoded<CellLandblock> CellLandblock::unpack(std::span<const uint8_t> data) {
  Cursor c(data);
  auto record = c.record("CellLandblock");
  CellLandblock lb;
  lb.id = c.u32("id");
  lb.has_objects = c.u32("has_objects");
  // The terrain array has a fixed length; no count for it is read from the data.
  for (uint16_t& t : lb.terrain)
    t = c.u16("terrain");
  auto height = c.bytes(kLandblockVertices, "height", DecodeError::kNotEnoughBytes);
  std::copy(height.begin(), height.end(), lb.height.begin());
  return c.result(std::move(lb));
}

Frame Frame::read(Cursor& c) {
  auto record = c.record("Frame");
  Frame f;
  {
    // Scoped so the "origin" guard ends before the "orientation" guard begins.
    auto field = c.field("origin");
    f.origin = Vector3::read(c);
  }
  auto field = c.field("orientation");
  f.orientation = Quaternion::read(c);
  return f;
}

Stab Stab::read(Cursor& c) {
  auto record = c.record("Stab");
  Stab s;
  s.id = c.u32("id");
  auto field = c.field("frame");
  s.frame = Frame::read(c);
  return s;
}

PortalInternal PortalInternal::read(Cursor& c) {
  auto record = c.record("PortalInternal");
  PortalInternal p;
  p.flags = c.u16("flags");
  p.other_cell_id = c.u16("other_cell_id");
  p.other_portal_id = c.u16("other_portal_id");
  // For example, 3 stabs take 6 bytes after the 8 bytes of u16 fields, giving 14; the 2-byte skip
  // below makes 16.
  const uint16_t num_stabs = c.u16("num_stabs");
  {
    auto field = c.field("stab_list");
    p.stab_list = read_sequence<uint16_t>(c, num_stabs, 2, [](Cursor& r) { return r.u16(); });
  }
  // Keeps the record a multiple of 4 bytes; like alignment, the skip itself checks nothing.
  if (num_stabs % 2 != 0) c.seek(c.pos() + 2);
  return p;
}

BuildInfo BuildInfo::read(Cursor& c) {
  auto record = c.record("BuildInfo");
  BuildInfo b;
  b.model_id = c.u32("model_id");
  {
    auto field = c.field("frame");
    b.frame = Frame::read(c);
  }
  b.num_leaves = c.u32("num_leaves");
  const uint32_t num_portals = c.u32("num_portals");
  auto field = c.field("portals");
  // kMinSize only bounds the reservation; each portal's real length comes from its own stab count.
  b.portals =
      read_sequence<PortalInternal>(c, num_portals, PortalInternal::kMinSize, PortalInternal::read);
  return b;
}

RestrictionTable RestrictionTable::read(Cursor& c) {
  auto record = c.record("RestrictionTable");
  const uint16_t count = c.u16("count");
  // The bucket size is read only to move past it; it is not kept.
  c.u16("_bucket_size");
  RestrictionTable t;
  t.tables.reserve(c.capacity_for(count, kPairSize));
  for (uint16_t i = 0; i < count && c.ok(); ++i) {
    const uint32_t key = c.u32("tables");
    const uint32_t value = c.u32("tables");
    // Inserts only when both halves were read, so a pair cut short never lands. A repeated key
    // keeps its last value.
    if (c.ok()) t.tables.insert_or_assign(key, value);
  }
  return t;
}

Decoded<LandblockInfo> LandblockInfo::unpack(std::span<const uint8_t> data) {
  Cursor c(data);
  auto record = c.record("LandblockInfo");
  LandblockInfo info;
  info.id = c.u32("id");
  info.num_cells = c.u32("num_cells");
  const uint32_t num_objects = c.u32("num_objects");
  {
    auto field = c.field("objects");
    // Stab::kSize serves as the minimum, since a Stab is an id plus a Frame with no variable part.
    info.objects = read_sequence<Stab>(c, num_objects, Stab::kSize, Stab::read);
  }
  const uint16_t num_buildings = c.u16("num_buildings");
  info.pack_mask = c.u16("pack_mask");
  {
    auto field = c.field("buildings");
    info.buildings =
        read_sequence<BuildInfo>(c, num_buildings, BuildInfo::kMinSize, BuildInfo::read);
  }
  // Restriction tables are read only when nothing has failed so far and pack_mask carries
  // kHasRestrictions; otherwise they stay default-constructed.
  if (c.ok() && (info.pack_mask & kHasRestrictions)) {
    auto field = c.field("restriction_tables");
    info.restriction_tables = RestrictionTable::read(c);
  }
  return c.result(std::move(info));
}

}  // namespace tessary
