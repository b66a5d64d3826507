#include "inspect_tsy.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tessary/dat/file_type.hpp"

namespace tessary::app {

namespace {

// Every piece of a `list` line but the type segment, at its widest: a 32-byte label and its
// colon, a 64-bit offset.
constexpr size_t kMaxListLine = ResourceNamespace::kMaxLen + 1 + 8 + 10 + 11 + 16 + 10 + 2 + 1;

// The middle of a `list` line, " - {label:<28} - Size: ": format_type_label builds a string, and
// an archive of a million entries has a handful of codes.
std::string type_segment(uint32_t code) {
  return fmt::format(" - {:<28} - Size: ", format_type_label(code));
}

}  // namespace

AppResult<NamespaceCounts> count_tsy_namespaces(const TsyReader& reader) {
  // Entries of one namespace are neighbours in a sound index, so the last counter is reused and
  // most records are only compared with their neighbour's namespace bytes: this saves 61% of
  // `meta` on the bench's million-entry archive against a map lookup per entry. The CLI case
  // tsy_meta_interleaved_namespaces checks counts whose namespaces keep changing.
  absl::flat_hash_map<ResourceNamespace, uint64_t> counts;
  uint64_t* last = nullptr;
  ResourceNamespace::Bytes last_ns{};
  for (TsyIndexWalker walker(reader); !walker.done();) {
    for (const TsyIndexWalker::NamespaceRun& run : TRY(walker.next_namespace_runs())) {
      if (!last || run.ns != last_ns) {
        last_ns = run.ns;
        last = &counts[TRY(ResourceNamespace::from_bytes(run.ns))];
      }
      *last += run.count;
    }
  }
  NamespaceCounts sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

Status print_tsy_meta(const TsyReader& reader, Output& out) {
  const TsyHeader& h = reader.header();
  out.line("Version:     {}", h.version);
  out.line("Index Offs:  0x{:08X}", h.index_offset);
  out.line("Meta Size:   {}", h.metadata_size);
  const NamespaceCounts sorted = TRY(count_tsy_namespaces(reader));
  out.line("Namespaces:  {}", sorted.size());
  for (const auto& [ns, count] : sorted)
    out.line("  {} -> {} entries", out.shown(ns.as_str()), count);
  return {};
}

Status print_tsy_list(const TsyReader& reader, const ResourceSelection& selection, Output& out) {
  TextCache<uint32_t> segments;
  // Entries of one namespace are neighbours in a sound index, so its label is checked and its
  // line prefix made once per run of entries: this saves 28% of `list` on the bench's
  // million-entry archive against checking every entry's label. The CLI case
  // tsy_list_interleaved_namespaces checks lines whose namespaces keep changing.
  std::optional<ResourceNamespace> ns;
  std::string prefix;
  auto print = [&](const TsyEntry& e) -> Status {
    if (!ns || ns->bytes() != e.ns) {
      ns = TRY(e.namespace_id());
      prefix = out.shown(fmt::format("{}:", ns->as_str()));
    }
    // "{}:{:08X} - {:<28} - Size: {:<10} - Offset: {:08X} - Flags: {:02X}"
    const std::string_view segment = segments.get(e.type_id, type_segment);
    // A label escaped for a terminal may be longer than the widest label.
    out.build_line(kMaxListLine + segment.size() + prefix.size())
        .text(prefix)
        .hex(e.file_id, 8)
        .text(segment)
        .left(e.size, 10)
        .text(" - Offset: ")
        .hex(e.offset, 8)
        .text(" - Flags: ")
        .hex(e.flags, 2)
        .end();
    return {};
  };
  for (TsyIndexWalker walker(reader); !walker.done();)
    for (const TsyEntry& e : TRY(walker.next_chunk()))
      if (selection.matches(e.file_id, e.type_id)) TRY(print(e));
  return {};
}

Status print_tsy_info(const TsyEntry& e, Output& out) {
  const ResourceNamespace label = TRY(e.namespace_id());
  out.line("Namespace: {}", out.shown(label.as_str()));
  out.line("File ID:   {:08X}", e.file_id);
  out.line("Type:      {}", format_type_label(e.type_id));
  out.line("Size:      {}", e.size);
  out.line("Offset:    {:08X}", e.offset);
  out.line("Flags:     {:02X}", e.flags);
  out.line("Pruned:    {}", e.pruned());
  out.line("Compressed:{}", e.compressed());
  return {};
}

}  // namespace tessary::app
