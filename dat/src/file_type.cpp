/*
 * Maps DatFileType codes to display labels and classifies a file id within a dat. kLabels, sorted
 * by code, is the single source. find_code binary-searches it, two compile-time tables are derived
 * from it (labels of one-byte codes, and the portal prefix table), and the word lookups use the
 * first word of each label. dataset_kind reads a dat header to tell retail portal, cell and other
 * dats apart. file_type_in_dat then chooses between prefix and low-16-bit classification by that
 * kind.
 */
#include "tessary/dat/file_type.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "tessary/dat/containers/dat.hpp"

namespace tessary {

namespace {

using T = DatFileType;

// Sorted by code, so a code is found by binary search.
constexpr std::array<std::pair<DatFileType, std::string_view>, 48> kLabels = {{
    {T::Unknown, "Unknown"},
    {T::Model, "Model (OBJ)"},
    {T::SetupModel, "SetupModel (SET)"},
    {T::Animation, "Animation (ANM)"},
    {T::Palette, "Palette (PAL)"},
    {T::SurfaceTexture, "SurfaceTexture (TEX)"},
    {T::Texture, "Texture (DDS/JPG)"},
    {T::Surface, "Surface (SUR)"},
    {T::MotionTable, "MotionTable (DSC)"},
    {T::Audio, "Audio (WAV)"},
    {T::EnvCell, "EnvCell (ENV)"},
    {T::Table, "Table"},
    {T::PaletteSet, "PaletteSet"},
    {T::Clothing, "Clothing (CLO)"},
    {T::DegradeInfo, "DegradeInfo"},
    {T::Scene, "Scene (SCN)"},
    {T::Region, "Region (RGN)"},
    {T::Keymap, "Keymap"},
    {T::RenderTexture, "RenderTexture"},
    {T::RenderMaterial, "RenderMaterial"},
    {T::MaterialModifier, "MaterialModifier"},
    {T::MaterialInstance, "MaterialInstance"},
    {T::RenderMesh, "RenderMesh"},
    {T::SoundTable, "SoundTable (STB)"},
    {T::Layout, "Layout"},
    {T::EnumMapper, "EnumMapper"},
    {T::StringTable, "StringTable"},
    {T::StringTableString, "StringTableString"},
    {T::DataIdMapper, "DataIDMapper"},
    {T::ActionMap, "ActionMap"},
    {T::DualDataIdMapper, "DualDataIDMapper"},
    {T::CombatManeuverTable, "CombatManeuverTable"},
    {T::LanguageString, "LanguageString"},
    {T::ParticleEmitter, "ParticleEmitter"},
    {T::PhysicsScript, "PhysicsScript"},
    {T::PhysicsScriptTable, "PhysicsScriptTable"},
    {T::MutateFilter, "MutateFilter"},
    {T::MasterProperty, "MasterProperty"},
    {T::Font, "Font"},
    {T::StringState, "StringState"},
    {T::BspNodeType, "BSPNodeType"},
    {T::DatabaseProperties, "DatabaseProperties"},
    {T::IndoorCell, "IndoorCell"},
    {T::LandblockTerrain, "Landblock (Terrain)"},
    {T::LandblockInfo, "LandblockInfo (Static)"},
    {T::Iteration, "Iteration (Metadata)"},
    {T::Custom, "Custom"},
    {T::MotionKinematics, "MotionKinematics"},
}};

// Guards the binary search: an entry added out of code order fails the build instead of making
// find_code miss entries.
static_assert(std::ranges::is_sorted(kLabels, {}, [](const auto& p) { return uint32_t(p.first); }));

// lower_bound gives the first entry whose code is not below `code`, and the equality check rejects
// codes that fall between two entries. The result is the exact entry or null.
const std::pair<DatFileType, std::string_view>* find_code(uint32_t code) {
  auto it =
      std::ranges::lower_bound(kLabels, code, {}, [](const auto& p) { return uint32_t(p.first); });
  return it != kLabels.end() && uint32_t(it->first) == code ? &*it : nullptr;
}

// Portal prefixes, resolved once.
constexpr std::array<DatFileType, 256> kByPrefix = [] {
  // Value-initialised, so a prefix with no labelled type maps to the enum's zero value.
  std::array<DatFileType, 256> table{};
  for (const auto& [type, text] : kLabels)
    if (uint32_t(type) >= 0x01 && uint32_t(type) <= 0x78) table[uint32_t(type)] = type;
  // Set after the loop, so prefix 0x07 is Texture whatever the loop wrote there.
  table[0x07] = DatFileType::Texture;
  return table;
}();

}  // namespace

// Labels of the one-byte codes, which are nearly every label a listing prints.
constexpr std::array<std::string_view, 256> kSmallCodeLabels = [] {
  std::array<std::string_view, 256> table{};
  // Filled first, so a small code without an entry reads "Unknown", as label() answers for larger
  // unlisted codes.
  table.fill("Unknown");
  for (const auto& [type, text] : kLabels)
    if (uint32_t(type) < 256) table[uint32_t(type)] = text;
  return table;
}();

std::string_view label(DatFileType type) {
  // One-byte codes take the table; only larger codes pay for the binary search.
  if (uint32_t(type) < 256) return kSmallCodeLabels[uint32_t(type)];
  const auto* found = find_code(uint32_t(type));
  return found ? found->second : "Unknown";
}

std::optional<DatFileType> dat_file_type_from_code(uint32_t code) {
  const auto* found = find_code(code);
  if (!found) return std::nullopt;
  return found->first;
}

std::string_view code_label(uint32_t code) {
  // Unlisted codes fall back to the Unknown label instead of an empty optional.
  return label(dat_file_type_from_code(code).value_or(DatFileType::Unknown));
}

namespace {

// "Texture" of "Texture (DDS/JPG)".
std::string_view first_word(std::string_view label) {
  // With no space, find returns npos and the whole label is kept, so "Table" stays "Table".
  return label.substr(0, label.find(' '));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // ASCII-only lower-casing; bytes outside A-Z compare unchanged.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

}  // namespace

// Scans in code order and the first match wins. "landblock" finds LandblockTerrain, whose label
// starts "Landblock (", while LandblockInfo's first word is "LandblockInfo".
std::optional<uint32_t> type_code_from_word(std::string_view word) {
  for (const auto& [type, text] : kLabels)
    if (equal_ignoring_case(first_word(text), word)) return uint32_t(type);
  return std::nullopt;
}

// Yields the accepted words in code order, lower-cased, such as "unknown, model, setupmodel, …".
std::string type_words() {
  std::string words;
  for (const auto& [type, text] : kLabels) {
    if (!words.empty()) words += ", ";
    for (char c : first_word(text))
      words += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return words;
}

std::string format_type_label(uint32_t code) {
  const auto* found = find_code(code);
  // A code without an entry and the Unknown entry both print alike. For example, 0x12345678 gives
  // "Unknown (0x12345678)".
  if (!found || found->first == DatFileType::Unknown)
    return fmt::format("Unknown (0x{:08X})", code);
  return fmt::format("{} (0x{:08X})", found->second, code);
}

// Retail needs the magic. A block size of 256 with dataset 2 is Cell, and 1024 with dataset 1 is
// Portal. Any other retail combination is OtherRetail.
DatasetKind dataset_kind(const DatHeader& header) {
  if (header.magic != kRetailDatMagic) return DatasetKind::NotRetail;
  if (header.block_size == 256)
    return header.dataset == 2 ? DatasetKind::Cell : DatasetKind::OtherRetail;
  if (header.block_size == 1024)
    return header.dataset == 1 ? DatasetKind::Portal : DatasetKind::OtherRetail;
  return DatasetKind::OtherRetail;
}

// Only portal and cell dats get a namespace label.
std::optional<std::string_view> retail_namespace_label(DatasetKind kind) {
  switch (kind) {
    case DatasetKind::Portal:
      return "eor/portal";
    case DatasetKind::Cell:
      return "eor/cell";
    default:
      return std::nullopt;
  }
}

DatFileType classify_portal_prefix(uint8_t prefix) {
  return kByPrefix[prefix];
}

DatFileType file_type_in_dat(uint32_t id, DatasetKind kind) {
  // Checked before the kind, so the iteration id classifies the same in every dat.
  if (id == kIterationId) return DatFileType::Iteration;
  const uint32_t low = id & 0xFFFF;
  const uint8_t prefix = portal_prefix(id);
  auto by_low_bits = [low] {
    if (low == kLandblockTerrainLow) return DatFileType::LandblockTerrain;
    if (low == kLandblockInfoLow) return DatFileType::LandblockInfo;
    // A low half of 0 matches no cell or landblock record.
    if (low == 0) return DatFileType::Unknown;
    return DatFileType::IndoorCell;
  };
  // Portal and other retail dats go by the prefix alone, and cell dats by the low 16 bits alone.
  switch (kind) {
    case DatasetKind::Portal:
    case DatasetKind::OtherRetail:
      return classify_portal_prefix(prefix);
    case DatasetKind::Cell:
      return by_low_bits();
    case DatasetKind::NotRetail:
      // Non-retail dats try the landblock low values first. So an id ending in kLandblockInfoLow
      // is LandblockInfo even when its prefix names a type. Next comes a known prefix, and last
      // the low-bit rules.
      if (low == kLandblockTerrainLow || low == kLandblockInfoLow) return by_low_bits();
      if (DatFileType t = classify_portal_prefix(prefix); t != DatFileType::Unknown) return t;
      return by_low_bits();
  }
  // Reached only when kind holds a value outside the enumerators.
  return DatFileType::Unknown;
}

}  // namespace tessary
