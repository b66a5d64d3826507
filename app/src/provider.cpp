/*
 * Opens an input as a DAT database or a TSY archive and routes each lookup to whichever was
 * opened: tsy() is non-null for an archive, otherwise dat() is used. resolve_input picks the kind
 * and file from the path, Provider::open opens it and adds hints, and the free functions read,
 * name and list entries by kind. The provider's read_so_far counter is handed to each read. Weenie
 * table candidates are gathered from either kind, sorted, and read through WeenieTableReader.
 */
#include "provider.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "tessary/common/text.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app {

namespace {

std::optional<std::string> lowercase_extension(const Path& path) {
  const Path ext = path.extension();
  if (ext.empty()) return std::nullopt;
  // Only ASCII letters are lowered, so "TSY" becomes "tsy" and other bytes stay as they are.
  std::string text = ext.native().substr(1);  // without the dot; "a." gives the empty text
  if (validate_utf8(text)) return std::nullopt;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The path with its extension replaced (added when it has none). A last component without a
// name ("..", "." or a trailing slash) leaves the path unchanged.
Path with_extension(const Path& path, const char* ext) {
  const Path name = path.filename();
  // Replacing the extension of "." or ".." would produce a different directory entry, so such
  // paths are returned as they are.
  if (name.empty() || name == "." || name == "..") return path;
  Path out = path;
  out.replace_extension(ext);
  return out;
}

bool path_exists(const Path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

}  // namespace

AppResult<Provider> Provider::open(const Path& path, Hints& hints,
                                   std::optional<DatFileType> keep) {
  // With `keep`, DatDatabase::open is given the type to keep; the misnamed-input hint is checked
  // whether opening failed or not. The Provider records `path` as given, not the resolved `p`,
  // which may be a sibling.
  auto open_dat = [&path, &hints, keep](const Path& p) -> AppResult<Provider> {
    auto db = keep ? DatDatabase::open(p, *keep) : DatDatabase::open(p);
    hint_misnamed_input(p, InputKind::Dat, db ? &db->source() : nullptr, hints);
    if (!db) return std::unexpected(AppError(db.error()));
    return Provider(std::move(*db), path);
  };
  // An archive that opens has the archive magic, so only a failure is worth a second look.
  auto open_tsy = [&path, &hints](const Path& p) -> AppResult<Provider> {
    auto reader = TsyReader::open(p);
    if (!reader) {
      hint_misnamed_input(p, InputKind::Tsy, nullptr, hints);
      return std::unexpected(AppError(reader.error()));
    }
    return Provider(std::move(*reader), path);
  };
  // The extension decides the kind when it is tsy or dat in any case; otherwise a sibling file
  // does.
  const auto [chosen, kind] = TRY(resolve_input(path));
  return kind == InputKind::Tsy ? open_tsy(chosen) : open_dat(chosen);
}

AppResult<std::pair<Path, InputKind>> resolve_input(const Path& path) {
  if (auto ext = lowercase_extension(path)) {
    if (*ext == "tsy") return std::pair(path, InputKind::Tsy);
    if (*ext == "dat") return std::pair(path, InputKind::Dat);
  }
  // The .tsy sibling is tried before the .dat one: for "client" with both present, client.tsy
  // opens; "cell.bak" tries cell.tsy then cell.dat. An error from exists counts as no file.
  if (Path tsy = with_extension(path, "tsy"); path_exists(tsy))
    return std::pair(std::move(tsy), InputKind::Tsy);
  if (Path dat = with_extension(path, "dat"); path_exists(dat))
    return std::pair(std::move(dat), InputKind::Dat);
  return std::unexpected(AppError(
      fmt::format("Could not open provider for {}. Expected .tsy or .dat", debug_quoted(path))));
}

std::string_view Provider::label() const {
  return tsy() ? "TSY" : "DAT";
}

uint64_t Provider::file_count() const {
  // An archive's count comes from its header's entry count, a DAT file's from its directory.
  if (const TsyReader* r = tsy()) return r->header().entry_count;
  return dat()->file_count();
}

DatResult<TsyEntry> find_tsy_entry(const TsyReader& reader, const std::optional<std::string>& ns,
                                   uint32_t id) {
  // Without a namespace this is the reader's plain id lookup; a chosen label that does not form a
  // ResourceNamespace fails before any lookup.
  if (!ns) return reader.find_entry(id);
  const ResourceNamespace label = TRY(ResourceNamespace::create(*ns));
  return reader.find_entry_with_namespace_id(label, id);
}

const ByteSource& Provider::source() const {
  return std::visit([](const auto& input) -> const ByteSource& { return input.source(); }, inner_);
}

Status refuse_input_as_output(const Provider& provider, const Path& target) {
  // Two checks: the target is the file actually read, or the target is the path named on the
  // command line; each is skipped when the identity it needs is unavailable.
  const auto input = provider.source().identity();
  const auto output = identity_of(target);
  if (input && output == input)
    return std::unexpected(AppError(fmt::format(
        "Refusing to write to {}: it is the input file being read", debug_quoted(target))));
  if (output && output == provider.named())
    return std::unexpected(AppError(fmt::format(
        "Refusing to write to {}: it is the input path given", debug_quoted(target))));
  return {};
}

DatResult<std::vector<uint8_t>> get_file_in_namespace(const Provider& provider,
                                                      const std::optional<std::string>& ns,
                                                      uint32_t id) {
  if (const TsyReader* r = provider.tsy())
    return r->read_entry_data(TRY(find_tsy_entry(*r, ns, id)), &provider.read_so_far());
  return provider.dat()->get_file(id, &provider.read_so_far());
}

DatResult<std::optional<TsyEntry>> get_tsy_entry(const Provider& provider,
                                                 const std::optional<std::string>& ns,
                                                 uint32_t id) {
  const TsyReader* r = provider.tsy();
  // A DAT provider is not an error here: it yields no entry.
  if (!r) return std::nullopt;
  return TRY(find_tsy_entry(*r, ns, id));
}

std::string default_export_name(const Provider& provider, const std::optional<std::string>& ns,
                                uint32_t id) {
  const TsyReader* r = provider.tsy();
  // A DAT file, or an archive entry whose lookup or label fails, gets the bare name, such as
  // "00000012.bin".
  if (!r) return fmt::format("{:08X}.bin", id);
  // The lookup does not check the entry's own namespace field; an invalid one is treated like a
  // failed lookup.
  auto entry = find_tsy_entry(*r, ns, id);
  auto entry_ns = entry ? entry->namespace_id() : std::unexpected(entry.error());
  if (!entry_ns) return fmt::format("{:08X}.bin", id);
  // The entry's own namespace label becomes a file-name prefix ahead of the id.
  return fmt::format("{}_{:08X}.bin", label_as_file_name(entry_ns->as_str()), id);
}

std::vector<WeenieCandidate> weenie_candidates(const Provider& provider) {
  constexpr auto kTable = static_cast<uint32_t>(DatFileType::Table);
  std::vector<WeenieCandidate> out;
  if (const DatDatabase* db = provider.dat()) {
    for (const DatFileEntry& e : db->entries())
      if (e.id >> 24 == kTable) out.push_back({e.id, std::nullopt});
    return out;
  }
  TsyIndexWalker walker(*provider.tsy());
  while (!walker.done()) {
    auto chunk = walker.next_chunk();
    // A chunk that fails to read contributes no candidates.
    if (!chunk) continue;
    for (const TsyEntry& e : *chunk)
      if (e.type_id == kTable)
        if (auto ns = e.namespace_id()) out.push_back({e.file_id, std::string(ns->as_str())});
  }
  return out;
}

void sort_candidates(std::vector<WeenieCandidate>& candidates) {
  // Sorted by namespace then id; an empty namespace sorts before any label, so DAT candidates end
  // up in id order.
  std::ranges::sort(candidates, {},
                    [](const WeenieCandidate& c) { return std::tie(c.ns, c.file_id); });
}

WeenieTableReader::WeenieTableReader(const Provider& provider)
    : provider_(provider),
      dat_(provider.dat() ? std::make_unique<DatStoredReader>(*provider.dat()) : nullptr) {}

WeenieTableReader::~WeenieTableReader() = default;

DatResult<std::vector<uint8_t>> WeenieTableReader::bytes(const WeenieCandidate& candidate) {
  // Archives go through the ordinary namespace lookup.
  if (!dat_) return get_file_in_namespace(provider_, candidate.ns, candidate.file_id);
  // As DatDatabase::get_file reads it.
  const DatFileEntry* entry = provider_.dat()->find(candidate.file_id);
  // An id missing from the DAT directory gives a not-found error, not an empty table.
  if (!entry) return std::unexpected(DatError::not_found(candidate.file_id));
  return dat_->resource(*entry, &provider_.read_so_far());
}

DatResult<WeenieTable> WeenieTableReader::read(const WeenieCandidate& candidate) {
  return WeenieTable::unpack(TRY(bytes(candidate)));
}

}  // namespace tessary::app
