/*
 * Runs the built tool as a child process and turns what it did into text for golden files.
 * run_tool forks, points the child's standard streams at /dev/null and capture files in a TempDir,
 * applies resource caps and an optional switch to an unprivileged user, then waits and reads the
 * captures back. FixtureDir remembers the files it placed so that written() lists only what a run
 * made, each rendered by hex_summary, and describe_archive renders a TSY archive through its
 * reader. GoldenTable constructors count golden names into one process-wide registry, and
 * expect_golden compares a transcript with its file or rewrites it.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tessary/dat/containers/tsy.hpp"

extern char** environ;

namespace tessary::cli_test {

namespace {

// Reads the file as raw bytes; a path that cannot be opened gives an empty string, not an
// exception.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir(const fs::path& base) {
  // mkdtemp replaces the trailing XXXXXX in the buffer with a unique suffix and creates the
  // directory, so the buffer itself becomes the path.
  std::string tmpl = (base / "dat-tool-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::span<const uint8_t> bytes) const {
  const fs::path p = path_ / name;
  // A name may contain slashes, so missing parent directories are made before the file is opened.
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::write(std::string_view name, std::string_view text) const {
  write(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string TempDir::read(std::string_view name) const {
  return slurp(path_ / name);
}

void FixtureDir::add(std::string name, std::span<const uint8_t> bytes) {
  dir_.write(name, bytes);
  // Recording the name is what keeps this input out of written(), which lists only unknown files.
  known(std::move(name));
}

void FixtureDir::add(std::string name, std::string_view text) {
  add(std::move(name), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Sorting by relative path makes the listing independent of directory iteration order, so
// transcripts stay stable between runs and file systems.
std::string FixtureDir::written() const {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
    if (e.is_regular_file()) {
      std::string name = fs::relative(e.path(), dir_.path()).string();
      if (!known_.count(name)) names.push_back(name);
    }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names)
    out += "--- file " + name + "\n" + show(dir_.read(name));
  return out;
}

std::string FixtureDir::show(std::string_view bytes) const {
  return hex_summary(bytes);
}

namespace {

// "nobody" on Linux: owns nothing the tests make, so only the permissions for others apply to it.
constexpr uid_t kUnprivilegedId = 65534;

// The tool, running as the unprivileged user, must be able to read, write and enter all of `dir`;
// mkdtemp makes it root's alone.
void hand_over(const fs::path& dir) {
  // lchown hands over a symbolic link itself and leaves its target, which may lie outside the
  // directory, untouched.
  auto give = [](const fs::path& p) {
    if (::lchown(p.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
      throw std::runtime_error("cannot hand " + p.string() + " to the unprivileged user");
  };
  // The iterator yields only what lies below `dir`, so the directory itself is handed over
  // separately.
  give(dir);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    give(e.path());
}

int open_for_child(const std::string& path, int flags) {
  // O_CLOEXEC keeps these descriptors out of the executed program except where exec_child places
  // them on 0 to 2; mode 0644 applies only when O_CREAT makes the file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// Writes straight to descriptor 2 and leaves with _exit, both async-signal-safe, so a failed setup
// shows up as status 127 with its message in the captured stderr.
[[noreturn]] void child_fails(const char* what) {
  (void)!::write(2, what, std::char_traits<char>::length(what));
  ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: everything is prepared by the parent.
[[noreturn]] void exec_child(char* const* argv, const char* cwd, const int (&fds)[3], bool drop,
                             const RunOptions& options) {
  // Where the parent's own stream was closed, the file landed on that very number, and dup2 onto
  // itself would leave it closing at exec.
  for (int i = 0; i < 3; ++i)
    if ((fds[i] == i ? ::fcntl(i, F_SETFD, 0) : ::dup2(fds[i], i)) < 0)
      child_fails("harness: cannot set up the standard streams\n");
  if (::chdir(cwd) != 0) child_fails("harness: chdir failed\n");
  for (const auto& [resource, cap] : {std::pair{RLIMIT_AS, options.address_space},
                                      std::pair{RLIMIT_FSIZE, options.file_size}}) {
    // Soft and hard limit are both set to the cap, so the tool cannot raise it again; a cap of 0
    // skips that resource.
    const rlimit limit{cap, cap};
    if (cap != 0 && ::setrlimit(resource, &limit) != 0)
      child_fails("harness: cannot set a resource limit\n");
  }
  // Groups and gid are changed before the uid, because once the uid is no longer root the process
  // may not change them.
  if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
               ::setuid(kUnprivilegedId) != 0))
    child_fails("harness: cannot become the unprivileged user\n");
  ::execve(argv[0], argv, environ);
  // execve returns only when it failed.
  child_fails("harness: exec failed\n");
}

}  // namespace

RunResult run_tool(const std::vector<std::string>& args, const fs::path& cwd,
                   const RunOptions& options) {
  // The capture files live in their own directory, removed when run_tool returns, after they have
  // been read.
  TempDir capture;
  const std::string out_path =
      options.stdout_path ? options.stdout_path : (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  // Switching users needs root, so for a caller that is not root the option has no effect and the
  // tool runs as the caller.
  const bool drop = options.unprivileged && ::geteuid() == 0;
  if (drop) hand_over(cwd);
  // argv points into the strings owned by argv_s, so argv_s must not be resized while argv is in
  // use.
  std::vector<std::string> argv_s{options.program ? options.program : DAT_TOOL_PATH};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // Opened in the parent before fork, so the child only has to move them onto 0, 1 and 2.
  const int fds[3] = {open_for_child("/dev/null", O_RDONLY),
                      open_for_child(out_path, O_WRONLY | O_CREAT | O_TRUNC),
                      open_for_child(err_path, O_WRONLY | O_CREAT | O_TRUNC)};
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(argv.data(), cwd.c_str(), fds, drop, options);
  // The parent closes its copies whatever fork returned; if fork failed, status stays -1 and the
  // outputs are read from the still-empty capture files.
  for (const int fd : fds)
    ::close(fd);
  RunResult r;
  if (pid > 0) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported as 128 plus the signal number, as shells do; SIGKILL (9) gives
    // 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  if (!options.stdout_path) r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

// GCC defines __SANITIZE_ADDRESS__ and Clang reports through __has_feature; only AddressSanitizer
// is detected.
bool built_with_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string transcript(const std::vector<std::string>& args, const RunResult& r) {
  // The heading always says dat-tool, even when options.program named another program.
  std::string s = "$ dat-tool";
  for (const std::string& a : args)
    s += " " + a;
  s += fmt::format("\n--- status {}\n--- stdout\n{}--- stderr\n{}", r.status, r.out, r.err);
  return s;
}

namespace {

std::map<std::string, int>& registry() {
  // A function-local static is built on first use, so it exists before any namespace-scope
  // GoldenTable constructor in another file reaches it.
  static std::map<std::string, int> names;
  return names;
}

}  // namespace

GoldenTable::GoldenTable(std::initializer_list<GoldenCase> cases) : cases_(cases) {
  for (const GoldenCase& c : cases_)
    ++registry()[c.golden];
}

const std::map<std::string, int>& golden_names() {
  return registry();
}

void expect_golden(const std::string& name, const std::string& actual) {
  const fs::path golden = fs::path(GOLDEN_DIR) / (name + ".txt");
  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  // Only the exact value "1" selects update mode; the file is rewritten and nothing is compared,
  // so an update run always passes.
  if (update && std::string_view(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual;
    return;
  }
  // ASSERT returns from this function at once, so a missing golden file is reported without a
  // comparison.
  ASSERT_TRUE(fs::exists(golden)) << "missing golden file " << golden
                                  << " (run with TESSARY_UPDATE_GOLDEN=1 to create it)";
  EXPECT_EQ(slurp(golden), actual) << "golden case " << name;
}

namespace {

constexpr size_t kRowBytes = 32;
// Up to this size a file is dumped whole; a few rows stay readable in a transcript.
constexpr size_t kDumpedWhole = 256;

// Each byte becomes a space and two lowercase hex digits: bytes 0x01, 0xff give " 01 ff".
std::string hex_row(std::string_view bytes) {
  std::string s;
  for (const char b : bytes)
    s += fmt::format(" {:02x}", static_cast<uint8_t>(b));
  return s;
}

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325;
  for (const char b : bytes)
    h = (h ^ static_cast<uint8_t>(b)) * 0x100000001b3;
  return h;
}

}  // namespace

// 10 bytes give one line; 100 bytes give a heading and rows at 0000, 0020, 0040 and 0060, the last
// holding 4 bytes; 1000 bytes give size, hash and the first 32 bytes only.
std::string hex_summary(std::string_view bytes) {
  if (bytes.size() <= kRowBytes) return fmt::format("{} bytes:{}\n", bytes.size(), hex_row(bytes));
  if (bytes.size() > kDumpedWhole)
    return fmt::format("{} bytes, FNV-1a {:016x}, first {}:{} …\n", bytes.size(), fnv1a64(bytes),
                       kRowBytes, hex_row(bytes.substr(0, kRowBytes)));
  std::string s = fmt::format("{} bytes:\n", bytes.size());
  for (size_t at = 0; at < bytes.size(); at += kRowBytes)
    s += fmt::format("  {:04x}:{}\n", at, hex_row(bytes.substr(at, kRowBytes)));
  return s;
}

namespace {

std::string describe_index(const fs::path& p) {
  auto r = TsyReader::open(p);
  // An archive the reader rejects is described by its error message instead of failing the test.
  if (!r) return "--- unreadable archive: " + r.error().message() + "\n";
  const TsyHeader& h = r->header();
  std::string s = fmt::format("--- archive: {} bytes, entries {}, index at {}, metadata {}\n",
                              fs::file_size(p), h.entry_count, h.index_offset, h.metadata_size);
  for (uint32_t i = 0; i < h.entry_count; ++i) {
    const TsyEntry e = *r->read_entry_at(i);
    // An entry whose data cannot be read shows the error message in place of its bytes.
    const auto data = r->read_entry_data(e);
    s += fmt::format("{}:{:08X} type {} size {} stored {} at {} flags {:02X} data {}",
                     e.namespace_id()->as_str(), e.file_id, e.type_id, e.size, e.comp_size,
                     e.offset, e.flags,
                     data ? hex_summary(std::string_view(
                                reinterpret_cast<const char*>(data->data()), data->size()))
                          : data.error().message() + "\n");
  }
  return s;
}

}  // namespace

std::string describe_archive(const TempDir& dir, const std::string& name) {
  // A missing archive is shown as a single line rather than treated as an error.
  if (!fs::exists(dir / name)) return "--- no archive\n";
  return describe_index(dir / name) + "--- archive bytes: " + hex_summary(dir.read(name));
}

}  // namespace tessary::cli_test
