// convert: DAT files and archives into one archive. Every input's resources are listed first (no
// resource is read), sorted as the archive orders its data, then read one at a time and streamed
// into the archive writer tsy-pack uses, so the archive is the one tsy-pack makes of the unpacked
// resources. Its arguments are declared beside its handler, so one place reads the whole command.
#include <CLI/CLI.hpp>

#include "commands/unpack.hpp"
#include "progress.hpp"
#include "provider.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/file_type.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app {

namespace {

constexpr std::string_view kWriteFailed = "Failed to write TSY file";

// The namespace of a DAT input: its dataset's, else the one --namespace gives.
AppResult<std::string_view> dat_namespace(const ConvertCommand& cmd, const Path& path,
                                          const DatDatabase& db) {
  if (auto label = retail_namespace_label(dataset_kind(db.header()))) return *label;
  if (cmd.ns) return std::string_view(*cmd.ns);
  return std::unexpected(AppError(
      fmt::format("{} is neither a portal nor a cell DAT file: give its namespace with --namespace",
                  debug_quoted(path))));
}

// Every input opened, none of them OUTPUT, and their selected resources in archive order.
AppResult<ResourcePlan> plan_convert(const ConvertCommand& cmd,
                                     const std::vector<Provider>& providers) {
  if (cmd.ns) TRY(ResourceNamespace::create(*cmd.ns));
  for (const Provider& provider : providers)
    TRY(refuse_input_as_output(provider, cmd.output));
  const ResourceSelection selection = cmd.select.selection();
  ResourcePlan plan;
  for (uint16_t i = 0; i < providers.size(); ++i) {
    if (const DatDatabase* db = providers[i].dat()) {
      const std::string_view label = TRY(dat_namespace(cmd, cmd.inputs[i], *db));
      TRY(plan.add_dat(*db, i, label, selection));
    } else {
      TRY(plan.add_archive(*providers[i].tsy(), i, std::nullopt, selection));
    }
  }
  TRY(plan.finish());
  return plan;
}

}  // namespace

void ConvertCommand::declare(CLI::App& sub) {
  sub.add_option("INPUT", inputs, "DAT files and TSY archives to convert")->required();
  sub.add_option("-o,--output", output, "The TSY archive to write")->type_name("OUT")->required();
  sub.add_flag("-c,--compress", compress, "Compress each resource, as tsy-pack -c does");
  sub.add_option("--namespace", ns,
                 "Namespace for DAT files neither of the portal nor the cell kind")
      ->type_name("NAMESPACE");
  add_selection(sub, select);
}

Status ConvertCommand::run(const ConvertCommand& cmd, Output& out, Hints& hints) {
  if (cmd.inputs.size() > UINT16_MAX)
    return std::unexpected(
        AppError(fmt::format("At most {} inputs can be converted at once", UINT16_MAX)));
  std::vector<Provider> providers;
  providers.reserve(cmd.inputs.size());
  for (const Path& path : cmd.inputs)
    providers.push_back(TRY(Provider::open(path, hints)));
  const ResourcePlan plan = TRY(plan_convert(cmd, providers));
  std::vector<ResourceInput> inputs;
  for (const Provider& p : providers)
    inputs.push_back(p.dat() ? ResourceInput(*p.dat()) : ResourceInput(*p.tsy()));

  auto archive =
      TRY(with_context(TsyFileWriter::create(cmd.output, cmd.compress), std::string(kWriteFailed)));
  archive.stream().reserve(plan.refs().size());
  Progress progress(plan.refs().size(), plan.stored_bytes());
  for (const ResourceRef& ref : plan.refs()) {
    ResourceInput& input = inputs[ref.input];
    auto bytes = input.read(ref, &providers[ref.input].read_so_far());
    if (!bytes)
      return std::unexpected(AppError(bytes.error())
                                 .context(fmt::format("Failed to convert {:08X} of {}", ref.id,
                                                      debug_quoted(cmd.inputs[ref.input]))));
    TRY(with_context(
        archive.stream().write_entry(plan.labels()[ref.ns], ref.id, ref.type, *bytes, ref.pruned),
        std::string(kWriteFailed)));
    progress.advance(input.stored_size(ref).value_or(0));
  }
  TRY(with_context(TsyFileWriter::finish(std::move(archive)), std::string(kWriteFailed)));
  progress.clear();
  out.line("Converted {} resources from {} files into {}", plan.refs().size(), cmd.inputs.size(),
           debug_quoted(cmd.output));
  return {};
}

}  // namespace tessary::app
