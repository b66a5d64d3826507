#pragma once
// Textures, palettes and pictures for tests, the sample dataset and benchmarks: texture and
// palette resources from their fields, JPEG images made by libjpeg-turbo, and PNG files read back
// into pixels by libpng.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tessary/common/png.hpp"

namespace tessary::testsupport {

struct TextureBuilder {
  uint32_t id = 0x06000001;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t format = 0;
  std::vector<uint8_t> data{};             // the pixel data, or the JPEG image
  std::optional<uint32_t> data_size{};     // the stored length; data.size() by default
  std::optional<uint32_t> palette_id{};    // written after the data when given

  std::vector<uint8_t> bytes() const;
};

struct PaletteBuilder {
  uint32_t id = 0x04000001;
  std::vector<uint32_t> colours{};  // as stored: 0xAARRGGBB, so blue is the first byte
  std::optional<uint32_t> count{};  // the stored count; colours.size() by default

  std::vector<uint8_t> bytes() const;
};

// A baseline JPEG of `rgb` (width * height * 3 bytes) at the given quality.
std::vector<uint8_t> make_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                               int quality = 90);
// The JPEG decoded back, as RGB: what a picture of that JPEG must hold.
Image read_jpeg(std::span<const uint8_t> jpeg);

// The PNG file's pixels in the layout the file declares; an image of size 0 when it does not read.
Image read_png(std::span<const uint8_t> png);

}  // namespace tessary::testsupport
