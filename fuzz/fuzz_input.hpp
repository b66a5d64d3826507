#pragma once
// Helpers shared by the fuzz targets. The readers parse the input bytes directly (a memory byte
// source), so no target touches the disk.

#include <memory>
#include <string>
#include <vector>

#include "tessary/dat/containers/pieces.hpp"
#include "tessary/dat/error.hpp"

namespace tessary::fuzz {

// Builds every message of an error, so faults in formatting them show up too.
inline void describe(const DatError& error) {
  for (const std::string& line : error.chain())
    (void)line.size();
}
inline void describe(const DecodeError& error) {
  (void)error.to_string();
}

// A resource read a piece at a time must give what the whole read gave, bytes or failure.
inline void check_pieces(const DatResult<std::vector<uint8_t>>& whole,
                         DatResult<std::unique_ptr<ResourcePieces>> pieces) {
  std::vector<uint8_t> joined;
  DatResult<void> read;
  if (!pieces) read = std::unexpected(pieces.error());
  while (read && pieces) {
    auto piece = (*pieces)->next();
    if (!piece) {
      read = std::unexpected(piece.error());
    } else if (piece->empty()) {
      break;
    } else {
      joined.insert(joined.end(), piece->begin(), piece->end());
    }
  }
  const bool same = whole ? read && joined == *whole
                          : !read && read.error().chain() == whole.error().chain();
  if (!same) __builtin_trap();
}

}  // namespace tessary::fuzz
