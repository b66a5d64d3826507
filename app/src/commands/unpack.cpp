// unpack: every selected resource of a DAT file or archive into DIR as [ID].[TYPE] files. The
// resources are listed first (no resource is read), then read and written one at a time, so memory
// holds the list and one resource. Its arguments are declared beside its handler, so one place
// reads the whole command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <CLI/CLI.hpp>

#include "commands/unpack.hpp"
#include "progress.hpp"
#include "provider.hpp"
#include "tessary/common/text.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app {

namespace {

AppError errno_error(int code) {
  return AppError(IoError::from_errno(code));
}

// A directory the files are written into. Each file is written in place, as `tar -x` does: a
// name already there is removed first, so whatever it named (a link to the input, say) is never
// written through; a file whose write fails is removed, so no partial resource stays.
class TargetDir {
 public:
  // Creates `path` and its missing parents.
  static AppResult<TargetDir> open(const Path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
      return std::unexpected(
          errno_error(ec.value()).context(fmt::format("Failed to create {}", debug_quoted(path))));
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return std::unexpected(
          errno_error(errno).context(fmt::format("Failed to open {}", debug_quoted(path))));
    return TargetDir(path, File::adopt(fd));
  }

  const Path& path() const { return path_; }
  int fd() const { return dir_.fd(); }

  // Writes `bytes` as `name`; a name the provider reads from is refused, as export refuses it.
  Status write(const Provider& provider, const std::string& name,
               std::span<const uint8_t> bytes) const {
    auto file = File::create_new_at(fd(), name.c_str());
    if (!file && file.error().os_code == EEXIST) {
      TRY(refuse_input_as_output(provider, path_ / name));
      if (::unlinkat(fd(), name.c_str(), 0) != 0) return std::unexpected(errno_error(errno));
      file = File::create_new_at(fd(), name.c_str());
    }
    if (!file) return std::unexpected(AppError(file.error()));
    auto written = file->write_all(bytes);
    if (written) written = file->close();
    if (!written) {
      ::unlinkat(fd(), name.c_str(), 0);
      return std::unexpected(AppError(written.error()));
    }
    return {};
  }

 private:
  TargetDir(Path path, File dir) : path_(std::move(path)), dir_(std::move(dir)) {}
  Path path_;
  File dir_;
};

// The folder of each namespace of the plan: none where all go into DIR itself (a DAT file, one
// namespace, or --namespace), else one named after its label. Labels that would name the same
// folder, or one that is not a folder of DIR ("." or ".."), are refused before anything is written.
AppResult<std::vector<std::string>> namespace_folders(const ResourcePlan& plan, bool flat) {
  std::vector<std::string> folders;
  if (flat) return folders;
  folders.resize(plan.labels().size());
  for (size_t i = 0; i < folders.size(); ++i) {
    folders[i] = label_as_file_name(plan.labels()[i]);
    if (folders[i] == "." || folders[i] == "..")
      return std::unexpected(AppError(fmt::format(
          "Namespace {} cannot be unpacked into a folder of its name; choose it with --namespace",
          debug_quoted(std::string_view(plan.labels()[i])))));
    for (size_t j = 0; j < i; ++j)
      if (folders[j] == folders[i])
        return std::unexpected(AppError(fmt::format(
            "Namespaces {} and {} would both be unpacked into {}; choose one with --namespace",
            debug_quoted(std::string_view(plan.labels()[j])),
            debug_quoted(std::string_view(plan.labels()[i])),
            debug_quoted(std::string_view(folders[i])))));
  }
  return folders;
}

// The resources to unpack. On an archive, --namespace must name one it holds.
AppResult<ResourcePlan> plan_unpack(const UnpackCommand& cmd, const Provider& provider,
                                    Hints& hints) {
  ResourcePlan plan;
  const ResourceSelection selection = cmd.select.selection();
  if (const DatDatabase* db = provider.dat()) {
    TRY(plan.add_dat(*db, 0, "", selection));
  } else {
    if (cmd.ns) {
      TRY(ResourceNamespace::create(*cmd.ns));
      if (hint_namespaces(provider, cmd.ns, hints))
        return std::unexpected(AppError(fmt::format("The archive holds no namespace {}",
                                                    debug_quoted(std::string_view(*cmd.ns)))));
    }
    TRY(plan.add_archive(*provider.tsy(), 0, cmd.ns, selection));
  }
  TRY(plan.finish());
  return plan;
}

struct Tally {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t failed = 0;
};

// Reads and writes one resource; its failure is the run's, or a warning with --keep-going.
Status unpack_one(const UnpackCommand& cmd, const Provider& provider, ResourceInput& input,
                  const ResourceRef& ref, const std::vector<TargetDir>& dirs, Tally& tally,
                  Progress& progress) {
  auto done = [&]() -> Status {
    const auto bytes = TRY(input.read(ref, &provider.read_so_far()));
    const TargetDir& dir = dirs.size() == 1 ? dirs.front() : dirs[ref.ns + 1];
    TRY(dir.write(provider, unpack_file_name(ref.id, ref.type), bytes));
    ++tally.files;
    tally.bytes += bytes.size();
    return {};
  }();
  if (done) return {};
  if (!cmd.keep_going)
    return std::unexpected(
        std::move(done).error().context(fmt::format("Failed to unpack {:08X}", ref.id)));
  ++tally.failed;
  progress.warn(fmt::format("warning: {:08X}: {}", ref.id, done.error().chain().front()));
  return {};
}

}  // namespace

void UnpackCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  sub.add_option("DIR", dir, "Directory to write the files into (created when missing)")
      ->required();
  sub.add_option("--namespace", ns, "Only this namespace of an archive, written straight into DIR")
      ->type_name("NAMESPACE");
  add_selection(sub, select);
  sub.add_flag("-k,--keep-going", keep_going,
               "Go on past resources that cannot be unpacked, then fail naming how many");
}

Status UnpackCommand::run(const UnpackCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const ResourcePlan plan = TRY(plan_unpack(cmd, provider, hints));
  const bool flat = provider.dat() || cmd.ns || plan.labels().size() <= 1;
  const auto folders = TRY(namespace_folders(plan, flat));
  std::vector<TargetDir> dirs;
  dirs.push_back(TRY(TargetDir::open(cmd.dir)));
  if (!flat)
    for (const std::string& folder : folders)
      dirs.push_back(TRY(TargetDir::open(cmd.dir / folder)));

  ResourceInput input =
      provider.dat() ? ResourceInput(*provider.dat()) : ResourceInput(*provider.tsy());
  Progress progress(plan.refs().size(), plan.stored_bytes());
  Tally tally;
  for (const ResourceRef& ref : plan.refs()) {
    TRY(unpack_one(cmd, provider, input, ref, dirs, tally, progress));
    progress.advance(input.stored_size(ref).value_or(0));
  }
  progress.clear();
  out.line("Unpacked {} resources ({} bytes) into {}", tally.files, tally.bytes,
           debug_quoted(cmd.dir));
  if (tally.failed != 0)
    return std::unexpected(AppError(
        fmt::format("{} of {} resources could not be unpacked", tally.failed, plan.refs().size())));
  return {};
}

}  // namespace tessary::app
