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

// The image as a PNG file: zlib level 1 with libpng's own choice of row filters, which keeps
// most of the size saving at a fraction of the default level's time. Fails with libpng's
// message, or "Cannot allocate memory" when memory runs out.
IoResult<std::vector<uint8_t>> encode_png(const Image& image);

}  // namespace tessary
