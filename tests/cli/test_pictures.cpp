// extract --png and world-map: pictures of textures of several formats and palettes, the failures
// that name the texture, and the terrain of a few landblocks drawn into one map. Written PNG
// files are shown by their pixels (read back with libpng), a small picture whole, the world map
// at the vertices its landblocks share and where none was drawn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "harness.hpp"
#include "tessary/dat/records/texture.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/picture_builders.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::cli_test {
namespace {

namespace ts = testsupport;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t code(TextureFormat f) {
  return static_cast<uint32_t>(f);
}

// Heights: landblock 1020 its element number (0 to 80), 1021 90 more, 1120 175 more; 3030 is cut
// short.
CellLandblock terrain(uint32_t id, uint8_t base) {
  CellLandblock lb{.id = id};
  for (size_t i = 0; i < kLandblockVertices; ++i)
    lb.height[i] = static_cast<uint8_t>(base + i);
  return lb;
}

// In ascending id order, as an archive's index keeps them.
void add_landblocks(auto&& add) {
  add(0x10200100, Bytes(40, 0x63));
  add(0x1020FFFE, ts::LandblockInfoBuilder{.id = 0x1020FFFE}.bytes());
  add(0x1020FFFF, ts::cell_landblock_bytes(terrain(0x1020FFFF, 0)));
  add(0x1021FFFF, ts::cell_landblock_bytes(terrain(0x1021FFFF, 90)));
  add(0x1120FFFF, ts::cell_landblock_bytes(terrain(0x1120FFFF, 175)));
  Bytes cut = ts::cell_landblock_bytes(terrain(0x3030FFFF, 0));
  cut.resize(100);
  add(0x3030FFFF, cut);
}

// Each of two namespaces holds a palette texture and its own palette of the same id, so each
// picture shows whether its colours came from its own namespace; a sound by its type code, and a
// cell record whose id shares the sound's top byte.
Bytes namespaces_tsy() {
  constexpr uint32_t kTexture = 6, kPalette = 4, kSound = 0x0A, kTerrain = 0xFE;
  const Bytes texture = ts::TextureBuilder{.id = 0x06000101, .width = 2,
                                           .format = code(TextureFormat::P8), .data = {0, 1},
                                           .palette_id = 0x04000100}
                            .bytes();
  const auto palette = [](uint32_t first, uint32_t second) {
    return ts::PaletteBuilder{.id = 0x04000100, .colours = {first, second}}.bytes();
  };
  ts::TsyBuilder b;
  b.add("eor/cell", 0x0A00FFFF, ts::cell_landblock_bytes(terrain(0x0A00FFFF, 0)), 0, {}, kTerrain);
  b.add("eor/portal", 0x04000100, palette(0xFF112233, 0xFF445566), 0, {}, kPalette);
  b.add("eor/portal", 0x06000101, texture, 0, {}, kTexture);
  b.add("eor/portal", 0x0A000001, Bytes(34, 0x10), 0, {}, kSound);
  b.add("mod/pictures", 0x04000100, palette(0xFFAA0000, 0xFF00BB00), 0, {}, kPalette);
  b.add("mod/pictures", 0x06000101, texture, 0, {}, kTexture);
  return b.build();
}

class Fixture : public FixtureDir {
 public:
  Fixture() {
    ts::DatWriter portal(1024, 1);
    const auto texture = [&](uint32_t id, ts::TextureBuilder t) {
      t.id = id;
      portal.add_file(id, t.bytes());
    };
    texture(0x06000100, {.width = 2, .height = 2, .format = code(TextureFormat::R5G6B5),
                         .data = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}});
    texture(0x06000101, {.width = 3, .format = code(TextureFormat::P8), .data = {0, 1, 0},
                         .palette_id = 0x04000100});
    texture(0x06000102, {.width = 1, .format = code(TextureFormat::P8), .data = {0},
                         .palette_id = 0x04000999});
    texture(0x06000103, {.width = 1, .format = 99, .data = {0}});
    texture(0x06000104, {.width = 4, .height = 4, .format = code(TextureFormat::Dxt1),
                         .data = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00}});
    texture(0x06000105, {.width = 4, .height = 4, .format = code(TextureFormat::A8),
                         .data = Bytes(10)});
    Bytes grey(4 * 2 * 3, 0x80);
    texture(0x06000106, {.format = code(TextureFormat::Jpeg), .data = ts::make_jpeg(4, 2, grey)});
    portal.add_file(0x04000100,
                    ts::PaletteBuilder{.id = 0x04000100, .colours = {0xFF112233, 0x80445566}}.bytes());
    // Every alpha byte empty: taken as opaque.
    portal.add_file(0x04000101,
                    ts::PaletteBuilder{.id = 0x04000101, .colours = {0x00AABBCC, 0x00DDEEFF}}.bytes());
    portal.add_file(0x0A000001, Bytes(34, 0x10));
    add("portal.dat", portal.finish());

