// What unpack --convert makes of each resource: pictures, WAV files and raw bytes by the type
// code, a warning and the raw bytes for a texture or sound that cannot be converted, palettes
// read once for the run, and the tally of the last line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/conversion.hpp"
#include "provider.hpp"
#include "tessary/dat/records/texture.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/picture_builders.hpp"

namespace tessary::app {
namespace {

namespace ts = testsupport;
using Bytes = std::vector<uint8_t>;

// Builds a temporary directory holding portal.dat. The image contains palette 0x04000001 with two
// colours and a sound 0x0A000001 of 34 bytes, so the textures under test can look up their
// palette.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "conversion-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it is given the string's writable buffer.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ts::DatWriter w;
    w.add_file(0x04000001, ts::PaletteBuilder{.colours = {0xFF102030, 0xFF405060}}.bytes());
    w.add_file(0x0A000001, sound_);
    ASSERT_TRUE(write_file(dir_ / "portal.dat", w.finish()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Provider open() {
    Hints hints;
    auto r = Provider::open(dir_ / "portal.dat", hints);
    EXPECT_TRUE(r) << r.error().report();
    return std::move(*r);
  }

  std::filesystem::path dir_;
  // Thirty-four bytes meets the 30-byte minimum shown in the short-sound warning, so this sound
  // converts to a WAV of 34 + 14 = 48 bytes.
  const Bytes sound_ = Bytes(34, 0x10);
};

// A single-row P8 texture whose width is the number of indices, each pixel naming a colour in
// palette 0x04000001.
Bytes p8(std::initializer_list<uint8_t> indices) {
  return ts::TextureBuilder{.width = static_cast<uint32_t>(indices.size()),
                            .format = static_cast<uint32_t>(TextureFormat::P8),
                            .data = indices,
                            .palette_id = 0x04000001}
      .bytes();
}

TEST_F(Conversion, EachKindByItsTypeCode) {
  const Provider provider = open();
  std::vector<std::string> warnings;
  ResourceConverter converter(provider,
                              [&](std::string_view line) { warnings.emplace_back(line); });
  // Type codes as the converter receives them; the id plays no part in choosing the kind.
  constexpr uint32_t kTexture = 6, kAudio = 0x0A, kTerrain = 0xFE;
  const Bytes short_sound(10, 1);
  const Bytes bad_texture = ts::TextureBuilder{.format = 99, .data = {0}}.bytes();

  const struct {
    uint32_t id, type;
    Bytes resource;
    ConvertedAs as;
    // The expected RGBA bytes. Index 1 selects 0xFF405060, written as 40 50 60 FF, and index 0
    // selects 0xFF102030, written as 10 20 30 FF.
    Bytes pixels = {};
  } cases[] = {
      {0x06000001, kTexture, p8({1, 0}), ConvertedAs::Png,
       {0x40, 0x50, 0x60, 0xFF, 0x10, 0x20, 0x30, 0xFF}},
      // Both textures use the palette, fetched once for the run.
      {0x06000002, kTexture, p8({0}), ConvertedAs::Png, {0x10, 0x20, 0x30, 0xFF}},
      {0x0A000001, kAudio, sound_, ConvertedAs::Wav},
      {0x0A00FFFF, kTerrain, sound_, ConvertedAs::Raw},
      {0x0E000001, 0x0E, {1, 2, 3}, ConvertedAs::Raw},
      {0x06000003, kTexture, bad_texture, ConvertedAs::Raw},
      {0x0A000002, kAudio, short_sound, ConvertedAs::Raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Converted out = converter.convert(c.id, c.type, c.resource, std::nullopt);
    EXPECT_EQ(out.as, c.as);
    // Each outcome is counted on the converter by hand; the tally below reports only these counts.
    converter.count(out.as);
    if (c.as == ConvertedAs::Raw) {
      EXPECT_EQ(out.bytes, c.resource);
    }
    if (c.as == ConvertedAs::Wav) {
      // The WAV is the resource with 14 more bytes and opens with "RIFF".
      EXPECT_EQ(out.bytes.size(), c.resource.size() + 14);
      EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 4), Bytes({'R', 'I', 'F', 'F'}));
    }
    if (c.as == ConvertedAs::Png) {
      EXPECT_EQ(ts::read_png(out.bytes).pixels, c.pixels);
    }
  }
  // 2 PNG from the two P8 textures, 1 WAV from the 34-byte sound, and 4 raw: terrain, table, the
  // format-99 texture and the short sound.
  EXPECT_EQ(converter.tally(), "2 PNG, 1 WAV, 4 raw");
  // Only the texture and the sound that failed to convert produce warnings; resources whose type
  // has no conversion are written raw without one.
  EXPECT_EQ(warnings,
            std::vector<std::string>(
                {"warning: 06000003: Texture 06000003 has format 99, which is not supported "
                 "(supported: R8G8B8 (20), A8R8G8B8 (21), X8R8G8B8 (22), R5G6B5 (23), A1R5G5B5 "
                 "(25), A4R4G4B4 (26), A8 (28), P8 (41), INDEX16 (101), DXT1 (0x31545844), DXT3 "
                 "(0x33545844), DXT5 (0x35545844), JPEG (500)); written raw",
                 "warning: 0A000002: Sound 0A000002 is too short to extract: 10 bytes, at least 30 "
                 "needed; written raw"}));
}

}  // namespace
}  // namespace tessary::app
