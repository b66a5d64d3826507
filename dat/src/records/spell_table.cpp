#include "tessary/dat/records/spell_table.hpp"

#include <fmt/format.h>

#include "tessary/dat/strings.hpp"

namespace tessary {

namespace {

constexpr const char* kEnchantmentCondition =
    "assertion failed: `meta_spell_type == 1 || meta_spell_type == 12`";
constexpr const char* kPortalSummonCondition = "assertion failed: `meta_spell_type == 7`";
constexpr const char* kNoneCondition =
    "assertion failed: `meta_spell_type != 1 && meta_spell_type != 12 && meta_spell_type != 7`";

// Smallest possible entries (key included), used to bound what a declared count may set aside: a
// spell has two 2-byte string lengths and 120 bytes of fixed fields; a set or a tier has at least
// its 4-byte count.
constexpr uint64_t kMinSpellEntry = 4 + 2 + 2 + 120;
constexpr uint64_t kMinSetEntry = 4 + 4;
constexpr uint64_t kMinTierEntry = 4 + 4;

// A 16-bit entry count, a 16-bit bucket count the reader has no use for, then count pairs of a
// 32-bit key and a value. A key read again replaces the earlier entry. Values are read straight
// into their places in the map; a failure abandons the whole map, half-read value included.
template <typename V>
absl::flat_hash_map<uint32_t, V> read_packed_table(Cursor& c, uint64_t min_entry,
                                                   void (*read_value)(Cursor&, V&)) {
  const uint16_t count = c.u16();
  c.u16();
  absl::flat_hash_map<uint32_t, V> map;
  map.reserve(c.capacity_for(count, min_entry));
  for (uint32_t i = 0; i < count && c.ok(); ++i) {
    const uint32_t key = c.u32();
    auto [entry, added] = map.try_emplace(key);
    if (!added) entry->second = V{};
    read_value(c, entry->second);
  }
  return map;
}

bool is_enchantment(uint32_t meta_spell_type) {
  return meta_spell_type == 1 || meta_spell_type == 12;
}
bool is_portal_summon(uint32_t meta_spell_type) {
  return meta_spell_type == 7;
}

SpellExtras read_enchantment(Cursor& c) {
  auto record = c.record("SpellExtras::Enchantment");
  SpellExtras::Enchantment e;
  e.duration = c.u64("duration");
  e.degrade_modifier = c.u32("degrade_modifier");
  e.degrade_limit = c.u32("degrade_limit");
  return {e};
}

SpellExtras read_portal_summon(Cursor& c) {
  auto record = c.record("SpellExtras::PortalSummon");
  return {SpellExtras::PortalSummon{c.u64("portal_lifetime")}};
}

// The variants are tried in the order Enchantment, PortalSummon, None. Their conditions on the
// type exclude each other, so only the variant whose condition holds can match; the assertion
// failures of the others are built only for the error when that one runs out of bytes. A variant
// is read by a cursor of its own, so its failure names only its own fields.
SpellExtras read_extras(Cursor& c, uint32_t meta_spell_type) {
  const bool enchantment = is_enchantment(meta_spell_type);
  const bool portal_summon = is_portal_summon(meta_spell_type);
  if (!enchantment && !portal_summon) return {SpellExtras::None{}};
  Cursor variant(c.data(), c.pos());
  const SpellExtras extras = enchantment ? read_enchantment(variant) : read_portal_summon(variant);
  if (variant.ok()) {
    c.seek(variant.pos());
    return extras;
  }
  const uint64_t start = c.pos();
  auto unmet = [start](const char* condition) { return DecodeError::assertion(condition, start); };
  DecodeError failed = std::move(variant).result().error();
  std::vector<VariantError> variants;
  variants.push_back({"Enchantment", enchantment ? failed : unmet(kEnchantmentCondition)});
  variants.push_back({"PortalSummon", portal_summon ? failed : unmet(kPortalSummonCondition)});
  variants.push_back({"None", unmet(kNoneCondition)});
  c.fail(DecodeError::no_variant_match(start, std::move(variants)));
  return {};
}

void read_spell_base(Cursor& c, SpellBase& s) {
  auto record = c.record("SpellBase");
  {
    auto field = c.field("name");
    s.name = read_obfuscated_string(c);
  }
  c.align4();
  {
    auto field = c.field("description");
    s.description = read_obfuscated_string(c);
  }
  c.align4();
  s.school = c.u32("school");
  s.icon_id = c.u32("icon_id");
  s.category = c.u32("category");
  s.bitfield = c.u32("bitfield");
  s.base_mana = c.u32("base_mana");
  s.base_range_constant = c.f32("base_range_constant");
  s.base_range_mod = c.f32("base_range_mod");
  s.power = c.u32("power");
  s.spell_economy_mod = c.u32("spell_economy_mod");
  s.formula_version = c.u32("formula_version");
  s.component_loss = c.u32("component_loss");
  s.meta_spell_type = c.u32("meta_spell_type");
  s.meta_spell_id = c.u32("meta_spell_id");
  if (!c.ok()) return;
  {
    auto field = c.field("extras");
    s.extras = read_extras(c, s.meta_spell_type);
  }
  for (uint32_t& component : s.raw_components)
    component = c.u32("raw_components");
  s.caster_effect = c.u32("caster_effect");
  s.target_effect = c.u32("target_effect");
  s.fizzle_effect = c.u32("fizzle_effect");
  s.recovery_interval = c.u64("recovery_interval");
  s.recovery_amount = c.u32("recovery_amount");
  s.display_order = c.u32("display_order");
  s.non_component_target_type = c.u32("non_component_target_type");
  s.mana_mod = c.u32("mana_mod");
}

// A negative count fails without a field of its own: it is the list's size that is bad, not a
// read of the count.
void read_spell_set_tiers(Cursor& c, SpellSetTiers& t) {
  auto record = c.record("SpellSetTiers");
  const int32_t count = c.i32("spell_count");
  if (count < 0) {
    c.fail_assertion(fmt::format("spell_count {} is out of range for a list size", count));
    return;
  }
  t.spells.reserve(c.capacity_for(static_cast<uint64_t>(count), 4));
  for (int32_t i = 0; i < count && c.ok(); ++i)
    t.spells.push_back(c.u32("spells"));
}

void read_spell_set(Cursor& c, SpellSet& s) {
  auto record = c.record("SpellSet");
  auto field = c.field("tiers");
  s.tiers = read_packed_table(c, kMinTierEntry, read_spell_set_tiers);
}

}  // namespace

Decoded<SpellTable> SpellTable::read(Cursor& c) {
  auto record = c.record("SpellTable");
  SpellTable t;
  t.id = c.u32("id");
  {
    auto field = c.field("spells");
    t.spells = read_packed_table(c, kMinSpellEntry, read_spell_base);
  }
  {
    auto field = c.field("spell_sets");
    t.spell_sets = read_packed_table(c, kMinSetEntry, read_spell_set);
  }
  return c.result(std::move(t));
}

}  // namespace tessary
