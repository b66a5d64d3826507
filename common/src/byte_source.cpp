/*
 * Wraps an open file or a caller's span of memory behind ByteSource, so readers fetch exact byte
 * ranges by offset without keeping a position of their own. from_file checks with fstat that the
 * descriptor names a regular file or a block device, records its device and inode number as its
 * identity, and fixes the size once, so later growth of the file is not seen by size().
 * from_memory keeps only a view, so the memory must outlive the source. identity_of gives the same
 * device and inode pair for a path, which can be compared with a file source's identity.
 */
#include "tessary/common/byte_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "tessary/common/decode_error.hpp"
#include "tessary/common/text.hpp"

namespace tessary {

namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(File file, uint64_t size, FileIdentity identity)
      : file_(std::move(file)), size_(size), identity_(identity) {}

  uint64_t size() const override { return size_; }
  IoResult<void> read_exact_at(std::span<uint8_t> buf, uint64_t offset) const override {
    return file_.read_exact_at(buf, offset);
  }
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  File file_;
  uint64_t size_;
  FileIdentity identity_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t size() const override { return bytes_.size(); }
  IoResult<void> read_exact_at(std::span<uint8_t> buf, uint64_t offset) const override {
    // The order of the tests keeps the subtraction from wrapping: with 10 bytes, offset 8 and a
    // 3-byte buffer, 3 > 10 - 8 fails with unexpected end of file, while offset 12 fails on the
    // first test alone.
    if (offset > bytes_.size() || buf.size() > bytes_.size() - offset)
      return std::unexpected(IoError::unexpected_eof());
    std::copy_n(bytes_.data() + offset, buf.size(), buf.data());
    return {};
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

IoResult<std::unique_ptr<ByteSource>> ByteSource::from_file(File file,
                                                          const std::filesystem::path& name) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
  // Directories, pipes, sockets and character devices are refused here, before any size is taken.
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
    return std::unexpected(IoError{fmt::format("{} is not a regular file", debug_quoted(name))});
  const FileIdentity identity{st.st_dev, st.st_ino};
  // A block device reports no size of its own; its end is where seeking to it lands.
  const off_t size = S_ISBLK(st.st_mode) ? ::lseek(file.fd(), 0, SEEK_END) : st.st_size;
  // lseek returns -1 and sets errno when the device cannot be sought to its end.
  if (size < 0) return std::unexpected(IoError::from_errno(errno));
  return std::make_unique<FileSource>(std::move(file), static_cast<uint64_t>(size), identity);
}

std::unique_ptr<ByteSource> ByteSource::from_memory(std::span<const uint8_t> bytes) {
  return std::make_unique<MemorySource>(bytes);
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace tessary
