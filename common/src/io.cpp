/*
 * Thin POSIX wrappers. File owns one descriptor, with -1 meaning none, and closes it on
 * destruction or move-assignment. Open, read and write calls are retried on EINTR, and errno is
 * turned into IoError. read_exact_at uses pread, so it needs no shared position and works on a
 * const File, while write_all, seek and position use the descriptor's own offset. write_file and
 * read_file combine these for whole files.
 */
#include "tessary/common/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

namespace tessary {

IoError IoError::from_errno(int code) {
  return {fmt::format("{} (os error {})", std::strerror(code), code), code};
}

File& File::operator=(File&& other) noexcept {
  // Self-move is guarded, so the descriptor is not closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<File> File::open_read(const std::filesystem::path& path) {
  return open_read_at(AT_FDCWD, path.c_str());
}

IoResult<File> File::open_read_at(int dir_fd, const char* name) {
  int fd;
  do
    fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return File(fd);
}

IoResult<File> File::create(const std::filesystem::path& path) {
  int fd;
  do
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return File(fd);
}

IoResult<File> File::create_new_at(int dir_fd, const char* name) {
  int fd;
  do
    fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return File(fd);
}

IoResult<uint64_t> File::len() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<uint64_t>(st.st_size);
}

IoResult<void> File::read_exact_at(std::span<uint8_t> buf, uint64_t offset) const {
  while (!buf.empty()) {
    const ssize_t n = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // A zero-byte pread with bytes still wanted means the file ended first, which is an error
    // rather than a short read.
    if (n == 0) return std::unexpected(IoError::unexpected_eof());
    offset += static_cast<uint64_t>(n);
    buf = buf.subspan(static_cast<size_t>(n));
  }
  return {};
}

IoResult<void> File::write_all(std::span<const uint8_t> data) {
  return tessary::write_all(fd_, data);
}

IoResult<uint64_t> File::position() const {
  off_t p = ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<uint64_t>(p);
}

IoResult<void> File::seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> File::close() {
  // The descriptor is cleared before closing, so the destructor cannot close it a second time.
  // EINTR from close is not reported and the close is not retried.
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
    return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> write_all(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // A zero-byte write with data left is an error; otherwise the loop would never end.
    if (n == 0) return std::unexpected(IoError::write_zero());
    done += static_cast<size_t>(n);
  }
  return {};
}

IoResult<void> write_file(const std::filesystem::path& path, std::span<const uint8_t> data) {
  auto file = File::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write_all(data); !w) return w;
  // The close result is returned because close can report a write that failed after write
  // returned.
  return file->close();
}

IoResult<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(file.error());
  auto len = file->len();
  if (!len) return std::unexpected(len.error());
  // The length is read once: if the file shrinks before the read, read_exact_at fails with
  // unexpected end of file, and any growth is not read.
  std::vector<uint8_t> out(*len);
  if (auto r = file->read_exact_at(out, 0); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace tessary
