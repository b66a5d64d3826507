#pragma once
// What the container readers read from: a file through positioned reads, or bytes already in
// memory (tests and fuzz targets parse spans directly). Reads are exact: a range that runs past the
// end fails with the unexpected-end-of-file error, "failed to fill whole buffer".

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "tessary/common/io.hpp"

namespace tessary {

// Device and inode, to tell whether an output path is the input being read.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The length when the source was opened.
  virtual uint64_t size() const = 0;
  // Fills `buf` from the bytes starting at `offset`.
  virtual IoResult<void> read_exact_at(std::span<uint8_t> buf, uint64_t offset) const = 0;
  // The file behind the source; none for bytes in memory.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }

  // Reads through an already open file, which the source takes over. Only a regular file or a
  // block device has a length and positioned reads; anything else (a FIFO, a terminal) is
  // refused with "\"NAME\" is not a regular file", `name` being the path it was opened by.
  static IoResult<std::unique_ptr<ByteSource>> from_file(File file,
                                                         const std::filesystem::path& name);
  // A view of `bytes`, which must outlive the source.
  static std::unique_ptr<ByteSource> from_memory(std::span<const uint8_t> bytes);
};

// The identity of whatever `path` names now; none when it does not exist.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

}  // namespace tessary
