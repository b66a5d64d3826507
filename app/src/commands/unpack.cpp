// unpack: every selected resource of a DAT file or archive into DIR as [ID].[TYPE] files (with
// --convert, textures as PNG and sounds as WAV files). The resources are listed first (no
// resource is read), then read and written one at a time, so memory holds the list and one
// resource. Its arguments are declared beside its handler, so one place reads the whole command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <CLI/CLI.hpp>

#include "commands/conversion.hpp"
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

// One run: the plan's resources read one at a time and written into their folders, converted
// with --convert, counted, and the progress drawn.
class Unpacker {
 public:
  Unpacker(const UnpackCommand& cmd, const Provider& provider, const ResourcePlan& plan,
           std::vector<TargetDir> dirs)
      : cmd_(cmd),
        provider_(provider),
        dirs_(std::move(dirs)),
        input_(provider.dat() ? ResourceInput(*provider.dat()) : ResourceInput(*provider.tsy())),
        progress_(plan.refs().size(), plan.stored_bytes()) {
    if (!cmd.convert) return;
    converter_.emplace(provider, [this](std::string_view line) { progress_.warn(line); });
    // A DAT file's resources are in no namespace; an archive's palettes are looked up in the
    // namespace of the texture that needs them.
    for (const std::string& label : plan.labels())
      namespaces_.push_back(provider.tsy() ? std::optional(label) : std::nullopt);
  }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Reads and writes one resource; its failure is the run's, or a warning with --keep-going.
  Status unpack(const ResourceRef& ref) {
    auto done = write(ref);
    progress_.advance(input_.stored_size(ref).value_or(0));
    if (done) return {};
    if (!cmd_.keep_going)
      return std::unexpected(
          std::move(done).error().context(fmt::format("Failed to unpack {:08X}", ref.id)));
    ++tally_.failed;
    progress_.warn(fmt::format("warning: {:08X}: {}", ref.id, done.error().chain().front()));
    return {};
  }

  // The last line; the error of a run with resources that could not be unpacked.
  Status finish(Output& out, size_t total) {
    progress_.clear();
    if (converter_)
      out.line("Unpacked {} resources into {}: {}", tally_.files, debug_quoted(cmd_.dir),
               converter_->tally());
    else
      out.line("Unpacked {} resources ({} bytes) into {}", tally_.files, tally_.bytes,
               debug_quoted(cmd_.dir));
    if (tally_.failed != 0)
      return std::unexpected(
          AppError(fmt::format("{} of {} resources could not be unpacked", tally_.failed, total)));
    return {};
  }

 private:
  Status write(const ResourceRef& ref) {
    auto bytes = TRY(input_.read(ref, &provider_.read_so_far()));
    const Converted file =
        converter_ ? converter_->convert(ref.id, ref.type, std::move(bytes), namespaces_[ref.ns])
                   : Converted{ConvertedAs::Raw, std::move(bytes)};
    const TargetDir& dir = dirs_.size() == 1 ? dirs_.front() : dirs_[ref.ns + 1];
    TRY(dir.write(provider_, converted_file_name(ref.id, ref.type, file.as), file.bytes));
    if (converter_) converter_->count(file.as);
    ++tally_.files;
    tally_.bytes += file.bytes.size();
    return {};
  }

  const UnpackCommand& cmd_;
  const Provider& provider_;
  std::vector<TargetDir> dirs_;
  ResourceInput input_;
  Progress progress_;
  std::optional<ResourceConverter> converter_;
  std::vector<std::optional<std::string>> namespaces_;  // of each plan label, with --convert
  Tally tally_;
};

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
  sub.add_flag("--convert", convert,
               "Write textures as {ID}.png and sounds as {ID}.wav; other resources stay "
               "[ID].[TYPE]");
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

  Unpacker unpacker(cmd, provider, plan, std::move(dirs));
  for (const ResourceRef& ref : plan.refs())
    TRY(unpacker.unpack(ref));
  return unpacker.finish(out, plan.refs().size());
}

}  // namespace tessary::app
