// verify: the library's integrity checks, their problems printed as they are found (or gathered
// into one JSON document), then the count.
#include "commands/verify.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "progress.hpp"
#include "provider.hpp"
#include "tessary/common/json.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/containers/verify.hpp"

namespace tessary::app {

namespace {

// "06000001", "eor/portal:06000001", or the structure: "free list".
std::string subject(const IntegrityProblem& p) {
  if (!p.id) return p.where;
  if (p.ns.empty()) return fmt::format("{:08X}", *p.id);
  return fmt::format("{}:{:08X}", p.ns, *p.id);
}

// {"path", "resources", "problems": [{"id", "namespace", "what"}]}; a problem of no single
// resource has a null id and names its structure in front of what is wrong.
Status print_json(const Path& path, const IntegrityTotals& totals,
                  const std::vector<IntegrityProblem>& problems, Output& out) {
  JsonWriter w([&out](std::string_view piece) { out.write(piece); });
  w.begin_object();
  w.key("path");
  w.string(path.native());
  w.key("resources");
  w.value(totals.resources);
  w.key("problems");
  w.begin_array();
  for (const IntegrityProblem& p : problems) {
    w.begin_object();
    w.key("id");
    p.id ? w.value(*p.id) : w.null();
    w.key("namespace");
    p.ns.empty() ? w.null() : w.string(p.ns);
    w.key("what");
    w.string(p.id ? p.what : p.where + ": " + p.what);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (auto done = w.finish(); !done) return std::unexpected(AppError(done.error()));
  out.write("\n");
  return {};
}

}  // namespace

void VerifyCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  sub.add_flag("--json", json, "Write the result as one JSON document");
}

Status VerifyCommand::run(const VerifyCommand& cmd, Output& out) {
  const auto [chosen, kind] = TRY(resolve_input(cmd.path));
  std::vector<IntegrityProblem> gathered;
  Progress progress(0, 0);
  IntegrityCheck check{[&](const IntegrityProblem& p) {
                         if (cmd.json) return gathered.push_back(p);
                         progress.clear();
                         out.line("{}: {}", out.shown(subject(p)), out.shown(p.what));
                         // Out before the progress line is drawn again.
                         if (progress.shown()) out.flush();
                       },
                       [&](uint64_t done, uint64_t total) { progress.reach(done, total); }};
  auto checked = kind == InputKind::Tsy ? verify_tsy(chosen, check) : verify_dat(chosen, check);
  progress.clear();
  const IntegrityTotals totals = TRY(std::move(checked));
  if (cmd.json)
    TRY(print_json(cmd.path, totals, gathered, out));
  else
    out.line("Checked {} resources in {}: {} problems", totals.resources,
             out.shown(debug_quoted(cmd.path)), totals.problems);
  if (totals.problems == 0) return {};
  return std::unexpected(AppError(
      fmt::format("{} problems found in {}", totals.problems, debug_quoted(cmd.path))));
}

}  // namespace tessary::app
