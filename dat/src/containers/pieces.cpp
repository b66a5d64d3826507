/*
 * Hands out an in-memory byte vector as consecutive pieces of at most kPieceSize bytes;
 * ResourcePieces::of wraps a vector this way, and each next() advances past the piece it returns.
 */
#include "tessary/dat/containers/pieces.hpp"

#include <algorithm>

namespace tessary {

namespace {

class MemoryPieces final : public ResourcePieces {
 public:
  explicit MemoryPieces(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  DatResult<std::span<const uint8_t>> next() override {
    // Once every byte has been given, n is 0, so each further call returns an empty span.
    const size_t n = std::min(kPieceSize, bytes_.size() - given_);
    // The span points into bytes_, so it is valid only while this object lives.
    const std::span<const uint8_t> piece(bytes_.data() + given_, n);
    given_ += n;
    return piece;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t given_ = 0;
};

}  // namespace

std::unique_ptr<ResourcePieces> ResourcePieces::of(std::vector<uint8_t> bytes) {
  return std::make_unique<MemoryPieces>(std::move(bytes));
}

}  // namespace tessary
