#pragma once
// Texture resources (type Texture, id prefix 0x06): a 24-byte header, then the pixel data. Format
// 500 is a JPEG image, which runs from the end of the header to the end of the resource whatever
// the header's data size says.

#include <cstdint>
#include <optional>
#include <span>

#include "tessary/common/record.hpp"

namespace tessary {

struct TextureHeader {
  static constexpr const char* kName = "TextureHeader";
  static constexpr size_t kSize = 24;
  static constexpr uint32_t kJpegFormat = 500;

  uint32_t id = 0;
  uint32_t unused = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t data_size = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& h, Field&& field) {
    field("id", h.id);
    field("unused", h.unused);
    field("width", h.width);
    field("height", h.height);
    field("format", h.format);
    field("data_size", h.data_size);
  }
};

// Where the format code lies, and the resource bytes that hold it and all before it.
inline constexpr size_t kTextureFormatAt = field_offset<TextureHeader>("format");
inline constexpr size_t kTextureFormatEnd = kTextureFormatAt + 4;

// The format code of a texture resource; none when the resource is shorter than
// kTextureFormatEnd.
std::optional<uint32_t> texture_format(std::span<const uint8_t> resource);

// The JPEG image of a format-500 texture: every byte after the header; none when the resource is
// shorter than the header.
std::optional<std::span<const uint8_t>> jpeg_image(std::span<const uint8_t> resource);

}  // namespace tessary
