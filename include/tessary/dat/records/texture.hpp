#pragma once
// Texture resources (type Texture, id prefix 0x06): a 24-byte header, then the pixel data, rows
// top to bottom, each left to right. Format 500 is a JPEG image, which runs from the end of the
// header to the end of the resource whatever the header's data size says. The two palette
// formats (41 and 101) end with the id of their palette, right after the pixel data.
//
// Palette resources (id prefix 0x04): id, colour count, then that many colours of four bytes
// each, blue, green, red, alpha.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tessary/common/png.hpp"
#include "tessary/common/record.hpp"
#include "tessary/dat/error.hpp"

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

// The format codes a texture can be decoded from: Direct3D's numbers, plus INDEX16 and JPEG. The
// BC codes are the four bytes "DXT1", "DXT3" and "DXT5" read as a little-endian number.
enum class TextureFormat : uint32_t {
  R8G8B8 = 20,     // blue, green, red
  A8R8G8B8 = 21,   // blue, green, red, alpha
  X8R8G8B8 = 22,   // blue, green, red, unused
  R5G6B5 = 23,     // u16
  A1R5G5B5 = 25,   // u16, alpha bit 15 set = opaque
  A4R4G4B4 = 26,   // u16
  A8 = 28,         // alpha over white
  P8 = 41,         // u8 palette index
  Index16 = 101,   // u16 palette index
  Dxt1 = 0x31545844,
  Dxt3 = 0x33545844,
  Dxt5 = 0x35545844,
  Jpeg = TextureHeader::kJpegFormat,
};

// "R5G6B5", "DXT1", ...; none for a code outside TextureFormat.
std::optional<std::string_view> texture_format_name(uint32_t code);

// Width and height of a texture lie from 1 to this.
inline constexpr uint32_t kMaxTextureSide = 16384;

// A texture's header checked against its bytes: a known format, a size within kMaxTextureSide,
// and pixel data holding at least what the format needs at that size. Errors name the texture by
// the id it was fetched under.
struct Texture {
  uint32_t id = 0;
  uint32_t width = 0;  // the header's; for JPEG the image's own size decides
  uint32_t height = 0;
  TextureFormat format = TextureFormat::R8G8B8;
  std::span<const uint8_t> data;       // the pixel data, or the JPEG image
  std::optional<uint32_t> palette_id;  // for P8 and INDEX16

  static DatResult<Texture> unpack(uint32_t id, std::span<const uint8_t> resource);
};

struct Palette {
  uint32_t id = 0;
  // Red, green, blue, alpha. When every stored alpha is 0 the palette is taken as opaque: some
  // writers leave the byte empty, and a wholly transparent picture is never what is meant.
  std::vector<std::array<uint8_t, 4>> colours;

  static DatResult<Palette> unpack(uint32_t id, std::span<const uint8_t> resource);
};

// The texture's pixels: RGBA where the format carries alpha or a palette, RGB otherwise. The
// palette formats need `palette` (their own or another of the caller's choosing); without one
// they fail naming the palette id the texture asks for. Memory is bounded by the resource: the
// pixel data must hold every pixel, and a JPEG image may claim at most kJpegPixelsPerByte
// pixels per byte of its own.
DatResult<Image> decode_texture(const Texture& texture, const Palette* palette);

// Far above what real JPEG images reach (a few dozen pixels a byte), far below the thousands a
// hostile header could claim from a few bytes.
inline constexpr uint64_t kJpegPixelsPerByte = 512;

}  // namespace tessary
