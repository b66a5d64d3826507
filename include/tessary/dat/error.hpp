#pragma once
// The one error type of the resource library. Plain data: owns its texts and nested errors.

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tessary/common/decode_error.hpp"
#include "tessary/common/io.hpp"

namespace tessary {

class DatError {
 public:
  enum class Kind {
    Io,
    BinRead,
    NotFound,
    DuplicateNamespacedId,
    InvalidMagic,
    UnsupportedVersion,
    InvalidNamespace,
    Corruption,
    DecompressionFailed,
    PathError,
    Unconvertible,  // read, but not turned into the form asked for (a texture into a picture)
    Other,
  };

  // I/O and record errors become Io and BinRead wherever they cross a library operation.
  DatError(IoError e) : kind_(Kind::Io), io_(std::move(e)) {}
  DatError(DecodeError e) : kind_(Kind::BinRead), decode_(std::move(e)) {}

  static DatError not_found(uint32_t file_id);
  static DatError duplicate_namespaced_id(std::string ns, uint32_t file_id);
  static DatError invalid_magic(std::string format);
  static DatError unsupported_version(uint32_t version);
  static DatError invalid_namespace(std::string text);
  static DatError corruption(std::string text);
  static DatError decompression_failed(uint32_t file_id);
  static DatError path_error(std::filesystem::path path, IoError e);
  // The message is `text` alone, which names the resource and the reason.
  static DatError unconvertible(std::string text);
  static DatError other(std::string text);

  Kind kind() const { return kind_; }
  uint32_t number() const { return number_; }  // file id or version
  const std::string& text() const { return text_; }
  const std::optional<IoError>& io_error() const { return io_; }
  const std::optional<DecodeError>& decode_error() const { return decode_; }

  std::string message() const;
  // The message, then its causes, outermost first.
  std::vector<std::string> chain() const;

 private:
  explicit DatError(Kind k) : kind_(k) {}

  Kind kind_;
  uint32_t number_ = 0;
  std::string text_;
  std::filesystem::path path_;
  std::optional<IoError> io_;
  std::optional<DecodeError> decode_;
};

template <typename T>
using DatResult = std::expected<T, DatError>;

// Runs `body`, a library operation whose memory a file decides (a resource's size, a frame's
// output, a directory's entries): an exhausted allocation becomes the system's "Cannot allocate
// memory" error like any other failure, and no exception leaves the library.
template <typename Body>
auto without_exhaustion(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return std::unexpected(DatError(IoError::from_errno(ENOMEM)));
  }
}

}  // namespace tessary
