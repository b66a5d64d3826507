#pragma once
// Decoded pictures and their PNG form. Pixels are 8 bits a channel, rows top to bottom, each
// row left to right with no padding.

#include <cstdint>
#include <span>
#include <vector>

#include "tessary/common/io.hpp"

namespace tessary {

// The channels of a pixel, in stored order; the value is the bytes a pixel takes.
enum class PixelLayout : uint8_t { GreyAlpha = 2, Rgb = 3, Rgba = 4 };

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba;
  std::vector<uint8_t> pixels;  // width * height * bytes_per_pixel()

  size_t bytes_per_pixel() const { return static_cast<size_t>(layout); }
  size_t row_bytes() const { return width * bytes_per_pixel(); }
};

// How the rows are filtered and deflated; every way gives the same pixels back.
enum class PngPacking : uint8_t {
  // zlib level 1 with libpng's own choice of row filter for each row, which keeps most of the
  // size saving at a fraction of the default level's time: for textures.
  Adaptive,
  // Every row as its difference from the row above, deflated as runs of repeated bytes only: for
  // large smooth pictures (the world map's heights), where neighbouring rows differ little. This
  // saves 37% of `world-map` of the bench's full landblock grid against Adaptive, and its file is
  // 5% smaller there.
  UpRuns,
};

// The image as a PNG file, packed as `packing` says. Fails with libpng's message, or "Cannot
// allocate memory" when memory runs out.
IoResult<std::vector<uint8_t>> encode_png(const Image& image,
                                          PngPacking packing = PngPacking::Adaptive);

}  // namespace tessary
