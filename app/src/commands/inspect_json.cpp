/*
 * Writes the JSON forms of meta, list and info. meta and info do whatever can fail first, such as
 * counting an archive's namespaces or decoding an entry's namespace. Only then do they hand
 * `print_json` a closure that writes one JSON document. list writes one JSON line per selected
 * resource through `TsyEntryLines` or `DatEntryLines`. `ListingLines` decides whether each line
 * goes straight into the output buffer or through an escaping sink.
 */
#include "commands/inspect_json.hpp"

#include <string>

#include "commands/inspect_tsy.hpp"
#include "json_output.hpp"
#include "tessary/tools/record_json.hpp"

namespace tessary::app {

namespace {

// Adds members to an object the caller has already opened and will close; the namespaces come out
// as an array of label and entry-count objects, in the order `counts` holds them.
void write_tsy_meta_members(JsonWriter& w, const TsyHeader& h, const NamespaceCounts& counts) {
  w.key("version");
  w.value(h.version);
  w.key("index_offset");
  w.value(h.index_offset);
  w.key("metadata_size");
  w.value(h.metadata_size);
  w.key("namespaces");
  w.begin_array();
  for (const auto& [ns, entries] : counts) {
    w.begin_object();
    w.key("label");
    w.string(ns.as_str());
    w.key("entries");
    w.value(entries);
    w.end_object();
  }
  w.end_array();
}

// Where a listing's lines go: straight into the output, or on a terminal each through the sink
// first, which escapes the controls a label may hold.
class ListingLines {
 public:
  // Whether the output is a terminal is read once here, so every line of one listing takes the
  // same path.
  explicit ListingLines(Output& out) : out_(out), sink_(out), terminal_(out.is_terminal()) {}

  // Off a terminal the line is appended straight into the output's buffer, which may then be
  // flushed. On a terminal it is first built in a local buffer so the sink can escape it as a
  // whole.
  template <typename Lines, typename Entry>
  void add(Lines& lines, const Entry& e) {
    if (!terminal_) {
      lines.append(out_.buffer(), e);
      out_.maybe_flush();
      return;
    }
    fmt::memory_buffer line;
    lines.append(line, e);
    sink_.write(std::string_view(line.data(), line.size()));
  }

 private:
  Output& out_;
  JsonOutputSink sink_;
  bool terminal_;
};

Status list_tsy(const TsyReader& reader, const ResourceSelection& selection, Output& out) {
  TsyEntryLines lines;
  ListingLines listing(out);
  // Entries of one namespace are neighbours in a sound index: the label is checked once per run.
  std::optional<ResourceNamespace> ns;
  for (TsyIndexWalker walker(reader); !walker.done();) {
    for (const TsyEntry& e : TRY(walker.next_chunk())) {
      if (!selection.matches(e.file_id, e.type_id)) continue;
      if (!ns || ns->bytes() != e.ns) {
        ns = TRY(e.namespace_id());
        lines.start_namespace(*ns);
      }
      listing.add(lines, e);
    }
  }
  return {};
}

void list_dat(const DatDatabase& db, const ResourceSelection& selection, Output& out) {
  const DatasetKind kind = dataset_kind(db.header());
  DatEntryLines lines(kind);
  ListingLines listing(out);
  for (const DatFileEntry& e : db.entries())
    if (selection.matches(e.id, uint32_t(e.file_type_in_dat(kind)))) listing.add(lines, e);
}

}  // namespace

// The namespace counts are taken before the closure is made, so a failing index walk returns an
// error instead of a half-written document. The closure keeps `provider` by reference, so it must
// be used while the provider lives, as `print_meta_json` does.
AppResult<std::function<void(JsonWriter&)>> meta_json(const Provider& provider) {
  const TsyReader* reader = provider.tsy();
  NamespaceCounts counts;
  if (reader) counts = TRY(count_tsy_namespaces(*reader));
  return [&provider, reader, counts = std::move(counts)](JsonWriter& w) {
    w.begin_object();
    w.key("provider");
    w.string(provider.label());
    w.key("file_count");
    w.value(provider.file_count());
    if (reader)
      write_tsy_meta_members(w, reader->header(), counts);
    else
      write_dat_header_members(w, provider.dat()->header());
    w.end_object();
  };
}

Status print_meta_json(const Provider& provider, Output& out) {
  return print_json(out, TRY(meta_json(provider)));
}

Status print_list_json(const Provider& provider, const ResourceSelection& selection, Output& out) {
  if (const TsyReader* reader = provider.tsy()) return list_tsy(*reader, selection, out);
  list_dat(*provider.dat(), selection, out);
  return {};
}

AppResult<std::function<void(JsonWriter&)>> info_json(const Provider& provider,
                                                      const std::optional<TsyEntry>& entry,
                                                      uint32_t id) {
  // An index entry is present only for an archive; its namespace is decoded here so a bad label
  // fails before anything is written.
  if (entry) {
    const ResourceNamespace ns = TRY(entry->namespace_id());
    return [entry = *entry, ns](JsonWriter& w) { TsyEntryJson().write(w, entry, ns, true); };
  }
  const DatDatabase& db = *provider.dat();
  const DatFileEntry* found = db.find(id);
  // On a DAT file an absent id is not a failure: it writes an object with `found` false and the
  // requested id. `db` is held by reference and must outlive the closure.
  return [&db, found, id](JsonWriter& w) {
    if (found) return DatEntryJson(dataset_kind(db.header())).write(w, *found, true);
    w.begin_object();
    w.key("found");
    w.value(false);
    w.key("id");
    w.value(id);
    w.end_object();
  };
}

Status print_info_json(const Provider& provider, const std::optional<TsyEntry>& entry, uint32_t id,
                       Output& out) {
  return print_json(out, TRY(info_json(provider, entry, id)));
}

}  // namespace tessary::app
