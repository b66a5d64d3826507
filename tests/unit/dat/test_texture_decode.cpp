// Texture and palette decoding: every format against pixels worked out by hand, compared after a
// round trip through PNG; the palette rules; and the damaged headers each refused with its message.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tessary/common/png.hpp"
#include "tessary/dat/records/texture.hpp"
#include "tessary/testsupport/picture_builders.hpp"

namespace tessary {
namespace {

namespace ts = testsupport;
using Bytes = std::vector<uint8_t>;

// Gives the numeric format code that the test texture header stores, taken straight from the
// enum's value.
constexpr uint32_t code(TextureFormat f) {
  return static_cast<uint32_t>(f);
}

// Packs each value little-endian, low byte first, so u16s({0xF800}) yields 00 F8; the 16-bit pixel
// formats and the Index16 indices are laid out this way.
Bytes u16s(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// The picture of a texture as a PNG file shows it: decoded, written and read back.
Image picture(const Bytes& resource, const Palette* palette = nullptr) {
  // Each stage stops at its first failure and returns an empty Image, so the caller's size and
  // pixel checks fail too, while the EXPECT above names the stage and its error.
  auto texture = Texture::unpack(0x06000001, resource);
  EXPECT_TRUE(texture) << texture.error().message();
  if (!texture) return {};
  auto image = decode_texture(*texture, palette);
  EXPECT_TRUE(image) << image.error().message();
  if (!image) return {};
  auto png = encode_png(*image);
  EXPECT_TRUE(png) << png.error().message;
  if (!png) return {};
  // Comparing the pixels read back with those decoded means every case also checks that encode_png
  // keeps each byte.
  Image back = ts::read_png(*png);
  EXPECT_EQ(back.pixels, image->pixels) << "the PNG holds other pixels than were decoded";
  return back;
}

// Colours are given as 0xAARRGGBB: colour 0 is opaque with RGB 10 20 30, and colour 1 has alpha 80
// with RGB 40 50 60. The palette test expects exactly these bytes in RGBA order.
const Palette kPalette = *Palette::unpack(
    0x04000001, ts::PaletteBuilder{.id = 0x04000001, .colours = {0xFF102030, 0x80405060}}.bytes());

// One row of the format table: the raw pixel data and size that go into the header, and the layout
// and bytes the decoded image must have.
struct FormatCase {
  const char* name;
  TextureFormat format;
  uint32_t width, height;
  Bytes data;
  PixelLayout layout;
  Bytes pixels;
};

TEST(TextureDecode, EveryFormatGivesItsPixels) {
  using F = TextureFormat;
  using L = PixelLayout;
  // One 4x4 block of each BC format, with its colour endpoints red and blue (or white and black).
  const Bytes bc1_four = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  // With the same endpoints swapped, the first is not greater than the second, which selects the
  // three-colour mode: index 2 is their midpoint (127, 0, 127) and index 3 is transparent black,
  // as the expected pixels show.
  const Bytes bc1_three = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
  // This BC1 block has both endpoints 0xFFFF and every index 0, so each pixel is opaque white.
  // DXT3 and DXT5 append it as their colour half, which leaves only alpha to vary.
  const Bytes white = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // DXT3's alpha half holds sixteen 4-bit alphas, low nibble first, running 0 to 15 in order.
  // Scaled by 17, they become i * 17 for pixel i.
  Bytes bc2 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  bc2.insert(bc2.end(), white.begin(), white.end());
  // DXT5's alpha half has endpoints 255 and 0, followed by 3-bit indices: 0x88 0xC6 0xFA packs
  // indices 0 to 7 for pixels 0 to 7, and the zero bytes give index 0 to the rest.
  Bytes bc3 = {255, 0, 0x88, 0xC6, 0xFA, 0, 0, 0};
  bc3.insert(bc3.end(), white.begin(), white.end());
  // Row 0 of a block with indices 0 1 2 3, then red (BC1 four colours) or blue (three colours).
  auto bc1_pixels = [](Bytes row0, Bytes rest) {
    // Row 0's four pixels are followed by twelve copies of the other pixel, because the index
    // bytes after 0xE4 are zero. 0xE4 read two bits at a time from the bottom gives indices 0, 1,
    // 2, 3.
    for (int i = 0; i < 12; ++i)
      row0.insert(row0.end(), rest.begin(), rest.end());
    return row0;
  };
  Bytes bc2_pixels, bc3_pixels;
  // These are the eight-value DXT5 alphas between endpoint 255 and 0 that indices 0 to 7 pick.
  // Pixels 8 to 15 use index 0, which gives alpha 255.
  const uint8_t bc3_alpha[8] = {255, 0, 218, 182, 145, 109, 72, 36};
  for (int i = 0; i < 16; ++i) {
    bc2_pixels.insert(bc2_pixels.end(), {255, 255, 255, static_cast<uint8_t>(i * 17)});
    bc3_pixels.insert(bc3_pixels.end(), {255, 255, 255, i < 8 ? bc3_alpha[i] : uint8_t{255}});
  }

  // The 8-bit formats store B, G, R, so data 1 2 3 comes out as 3 2 1, and X8 drops its fourth
  // byte (99). In A4R4G4B4, 0x1234 gives 34, 51, 68 with alpha 17, each nibble times 17. In
  // R5G6B5, 0x8410 gives 132, 130, 132.
  const FormatCase cases[] = {
      {"R8G8B8", F::R8G8B8, 2, 1, {1, 2, 3, 4, 5, 6}, L::Rgb, {3, 2, 1, 6, 5, 4}},
      {"A8R8G8B8", F::A8R8G8B8, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, L::Rgba, {3, 2, 1, 4, 7, 6, 5, 8}},
      {"X8R8G8B8", F::X8R8G8B8, 1, 1, {1, 2, 3, 99}, L::Rgb, {3, 2, 1}},
      {"R5G6B5", F::R5G6B5, 2, 2, u16s({0xF800, 0x07E0, 0x001F, 0x8410}), L::Rgb,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132}},
      {"A1R5G5B5", F::A1R5G5B5, 2, 2, u16s({0xFC00, 0x03E0, 0x801F, 0x4210}), L::Rgba,
       {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 132, 132, 132, 0}},
      {"A4R4G4B4", F::A4R4G4B4, 2, 2, u16s({0xF000, 0x0F00, 0x80F0, 0x1234}), L::Rgba,
       {0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 136, 34, 51, 68, 17}},
      {"A8", F::A8, 3, 1, {0, 128, 255}, L::Rgba,
       {255, 255, 255, 0, 255, 255, 255, 128, 255, 255, 255, 255}},
      {"DXT1 four colours", F::Dxt1, 4, 4, bc1_four, L::Rgba,
       bc1_pixels({255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255},
                  {255, 0, 0, 255})},
      {"DXT1 one-bit alpha", F::Dxt1, 4, 4, bc1_three, L::Rgba,
       bc1_pixels({0, 0, 255, 255, 255, 0, 0, 255, 127, 0, 127, 255, 0, 0, 0, 0}, {0, 0, 255, 255})},
      {"DXT3", F::Dxt3, 4, 4, bc2, L::Rgba, bc2_pixels},
      {"DXT5", F::Dxt5, 4, 4, bc3, L::Rgba, bc3_pixels},
      // A block's pixels beyond the image's edge are dropped.
      {"DXT1 2x1", F::Dxt1, 2, 1, bc1_four, L::Rgba, {255, 0, 0, 255, 0, 0, 255, 255}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE tags any failure with the format's name. The image checked is the one read back
    // from the PNG, not the decoder's own.
    const Image image = picture(ts::TextureBuilder{
        .width = c.width, .height = c.height, .format = code(c.format), .data = c.data}
                                    .bytes());
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.layout, c.layout);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(TextureDecode, PaletteFormatsLookUpTheirColours) {
  // A second palette with other colours shows that decoding uses the palette passed in, whatever
  // palette_id the header names.
  const Palette other = *Palette::unpack(
      0x04000002, ts::PaletteBuilder{.id = 0x04000002, .colours = {0xFFFFFFFF, 0xFF000000}}.bytes());
  // P8 takes one byte per index, and Index16 takes two bytes per index, little-endian.
  const struct {
    TextureFormat format;
    Bytes indices;
  } cases[] = {{TextureFormat::P8, {1, 0}}, {TextureFormat::Index16, u16s({1, 0})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(code(c.format));
    const Bytes resource = ts::TextureBuilder{.width = 2,
                                              .format = code(c.format),
                                              .data = c.indices,
                                              .palette_id = 0x04000001}
                               .bytes();
    const auto texture = Texture::unpack(0x06000001, resource);
    ASSERT_TRUE(texture);
    // The header's palette id is parsed and kept, even though decoding draws its colours from the
    // palette argument.
    EXPECT_EQ(texture->palette_id, 0x04000001u);
    // Index 1 comes first: 0x80405060 as R, G, B, A is 40 50 60 80, followed by colour 0 as 10 20
    // 30 FF.
    EXPECT_EQ(picture(resource, &kPalette).pixels,
              Bytes({0x40, 0x50, 0x60, 0x80, 0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(picture(resource, &other).pixels, Bytes({0, 0, 0, 255, 255, 255, 255, 255}));
  }
}

// Alpha bytes are kept only when some colour has a nonzero alpha. When every alpha is zero, each
// colour becomes opaque 255; when one alpha is 1, the alphas 0 and 1 are kept as they are.
TEST(TextureDecode, APaletteWithoutAnyAlphaIsOpaque) {
  const struct {
    std::vector<uint32_t> colours;
    Bytes alphas;
  } cases[] = {{{0x00102030, 0x00405060}, {255, 255}}, {{0x00102030, 0x01405060}, {0, 1}}};
  for (const auto& c : cases) {
    const auto palette = Palette::unpack(4, ts::PaletteBuilder{.colours = c.colours}.bytes());
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->colours.size(), 2u);
    EXPECT_EQ(palette->colours[0][3], c.alphas[0]);
    EXPECT_EQ(palette->colours[1][3], c.alphas[1]);
    EXPECT_EQ(palette->colours[0][0], 0x10);
  }
}

TEST(TextureDecode, JpegIsDecodedByItsOwnSize) {
  // This is a 16x8 RGB gradient of i * 7 truncated to a byte, so its pixels are not uniform.
  Bytes rgb(16 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<uint8_t>(i * 7);
  const Bytes jpeg = ts::make_jpeg(16, 8, rgb);
  // The header's size and length are not the JPEG's; the image decides.
  const Image image = picture(ts::TextureBuilder{.width = 1,
                                                 .height = 1,
                                                 .format = code(TextureFormat::Jpeg),
                                                 .data = jpeg,
                                                 .data_size = 3}
                                  .bytes());
  // The expected pixels come from the test's own JPEG reader rather than fixed bytes, since JPEG
  // pixels depend on the decoder.
  const Image expected = ts::read_jpeg(jpeg);
  EXPECT_EQ(image.width, 16u);
  EXPECT_EQ(image.height, 8u);
  EXPECT_EQ(image.layout, PixelLayout::Rgb);
  EXPECT_EQ(image.pixels, expected.pixels);
}

// Where a JPEG's frame header keeps its height and width (baseline frame marker FF C0).
void claim_jpeg_size(Bytes& jpeg, uint16_t width, uint16_t height) {
  // The loop finds the first FF C0 marker. After the marker come a 2-byte length and a 1-byte
  // precision, so the big-endian height sits at +5 and +6 and the width at +7 and +8. The i + 9
  // bound keeps i + 8 inside the buffer.
  for (size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8), jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8), jpeg[i + 8] = static_cast<uint8_t>(width);
      return;
    }
  // This is reached only when no baseline frame marker exists, and it fails the calling test.
  ADD_FAILURE() << "no frame header";
}

// Returns the message of the first step that fails, unpack or decode, or "decoded" when both
// succeed, so each case compares a whole string.
std::string error_of(const Bytes& resource, const Palette* palette = nullptr) {
  auto texture = Texture::unpack(0x06000001, resource);
  if (!texture) return texture.error().message();
  auto image = decode_texture(*texture, palette);
  return image ? "decoded" : image.error().message();
}

TEST(TextureDecode, DamagedTexturesAreRefusedNamingTheTexture) {
  using F = TextureFormat;
  const auto texture = [](F format, uint32_t w, uint32_t h, Bytes data) {
    return ts::TextureBuilder{.width = w, .height = h, .format = code(format), .data = data};
  };
  // Eight bytes of data follow the header, but its length field is set to claim 100.
  auto too_long = texture(F::R5G6B5, 2, 2, Bytes(8));
  too_long.data_size = 100;
  // No palette_id is set, so unpack finds the resource ending right after the 2 index bytes.
  const Bytes p8 = texture(F::P8, 2, 1, {0, 5}).bytes();
  auto p8_with_palette = texture(F::P8, 2, 1, {0, 5});
  p8_with_palette.palette_id = 0x04000009;
  // An 8x8 JPEG whose frame header then claims 16000x16000, which is 256,000,000 pixels. That
  // exceeds 512 pixels per byte for any file under 500,000 bytes.
  Bytes bomb = ts::make_jpeg(8, 8, Bytes(8 * 8 * 3, 100));
  claim_jpeg_size(bomb, 16000, 16000);
  const std::string jt = "Texture 06000001 holds a JPEG image";
  // Worked sizes: 2x2 R5G6B5 is 4 pixels * 2 bytes = 8, and 5x5 DXT1 rounds up to 2x2 blocks of 8
  // bytes = 32.
  const struct {
    const char* name;
    Bytes resource;
    std::string message;
  } cases[] = {
      {"header cut", Bytes(10), "Texture 06000001 is 10 bytes long, shorter than its 24-byte header"},
      {"unknown format", texture(F(99), 1, 1, Bytes(4)).bytes(),
       "Texture 06000001 has format 99, which is not supported (supported: R8G8B8 (20), "
       "A8R8G8B8 (21), X8R8G8B8 (22), R5G6B5 (23), A1R5G5B5 (25), A4R4G4B4 (26), A8 (28), P8 (41), "
       "INDEX16 (101), DXT1 (0x31545844), DXT3 (0x33545844), DXT5 (0x35545844), JPEG (500))"},
      {"no width", texture(F::A8, 0, 1, {}).bytes(),
       "Texture 06000001 is 0x1 pixels; width and height must lie from 1 to 16384"},
      {"too high", texture(F::A8, 1, 16385, Bytes(16385)).bytes(),
       "Texture 06000001 is 1x16385 pixels; width and height must lie from 1 to 16384"},
      {"short data", texture(F::R5G6B5, 2, 2, Bytes(6)).bytes(),
       "Texture 06000001 (2x2 R5G6B5) holds 6 bytes of pixel data; 8 are needed"},
      // 16384 * 16384 * 3 bytes: a product beyond 32 bits, still compared whole.
      {"largest size", texture(F::R8G8B8, 16384, 16384, Bytes(12)).bytes(),
       "Texture 06000001 (16384x16384 R8G8B8) holds 12 bytes of pixel data; 805306368 are needed"},
      {"partial blocks", texture(F::Dxt1, 5, 5, Bytes(24)).bytes(),
       "Texture 06000001 (5x5 DXT1) holds 24 bytes of pixel data; 32 are needed"},
      {"length beyond the resource", too_long.bytes(),
       "Texture 06000001 says it holds 100 bytes of pixel data, but only 8 follow its header"},
      {"no palette id", p8,
       "Texture 06000001 ends before its palette id, after 2 bytes of pixel data"},
      {"no palette", p8_with_palette.bytes(),
       "Texture 06000001 needs palette 04000009, which is missing"},
      {"JPEG that is not one", texture(F::Jpeg, 1, 1, {1, 2, 3}).bytes(),
       jt + " that does not decode: Not a JPEG file: starts with 0x01 0x02"},
      {"JPEG bomb", texture(F::Jpeg, 1, 1, bomb).bytes(),
       fmt::format("{} of {} bytes that claims 16000x16000 pixels, more than 512 a byte", jt,
                   bomb.size())},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.resource), c.message) << c.name;
  // With a palette given, index 5 in a two-colour palette is refused. The message names the
  // palette passed in (04000001), not the 04000009 in the header.
  EXPECT_EQ(error_of(p8_with_palette.bytes(), &kPalette),
            "Texture 06000001 uses colour 5 of palette 04000001, which holds 2 colours");
}

// Palette 1000 colours: the 16 bytes are the 8-byte header plus two 4-byte colours, so a count of
// 1000 is refused.
TEST(TextureDecode, DamagedPalettesAreRefused) {
  const struct {
    Bytes resource;
    std::string message;
  } cases[] = {
      {Bytes(5), "Palette 04000001 is 5 bytes long, shorter than its 8-byte header"},
      {ts::PaletteBuilder{.colours = {1, 2}, .count = 1000}.bytes(),
       "Palette 04000001 says it holds 1000 colours, but its 16 bytes hold only 2"},
  };
  for (const auto& c : cases) {
    auto palette = Palette::unpack(0x04000001, c.resource);
    ASSERT_FALSE(palette);
    EXPECT_EQ(palette.error().message(), c.message);
  }
}

TEST(TextureDecode, FormatNames) {
  // Known codes map to the names used in the messages; 24 is not among the supported codes, so it
  // gives nullopt.
  EXPECT_EQ(texture_format_name(101), "INDEX16");
  EXPECT_EQ(texture_format_name(0x35545844), "DXT5");
  EXPECT_EQ(texture_format_name(24), std::nullopt);
}

}  // namespace
}  // namespace tessary
