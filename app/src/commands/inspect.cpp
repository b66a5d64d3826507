// meta, list and info: what the input file and its resources are, without writing anything.
// Each handler prints the lines both kinds of provider share, then the lines of its kind. Each
// command's arguments are declared beside its handler, so one place reads the whole command.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/inspect.hpp"
#include "commands/inspect_json.hpp"
#include "commands/inspect_tsy.hpp"
#include "provider.hpp"
#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary::app {

namespace {

void print_dat_meta(const DatDatabase& db, Output& out) {
  const DatHeader& h = db.header();
  out.line("Magic:       0x{:08X}", h.magic);
  out.line("Block Size:  {}", h.block_size);
  out.line("Dataset:     {}", h.dataset);
  if (auto ns = retail_namespace_label(dataset_kind(h)))
    out.line("Namespace:   {}", *ns);
  else
    out.line("Namespace:   <unknown retail dataset>");
}

// Every piece of a `list` line but the type segment, at its widest.
constexpr size_t kMaxListLine = 8 + 20 + 11 + 8 + 10 + 8 + 1;

// The middle of a `list` line, " - {label:<25} - Size: ", made once per type.
std::string type_segment(DatFileType type) {
  return fmt::format(" - {:<25} - Size: ", label(type));
}

void print_dat_list(const DatDatabase& db, const ResourceSelection& selection, Output& out) {
  const DatasetKind kind = dataset_kind(db.header());
  TextCache<DatFileType> segments;
  for (const DatFileEntry& e : db.entries()) {
    const DatFileType type = e.file_type_in_dat(kind);
    if (!selection.matches(e.id, uint32_t(type))) continue;
    // "{:08X} - {:<25} - Size: {:<10} - Offset: {:08X} - Flags: {:08X}"
    const std::string_view segment = segments.get(type, type_segment);
    out.build_line(kMaxListLine + segment.size())
        .hex(e.id, 8)
        .text(segment)
        .left(e.size, 10)
        .text(" - Offset: ")
        .hex(e.offset, 8)
        .text(" - Flags: ")
        .hex(e.bit_flags, 8)
        .end();
  }
}

// Reads only the directory, never the resource. An absent id is not a failure.
void print_dat_info(const DatDatabase& db, uint32_t id, Output& out) {
  const DatFileEntry* found = db.find(id);
  if (!found) {
    out.line("File ID {:08X} not found.", id);
    return;
  }
  const DatFileEntry& e = *found;
  out.line("File ID: {:08X}", e.id);
  out.line("Type:    {}", label(e.file_type_in_dat(dataset_kind(db.header()))));
  out.line("Size:    {}", e.size);
  out.line("Offset:  {:08X}", e.offset);
  out.line("Flags:   {:08X}", e.bit_flags);
}

}  // namespace

void MetaCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_json(sub, json);
}

Status MetaCommand::run(const MetaCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  if (cmd.json) return print_meta_json(provider, out);
  out.line("Loaded {} provider with {} files.", provider.label(), provider.file_count());
  out.line("--- Meta Information ---");
  out.line("Provider:    {}", provider.label());
  out.line("File Count:  {}", provider.file_count());
  if (const TsyReader* reader = provider.tsy()) return print_tsy_meta(*reader, out);
  print_dat_meta(*provider.dat(), out);
  return {};
}

void ListCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_selection(sub, select);
  add_json(sub, json, "Print one JSON object per resource and line (JSON Lines)");
}

Status ListCommand::run(const ListCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const ResourceSelection selection = cmd.select.selection();
  if (cmd.json) return print_list_json(provider, selection, out);
  if (const TsyReader* reader = provider.tsy()) return print_tsy_list(*reader, selection, out);
  print_dat_list(*provider.dat(), selection, out);
  return {};
}

void InfoCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, id);
  add_namespace(sub, ns);
  add_json(sub, json);
}

Status InfoCommand::run(const InfoCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t id = TRY(parse_id_arg(cmd.id));
  hint_lookup(provider, cmd.ns, cmd.id, hints);
  // On a DAT file there is no index entry and the namespace is not used.
  const auto entry = TRY(get_tsy_entry(provider, cmd.ns, id));
  if (cmd.json) return print_info_json(provider, entry, id, out);
  if (entry) return print_tsy_info(*entry, out);
  print_dat_info(*provider.dat(), id, out);
  return {};
}

}  // namespace tessary::app
