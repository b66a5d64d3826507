/*
 * Exports a spell table as JSON. resolved_fields picks the requested fields or a preset and drops
 * repeats, and export_spell_table keeps the spells that pass the school and category filter,
 * sorted by id. write_spell_export emits fileId, the fields list in resolved order, and a spells
 * object keyed by id. serialize_spell_export collects that output into one string or returns the
 * writer's error text.
 */
#include "tessary/tools/spell_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>

#include "tessary/common/json.hpp"

namespace tessary {

namespace {

// Indexed by a field's numeric value through code, so this order must follow SpellExportField's
// values.
constexpr std::array<std::string_view, 12> kDocumentKeys = {
    "name",      "description",         "school",         "category", "bitfield",
    "base_mana", "base_range_constant", "base_range_mod", "power",    "raw_components",
    "mana_mod",  "formula_version"};

using F = SpellExportField;
// The base preset lists every field, while the minimal one leaves out base_mana, raw_components,
// mana_mod and formula_version.
constexpr std::array<F, 12> kBasePreset = {
    F::Name,     F::Description,       F::School,       F::Category, F::Bitfield,
    F::BaseMana, F::BaseRangeConstant, F::BaseRangeMod, F::Power,    F::RawComponents,
    F::ManaMod,  F::FormulaVersion};
constexpr std::array<F, 8> kMinimalPreset = {F::Name,         F::Description, F::School,
                                             F::Category,     F::Bitfield,    F::BaseRangeConstant,
                                             F::BaseRangeMod, F::Power};

size_t code(F field) {
  return static_cast<size_t>(field);
}

// Whether a spell passes the school and category filters; an empty filter passes everything.
class SpellFilter {
 public:
  explicit SpellFilter(const SpellExportRequest& request)
      : any_school_(request.schools.empty()), categories_(request.categories) {
    for (SpellSchool school : request.schools)
      schools_.set(school_value(school));
    std::ranges::sort(categories_);
  }

  bool passes(const SpellBase& s) const {
    // A school number of 8 or more can never match and is rejected before test, which would throw
    // for an index outside the bitset.
    if (!any_school_ && (s.school >= schools_.size() || !schools_.test(s.school))) return false;
    return categories_.empty() || std::ranges::binary_search(categories_, s.category);
  }

 private:
  bool any_school_;
  std::bitset<8> schools_;  // indexed by `school` value
  std::vector<uint32_t> categories_;
};

// A spell's value of one field. The two range floats are written as the shortest text of the
// double they widen to exactly, which is what readers of the document have always been given.
void write_field(JsonWriter& w, const SpellBase& s, F field) {
  switch (field) {
    case F::Name:
      return w.string(s.name);
    case F::Description:
      return w.string(s.description);
    case F::School:
      return w.value(s.school);
    case F::Category:
      return w.value(s.category);
    case F::Bitfield:
      return w.value(s.bitfield);
    case F::BaseMana:
      return w.value(s.base_mana);
    case F::BaseRangeConstant:
      return w.number(static_cast<double>(s.base_range_constant));
    case F::BaseRangeMod:
      return w.number(static_cast<double>(s.base_range_mod));
    case F::Power:
      return w.value(s.power);
    case F::RawComponents:
      w.begin_array();
      for (uint32_t component : s.raw_components)
        w.value(component);
      return w.end_array();
    case F::ManaMod:
      return w.value(s.mana_mod);
    case F::FormulaVersion:
      return w.value(s.formula_version);
  }
}

// Each spell is an object of the selected fields in byte order of their keys, keyed by its id.
std::expected<void, std::string> write_spells(JsonWriter& w, const SpellExportFile& file) {
  std::vector<F> by_key = file.fields;
  // Sorting by key text puts keys in byte order, so base_mana comes before name.
  std::ranges::sort(by_key, {}, document_key);
  std::vector<JsonKey> keys;
  for (F field : by_key) {
    // Keys are made once for all spells, and a key that cannot be made ends the export with its
    // error.
    auto key = JsonKey::make(document_key(field));
    if (!key) return std::unexpected(key.error());
    keys.push_back(std::move(*key));
  }
  w.begin_object();
  for (const SpellExportFile::Entry& entry : file.spells) {
    // The id is formatted as decimal text to serve as the member name.
    const fmt::format_int id(entry.id);
    w.key(std::string_view(id.data(), id.size()));
    w.begin_object();
    for (size_t k = 0; k < by_key.size(); ++k) {
      w.key(keys[k]);
      write_field(w, *entry.spell, by_key[k]);
    }
    w.end_object();
  }
  w.end_object();
  return {};
}

}  // namespace

std::string_view document_key(SpellExportField field) {
  return kDocumentKeys[code(field)];
}

uint32_t school_value(SpellSchool school) {
  // One more than the enum value, so the first school maps to 1.
  return static_cast<uint32_t>(school) + 1;
}

std::vector<SpellExportField> resolved_fields(const SpellExportRequest& request) {
  std::span<const F> source = request.fields;
  if (source.empty()) {
    if (request.preset == SpellPreset::Minimal)
      source = kMinimalPreset;
    else
      source = kBasePreset;
  }
  std::vector<F> out;
  // Repeats are dropped, keeping each field at its first position: Name, School, Name gives Name,
  // School.
  std::bitset<kDocumentKeys.size()> seen;
  for (F field : source) {
    if (seen.test(code(field))) continue;
    seen.set(code(field));
    out.push_back(field);
  }
  return out;
}

SpellExportFile export_spell_table(const SpellTable& table, const SpellExportRequest& request) {
  SpellExportFile file;
  file.fields = resolved_fields(request);
  file.file_id = table.id;
  const SpellFilter filter(request);
  file.spells.reserve(table.spells.size());
  for (const auto& [id, spell] : table.spells)
    if (filter.passes(spell)) file.spells.push_back({id, &spell});
  // Sorting by id gives ascending ids whatever order the table iterates in.
  std::ranges::sort(file.spells, {}, &SpellExportFile::Entry::id);
  return file;
}

std::expected<void, std::string> write_spell_export(
    const SpellExportFile& file, const std::function<void(std::string_view)>& write) {
  JsonWriter w(write);
  w.begin_object();
  w.key("fileId");
  w.value(file.file_id);
  w.key("fields");
  w.begin_array();
  for (F field : file.fields)
    w.string(document_key(field));
  w.end_array();
  w.key("spells");
  // An error from write_spells is returned at once, before the object is closed or finish runs.
  if (auto r = write_spells(w, file); !r) return r;
  w.end_object();
  return w.finish();
}

std::expected<std::string, std::string> serialize_spell_export(const SpellExportFile& file) {
  std::string document;
  auto written =
      write_spell_export(file, [&document](std::string_view piece) { document += piece; });
  // Only the error text is passed on, and the partly built document is discarded.
  if (!written) return std::unexpected(written.error());
  return document;
}

}  // namespace tessary
