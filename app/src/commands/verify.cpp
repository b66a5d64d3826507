// verify: the library's integrity checks, their problems printed as they are found (or gathered
// into one JSON document), then the count.
#include "commands/verify.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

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

// Progress on standard error while it is a terminal: resources checked of the total, redrawn at
// most ten times a second, and erased before any line reaches the terminal and at the end.
// Nothing is drawn where standard error is not a terminal, so scripts and pipes see only the
// problem lines and the count.
class Progress {
 public:
  Progress() : active_(isatty(2) == 1) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { erase(); }

  bool active() const { return active_; }

  void update(uint64_t done, uint64_t total) {
    if (!active_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total) return;
    last_ = now;
    put(fmt::format("\rverify: {} of {} resources ({}%)\x1b[K", done, total,
                    total ? done * 100 / total : 100));
    drawn_ = true;
  }
  // Before a line is written to either stream.
  void erase() {
    if (!drawn_) return;
    put("\r\x1b[K");
    drawn_ = false;
  }

 private:
  // A progress line that cannot be drawn is left out; it is no result of the run.
  static void put(std::string_view text) { (void)!::write(2, text.data(), text.size()); }

  bool active_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

void VerifyCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  sub.add_flag("--json", json, "Write the result as one JSON document");
}

Status VerifyCommand::run(const VerifyCommand& cmd, Output& out) {
  const auto [chosen, kind] = TRY(resolve_input(cmd.path));
  std::vector<IntegrityProblem> gathered;
  Progress progress;
  IntegrityCheck check{[&](const IntegrityProblem& p) {
                         if (cmd.json) return gathered.push_back(p);
                         progress.erase();
                         out.line("{}: {}", out.shown(subject(p)), out.shown(p.what));
                         // Out before the progress line is drawn again.
                         if (progress.active()) out.flush();
                       },
                       [&](uint64_t done, uint64_t total) { progress.update(done, total); }};
  auto checked = kind == InputKind::Tsy ? verify_tsy(chosen, check) : verify_dat(chosen, check);
  progress.erase();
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
