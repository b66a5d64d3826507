// `weenie` prints one object template; `weenie-find` searches the table range for a class id.
// Neither treats an undecodable resource as an error: `weenie` says so on standard output and
// `weenie-find` skips it. Each command's arguments are declared beside its handler, so one place
// reads the whole command.
#include <CLI/CLI.hpp>

#include "commands/weenie.hpp"
#include "provider.hpp"
#include "tessary/dat/records/weenie.hpp"

namespace tessary::app {

namespace {

// Missing, unreadable and undecodable resources are all the same to `weenie`: no template. A
// weenie table in its place, where users look for one of its templates, earns a hint.
std::optional<tessary::Weenie> fetch_weenie(const Provider& provider,
                                            const std::optional<std::string>& ns, uint32_t id,
                                            Hints& hints) {
  auto bytes = get_file_in_namespace(provider, ns, id);
  if (!bytes) return std::nullopt;
  if (auto weenie = tessary::Weenie::unpack(*bytes)) return std::move(*weenie);
  if (auto table = WeenieTable::unpack(*bytes))
    hints.add("{:08X} is a weenie table of {} templates; use weenie-find", id,
              table->entries.size());
  return std::nullopt;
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

}  // namespace

void WeenieCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, id);
  add_namespace(sub, ns);
}

Status WeenieCommand::run(const WeenieCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t id = TRY(parse_id_arg(cmd.id));
  hint_lookup(provider, cmd.ns, cmd.id, hints);
  const std::optional<tessary::Weenie> weenie = fetch_weenie(provider, cmd.ns, id, hints);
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
}

Status WeenieFindCommand::run(const WeenieFindCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t wcid = TRY(parse_id_arg(cmd.wcid));
  const std::vector<WeenieCandidate> candidates = weenie_candidates(provider);
  out.line("Scanning {} table files (0x0E prefix) for WCID {}...", candidates.size(), wcid);
  uint64_t hits = 0;
  // One resource and one decoded table at a time; both are released before the next fetch.
  for (const WeenieCandidate& candidate : candidates) {
    auto bytes = get_file_in_namespace(provider, candidate.ns, candidate.file_id);
    if (!bytes) continue;
    auto table = WeenieTable::unpack(*bytes);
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
