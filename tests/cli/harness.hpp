#pragma once
// Black-box runs of the built dat-tool: each case runs the binary in a fresh temporary directory
// and compares a transcript (command, status, stdout, stderr, written files) with a golden file.
// Set TESSARY_UPDATE_GOLDEN=1 to rewrite the golden files from the current behaviour.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json_shape.hpp"

namespace tessary::cli_test {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class TempDir {
 public:
  // Under `base` when given, for a test that needs a particular file system.
  explicit TempDir(const fs::path& base = fs::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }
  void write(std::string_view name, std::span<const uint8_t> bytes) const;
  void write(std::string_view name, std::string_view text) const;
  std::string read(std::string_view name) const;

 private:
  fs::path path_;
};

struct GoldenCase;

// A directory of input files for a run; files it did not place there are what the run wrote.
class FixtureDir {
 public:
  virtual ~FixtureDir() = default;
  const TempDir& dir() const { return dir_; }
  fs::path operator/(std::string_view name) const { return dir_ / name; }
  void add(std::string name, std::span<const uint8_t> bytes);
  void add(std::string name, std::string_view text);
  // For an input file made by other means (a hard link, an archive writer).
  void known(std::string name) { known_.insert(std::move(name)); }
  // The files the run wrote, each under its name and shown by `show`, in name order.
  std::string written() const;
  // What a golden case's transcript ends with: the files the run wrote, unless a fixture knows a
  // closer look at what the command makes.
  virtual std::string outcome(const GoldenCase&) const { return written(); }

 protected:
  // How one written file is shown; binary by default.
  virtual std::string show(std::string_view bytes) const;

 private:
  TempDir dir_;
  std::set<std::string> known_;
};

struct RunOptions {
  // Another program of the project, run the same way, instead of dat-tool.
  const char* program = nullptr;
  // Where standard output goes instead of being captured, such as /dev/full.
  const char* stdout_path = nullptr;
  // When the tests run as root, run the tool as an unprivileged user, so that file permissions
  // apply to it; the run directory is handed to that user first.
  bool unprivileged = false;
  // Caps the tool's address space (bytes; 0 for none), as `ulimit -v` does. Sanitizer runtimes
  // reserve terabytes up front, so capped cases run in builds without them only.
  uint64_t address_space = 0;
  // Caps the size of files the tool writes (bytes; 0 for none): a write past it kills the tool
  // with SIGXFSZ, as an interruption part way through writing would.
  uint64_t file_size = 0;
};

// Whether this build runs with sanitizers, which cannot run under an address-space cap.
bool built_with_sanitizers();

// Runs dat-tool (or options.program) with `args` in `cwd`.
RunResult run_tool(const std::vector<std::string>& args, const fs::path& cwd,
                   const RunOptions& options = {});

// "$ dat-tool args…", then the exit status, stdout and stderr, each under its own heading.
std::string transcript(const std::vector<std::string>& args, const RunResult& r);

struct GoldenCase {
  const char* golden;
  std::vector<std::string> args;
  // Inputs of this case alone, added to the table's fixture before the run.
  std::function<void(FixtureDir&)> setup = {};
  RunOptions options = {};
  // Standard output carries file bytes (-o -): shown as hex_summary shows written files.
  bool binary_stdout = false;
};

// A table of golden cases. Tables live at namespace scope so that constructing them, before any
// test runs, records every golden name a case uses, whichever tests this process goes on to run.
class GoldenTable {
 public:
  GoldenTable(std::initializer_list<GoldenCase> cases);
  std::span<const GoldenCase> cases() const { return cases_; }

 private:
  std::vector<GoldenCase> cases_;
};

// Each golden name the tables use, with the number of cases using it.
const std::map<std::string, int>& golden_names();

// Compares `actual` with tests/cli/golden/<name>.txt, or rewrites it in update mode.
void expect_golden(const std::string& name, const std::string& actual);

// A printable view of file bytes for transcripts that changes whenever any byte does: a small
// file in full, a large one by its size, first bytes and a hash of all of them.
std::string hex_summary(std::string_view bytes);

// The archive `name` in `dir` as the reader sees it (header, then each index entry and its data),
// then the whole file's bytes: the index says nothing of bytes no entry points at.
std::string describe_archive(const TempDir& dir, const std::string& name);

// Runs each case in a fresh `Fixture` (a FixtureDir) and compares its transcript, followed by the
// fixture's outcome, with the case's golden file.
template <typename Fixture>
void run_golden_cases(const GoldenTable& table) {
  for (const GoldenCase& c : table.cases()) {
    Fixture fixture;
    if (c.setup) c.setup(fixture);
    RunResult r = run_tool(c.args, fixture.dir().path(), c.options);
    expect_json_shape(c.args, r);
    if (c.binary_stdout) r.out = hex_summary(r.out);
    expect_golden(c.golden, transcript(c.args, r) + fixture.outcome(c));
  }
}

}  // namespace tessary::cli_test
