// `weenie` prints one object template; `weenie-find` searches the table range for a class id.
// Neither treats an undecodable resource as an error: `weenie` says so on standard output and
// `weenie-find` skips it. Each command's arguments are declared beside its handler, so one place
// reads the whole command.
#include <CLI/CLI.hpp>

#include "commands/weenie.hpp"
#include "json_output.hpp"
#include "provider.hpp"
#include "tessary/dat/records/weenie.hpp"
#include "tessary/tools/record_json.hpp"

namespace tessary::app {

namespace {

// Missing, unreadable and undecodable resources are all the same to `weenie`: no template, with
// the message of the lookup's or the decoder's error. A weenie table in its place, where users
// look for one of its templates, earns a hint.
std::expected<tessary::Weenie, std::string> fetch_weenie(const Provider& provider,
                                                         const std::optional<std::string>& ns,
                                                         uint32_t id, Hints& hints) {
  auto bytes = get_file_in_namespace(provider, ns, id);
  if (!bytes) return std::unexpected(bytes.error().message());
  auto weenie = tessary::Weenie::unpack(*bytes);
  if (weenie) return std::move(*weenie);
  if (auto table = WeenieTable::unpack(*bytes))
    hints.add("{:08X} is a weenie table of {} templates; use weenie-find", id,
              table->entries.size());
  return std::unexpected(weenie.error().message());
}

// The template, or the error that text output leaves out; either way the run succeeds.
Status print_weenie_json(uint32_t id, const std::expected<tessary::Weenie, std::string>& weenie,
                         Output& out) {
  return print_json(out, [&](JsonWriter& w) {
    w.begin_object();
    w.key("file_id");
    w.value(id);
    if (weenie) {
      write_weenie_members(w, *weenie);
    } else {
      w.key("error");
      w.string(weenie.error());
    }
    w.end_object();
  });
}

void print_hit(const WeenieCandidate& table, const tessary::Weenie& w, Output& out) {
  if (table.ns)
    out.line("Hit in table {}:{:08X}", out.shown(*table.ns), table.file_id);
  else
    out.line("Hit in table {:08X}", table.file_id);
  out.line("  Entry WCID: {:08X}", w.class_id);
  out.line("  WeenieType: {}", w.weenie_type);
  if (auto name = w.name()) out.line("  Name: {}", out.shown(*name));
}

// The hits in (namespace, table id) order, all gathered before the document is printed.
Status print_hits_json(const Provider& provider, std::vector<WeenieCandidate> candidates,
                       uint32_t wcid, Output& out) {
  sort_candidates(candidates);
  return print_json(out, [&](JsonWriter& w) {
    w.begin_object();
    w.key("wcid");
    w.value(wcid);
    w.key("tables_scanned");
    w.value(candidates.size());
    w.key("hits");
    w.begin_array();
    WeenieTableReader tables(provider);
    for (const WeenieCandidate& candidate : candidates) {
      auto table = tables.read(candidate);
      const tessary::Weenie* hit = table ? table->find(wcid) : nullptr;
      if (!hit) continue;
      w.begin_object();
      w.key("table");
      w.value(candidate.file_id);
      w.key("namespace");
      if (candidate.ns)
        w.string(*candidate.ns);
      else
        w.null();
      w.key("class_id");
      w.value(hit->class_id);
      w.key("weenie_type");
      w.value(hit->weenie_type);
      w.key("name");
      if (auto name = hit->name())
        w.string(*name);
      else
        w.null();
      w.end_object();
    }
    w.end_array();
    w.end_object();
  });
}

}  // namespace

Status print_weenie_document(const Provider& provider, const std::optional<std::string>& ns,
                             uint32_t id, Output& out) {
  Hints unused;
  return print_weenie_json(id, fetch_weenie(provider, ns, id, unused), out);
}

void WeenieCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, id);
  add_namespace(sub, ns);
  add_json(sub, json);
}

Status WeenieCommand::run(const WeenieCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t id = TRY(parse_id_arg(cmd.id));
  hint_lookup(provider, cmd.ns, cmd.id, hints);
  const auto weenie = fetch_weenie(provider, cmd.ns, id, hints);
  if (cmd.json) return print_weenie_json(id, weenie, out);
  if (!weenie) {
    out.line("Could not decode a Weenie record from ID {:08X}.", id);
    return {};
  }
  out.line("File ID:         {:08X}", id);
  out.line("Weenie Class ID: {:08X}", weenie->class_id);
  out.line("Weenie Type:     {}", weenie->weenie_type);
  if (auto name = weenie->name()) out.line("Name:            {}", out.shown(*name));
  if (auto icon = weenie->icon_id()) out.line("Icon ID:         {:08X}", *icon);
  const WorldObjectProperties& p = weenie->properties;
  out.line("Properties (Int):    {}", p.ints.size());
  out.line("Properties (Float):  {}", p.floats.size());
  out.line("Properties (String): {}", p.strings.size());
  out.line("Properties (DID):    {}", p.data_ids.size());
  return {};
}

void WeenieFindCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, wcid, "WCID", "Weenie class id");
  add_json(sub, json);
}

Status WeenieFindCommand::run(const WeenieFindCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t wcid = TRY(parse_id_arg(cmd.wcid));
  std::vector<WeenieCandidate> candidates = weenie_candidates(provider);
  if (cmd.json) return print_hits_json(provider, std::move(candidates), wcid, out);
  out.line("Scanning {} table files (0x0E prefix) for WCID {}...", candidates.size(), wcid);
  uint64_t hits = 0;
  // One decoded table at a time, released before the next is read.
  WeenieTableReader tables(provider);
  for (const WeenieCandidate& candidate : candidates) {
    auto table = tables.read(candidate);
    if (!table) continue;  // most of the range holds other tables
    if (const tessary::Weenie* w = table->find(wcid)) {
      print_hit(candidate, *w, out);
      ++hits;
    }
  }
  if (hits == 0) out.line("No WCID {} entries found in scan-able table files (0x0E range).", wcid);
  return {};
}

}  // namespace tessary::app
