// weenie-export: every template of every weenie table as one JSON document, written as the tables
// are read, one at a time, so that neither the tables nor the document are ever held whole. Its
// arguments are declared beside its handler, so one place reads the whole command.
#include <CLI/CLI.hpp>

#include <algorithm>

#include "commands/destination.hpp"
#include "commands/weenie.hpp"
#include "json_output.hpp"
#include "provider.hpp"
#include "tessary/common/text.hpp"
#include "tessary/tools/weenie_export.hpp"

namespace tessary::app {

namespace {

// weenie-find's candidates in the document's order; on an archive, with --namespace, only that
// namespace's (a label that cannot be one fails as a lookup with it does).
AppResult<std::vector<WeenieCandidate>> export_candidates(const Provider& provider,
                                                          const std::optional<std::string>& ns) {
  std::vector<WeenieCandidate> candidates = weenie_candidates(provider);
  if (ns && provider.tsy()) {
    TRY(ResourceNamespace::create(*ns));
    std::erase_if(candidates, [&ns](const WeenieCandidate& c) { return c.ns != ns; });
  }
  sort_candidates(candidates);
  return candidates;
}

struct ExportCounts {
  uint64_t weenies = 0;
  uint64_t tables = 0;
};

AppResult<ExportCounts> write_export(const Provider& provider,
                                     const std::vector<WeenieCandidate>& candidates,
                                     const PieceSink& sink) {
  WeenieExportWriter writer(sink);
  WeenieTableReader tables(provider);
  WeenieTableView table;
  for (const WeenieCandidate& candidate : candidates) {
    const DatResult<std::vector<uint8_t>> bytes = tables.bytes(candidate);
    if (bytes && table.read(*bytes))
      writer.add_table(candidate.file_id, candidate.ns, table);
    else
      writer.skip_table();
  }
  TRY(with_context(writer.finish(), kJsonWriteFailed));
  sink("\n");
  return ExportCounts{writer.weenies(), writer.tables()};
}

}  // namespace

void WeenieExportCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_output(sub, output, "Output JSON file, - or omitted for standard output");
  add_namespace(sub, ns);
}

Status WeenieExportCommand::run(const WeenieExportCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  Destination dest(cmd.output, out);
  if (cmd.output) TRY(dest.check(provider, *cmd.output, false));
  if (cmd.ns) hint_namespaces(provider, cmd.ns, hints);
  const std::vector<WeenieCandidate> candidates = TRY(export_candidates(provider, cmd.ns));
  ExportCounts counts;
  auto produce = [&](const PieceSink& sink) -> Status {
    counts = TRY(write_export(provider, candidates, sink));
    return {};
  };
  if (!cmd.output || dest.is_stdout()) {
    JsonOutputSink sink(out);
    const Status produced = produce([&sink](std::string_view piece) { sink.write(piece); });
    sink.end();
    TRY(produced);
  } else {
    TRY(stream_to_file(*cmd.output, produce));
  }
  if (cmd.output)
    dest.lines().line("wrote {} weenies from {} tables to {}", counts.weenies, counts.tables,
                      display(*cmd.output));
  return {};
}

}  // namespace tessary::app