    ts::DatWriter cell(256, 2);
    add_landblocks([&](uint32_t id, const Bytes& bytes) { cell.add_file(id, bytes); });
    add("cell.dat", cell.finish());

    ts::TsyBuilder archive;
    add_landblocks([&](uint32_t id, const Bytes& bytes) { archive.add("eor/cell", id, bytes); });
    add("cell.tsy", archive.build());

    add("namespaces.tsy", namespaces_tsy());
  }

 protected:
  std::string show(std::string_view bytes) const override {
    const Image image = ts::read_png({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (image.width == 0) return FixtureDir::show(bytes);
    std::string out = fmt::format("PNG {}x{}, {} bytes a pixel\n", image.width, image.height,
                                  image.bytes_per_pixel());
    const auto pixel = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = image.pixels.data() + (size_t{y} * image.width + x) * image.bytes_per_pixel();
      std::string text;
      for (size_t i = 0; i < image.bytes_per_pixel(); ++i)
        text += fmt::format("{}{:02X}", i == 0 ? "" : ".", p[i]);
      return text;
    };
    if (image.width * image.height <= 64) {
      for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x)
          out += (x == 0 ? "" : " ") + pixel(x, y);
        out += "\n";
      }
      return out;
    }
    // The world map where landblocks 1020, 1021 (north of it) and 1120 (east) meet, and corners
    // where none was drawn.
    const struct {
      uint32_t x, y;
      const char* what;
    } probes[] = {
        {128, 1792, "1020 vertex 0, 0"},
        {130, 1790, "1020 vertex 2, 2"},
        {132, 1784, "1020/1021 edge: 1021 vertex 4, 0"},
        {136, 1788, "1020/1120 edge: 1120 vertex 0, 4"},
        {136, 1784, "corner of all three: 1120 vertex 0, 8"},
        {132, 1776, "1021 vertex 4, 8"},
        {144, 1792, "1120 vertex 8, 0"},
        {0, 0, "north-west corner, none drawn"},
        {2048, 2048, "south-east corner, none drawn"},
        {384, 1536, "3030, which does not decode"},
    };
    for (const auto& p : probes)
      out += fmt::format("({}, {}) {}: {}\n", p.x, p.y, p.what, pixel(p.x, p.y));
    return out;
  }
};

const GoldenTable kCases{
    {"picture_rgb", {"extract", "portal.dat", "0x06000100", "--png"}},
    {"picture_palette_own", {"extract", "portal.dat", "0x06000101", "--png", "-o", "own.png"}},
    {"picture_palette_swap",
     {"extract", "portal.dat", "0x06000101", "--png", "--palette", "0x04000101"}},
    {"picture_palette_missing", {"extract", "portal.dat", "0x06000102", "--png"}},
    {"picture_palette_override_missing",
     {"extract", "portal.dat", "0x06000101", "--png", "--palette", "0x04000555"}},
    {"picture_unknown_format", {"extract", "portal.dat", "0x06000103", "--png"}},
    {"picture_dxt1", {"extract", "portal.dat", "0x06000104", "--png"}},
    {"picture_short_data", {"extract", "portal.dat", "0x06000105", "--png"}},
    {"picture_jpeg", {"extract", "portal.dat", "0x06000106", "--png"}},
    {"picture_not_a_texture", {"extract", "portal.dat", "0x0A000001", "--png"}},
    {"picture_palette_needs_png", {"extract", "portal.dat", "0x06000101", "--palette", "0x04000101"}},
    {"world_map_dat", {"world-map", "cell.dat"}},
    {"world_map_tsy", {"world-map", "cell.tsy", "-o", "map.png"}},
    {"world_map_other_namespace", {"world-map", "cell.tsy", "--namespace", "eor/portal"}},
    {"world_map_no_landblocks", {"world-map", "portal.dat"}},
};

TEST(Pictures, GoldenCases) {
  run_golden_cases<Fixture>(kCases);
}

// unpack --convert: every texture a picture, every sound a WAV file, the rest as stored; those that
// cannot be converted written raw after a warning.
const GoldenTable kUnpackConvert{
    {"unpack_convert_portal", {"unpack", "portal.dat", "out", "--convert"}},
    {"unpack_convert_archive_namespaces", {"unpack", "namespaces.tsy", "out", "--convert"}},
    {"unpack_convert_selection",
     {"unpack", "namespaces.tsy", "out", "--convert", "--namespace", "mod/pictures", "--type",
      "texture"}},
};

TEST(Pictures, UnpackConvert) {
  run_golden_cases<Fixture>(kUnpackConvert);
}

}  // namespace
}  // namespace tessary::cli_test
