#pragma once
// A resource's bytes a piece at a time, for callers that pass them on (a web server's answer) and
// should hold no more than a piece, whatever the resource's size. The size is known before the
// first piece; a resource whose bytes turn out to be fewer or more than that fails at the piece
// where that shows, so a caller that has passed pieces on must treat the whole as failed.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessary/dat/error.hpp"

namespace tessary {

class ResourcePieces {
 public:
  // Pieces are at most this long.
  static constexpr size_t kPieceSize = 256 << 10;

  virtual ~ResourcePieces() = default;
  // The resource's whole length in bytes.
  virtual uint64_t size() const = 0;
  // The next piece, empty once size() bytes have been given. It stays valid until the next call.
  virtual DatResult<std::span<const uint8_t>> next() = 0;

  // Pieces of bytes already in memory.
  static std::unique_ptr<ResourcePieces> of(std::vector<uint8_t> bytes);
};

}  // namespace tessary
