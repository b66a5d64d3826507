#include "tessary/common/pending_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>

#include "tessary/common/decode_error.hpp"

namespace tessary {

namespace {

// Stays well inside the 255-byte name limit whatever the target's name.
constexpr size_t kMaxNameStem = 200;
// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr unsigned kMaxNameAttempts = 100;

// A descriptor's name (/dev/stdout leads to /proc/self/fd/1): it stands for an open file, which
// is written as it is, however its target is named.
bool names_a_descriptor(const std::filesystem::path& path) {
  const std::string& p = path.native();
  return p.starts_with("/proc/") || p.starts_with("/dev/fd/");
}

// The path a write through `path` lands on: symbolic links followed, also one that points to a
// file not created yet, so that renaming replaces the file the link names, not the link. A link
// through a descriptor's name stops there.
IoResult<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (names_a_descriptor(path) || !std::filesystem::is_symlink(path, ec)) return path;
    if (hops == kMaxLinks) return std::unexpected(IoError::from_errno(ELOOP));
    std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

int open_retrying(const char* path, int flags) {
  int fd;
  do
    fd = ::open(path, flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The hidden names tried for the file beside `target`, one per attempt.
std::filesystem::path hidden_name(const std::filesystem::path& target, unsigned attempt) {
  const std::string name = target.filename().native().substr(0, kMaxNameStem);
  return target.parent_path() / fmt::format(".{}.{}-{}.tmp", name, ::getpid(), attempt);
}

}  // namespace

IoResult<PendingFile> PendingFile::create_beside(const std::filesystem::path& given) {
  const std::filesystem::path target = TRY(follow_links(given));
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A device, a pipe or an open descriptor is written where it is; only a named regular file may
  // be replaced by renaming.
  if (exists && (!S_ISREG(st.st_mode) || names_a_descriptor(target))) {
    auto file = File::create(target);
    if (!file) return std::unexpected(file.error());
    return PendingFile(Kind::InPlace, {}, target, std::move(*file));
  }
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  int fd = open_retrying(dir.c_str(), O_WRONLY | O_TMPFILE);
  if (fd >= 0) {
    const int anchor = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (anchor < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(IoError::from_errno(error));
    }
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    return PendingFile(Kind::Unnamed, {}, target, File::adopt(fd), File::adopt(anchor));
  }
  // Only a file system without unnamed files falls back to a named one; any other failure (no
  // such directory, no permission) is the answer for a named file too.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return std::unexpected(IoError::from_errno(errno));
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path temp = hidden_name(target, attempt);
    fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST && attempt < kMaxNameAttempts) continue;
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    PendingFile pending(Kind::Named, std::move(temp), target, File::adopt(fd));
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    return pending;
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : kind_(other.kind_),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      file_(std::move(other.file_)),
      anchor_(std::move(other.anchor_)),
      settled_(std::exchange(other.settled_, true)) {}

PendingFile::~PendingFile() {
  if (settled_ || temp_.empty()) return;
  file_ = File();
  ::unlink(temp_.c_str());
}

IoResult<void> PendingFile::link_unnamed() {
  const std::string through_proc = fmt::format("/proc/self/fd/{}", anchor_.fd());
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path temp = hidden_name(target_, attempt);
    // Linking by descriptor needs a privilege; the /proc name of the descriptor does not.
    if (::linkat(anchor_.fd(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, through_proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = std::move(temp);
      return {};
    }
    if (errno != EEXIST || attempt == kMaxNameAttempts)
      return std::unexpected(IoError::from_errno(errno));
  }
}

IoResult<void> PendingFile::commit() {
  if (auto closed = file_.close(); !closed) return closed;
  if (kind_ == Kind::InPlace) {
    settled_ = true;
    return {};
  }
  if (kind_ == Kind::Unnamed) {
    TRY(link_unnamed());
    if (auto closed = anchor_.close(); !closed) return closed;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return std::unexpected(IoError::from_errno(errno));
  settled_ = true;
  return {};
}

IoResult<void> replace_file(const std::filesystem::path& path,
                            std::initializer_list<std::span<const uint8_t>> parts) {
  PendingFile pending = TRY(PendingFile::create_beside(path));
  File file = pending.take_file();
  for (std::span<const uint8_t> part : parts)
    TRY(file.write_all(part));
  TRY(file.close());
  return pending.commit();
}

}  // namespace tessary
