// `landblock` on a small cell DAT: terrain alone, with objects and buildings, id normalisation and
// failures before and after the printed grid.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::cell_landblock_bytes;
using testsupport::DatWriter;
using testsupport::LandblockInfoBuilder;
using testsupport::portal_with_stabs;

// Every frame built here has the orientation {1, 0, 0, 0}, so the objects and buildings below
// differ only in where they stand.
Frame frame_at(float x, float y, float z) {
  return {.origin = {x, y, z}, .orientation = {1, 0, 0, 0}};
}

// Element x * 9 + y is column x, row y: 8 is the top-left cell, 0 the bottom-left, 80 the
// top-right.
CellLandblock terrain(uint32_t id) {
  // has_objects is set on every terrain record, including 0x1234FFFF, which has no 0xFFFE record
  // beside it. The four marked heights all differ, so a printed grid shows which way up it is.
  // Element 40 is column 4, row 4, the centre of the 9 by 9 grid, and 255 is the largest height a
  // byte holds.
  CellLandblock lb{.id = id, .has_objects = 1};
  lb.height[0] = 1;
  lb.height[8] = 255;
  lb.height[80] = 2;
  lb.height[4 * 9 + 4] = 44;
  return lb;
}

// One cell.dat serves every case; it holds nothing for landblock 0xA9B8, which landblock_missing
// asks for.
class Fixture : public FixtureDir {
 public:
  Fixture() {
    DatWriter w(256, 2);
    w.add_file(0x1234FFFF, cell_landblock_bytes(terrain(0x1234FFFF)));

    w.add_file(0xA9B4FFFF, cell_landblock_bytes(terrain(0xA9B4FFFF)));
    const BuildInfo cottage{.model_id = 0x01001234,
                            .frame = frame_at(84, -0.5f, 0),
                            .num_leaves = 3,
                            .portals = {portal_with_stabs(3), portal_with_stabs(2)}};
    // The tower's coordinates are a tiny value, a huge one and negative zero, each of which a
    // float printer can render differently.
    const BuildInfo tower{.model_id = 0x01002F00,
                          .frame = frame_at(1e-5f, 1.5e16f, -0.0f),
                          .num_leaves = 0,
                          .portals = {portal_with_stabs(1)}};
    // Two restrictions share the key 0xA9B40100 with values 7 and 8, so the output records how a
    // repeated key is shown.
    w.add_file(0xA9B4FFFE, LandblockInfoBuilder{.id = 0xA9B4FFFE,
                                                .objects = {{.id = 1, .frame = frame_at(1, 2, 3)}},
                                                .pack_mask = 1,
                                                .buildings = {cottage, tower},
                                                .restrictions = {{0xA9B40100, 7}, {0xA9B40100, 8}}}
                               .bytes());

    w.add_file(0xA9B5FFFF, cell_landblock_bytes(terrain(0xA9B5FFFF)));
    // Floats whose shortest 32-bit form is far shorter than their 64-bit one.
    w.add_file(0xA9B5FFFE,
               LandblockInfoBuilder{.id = 0xA9B5FFFE,
                                    .objects = {{.id = 1, .frame = frame_at(0.1f, 2, 3)},
                                                {.id = 2, .frame = frame_at(3.4028235e38f, 1e-45f,
                                                                            16777217.0f)}}}
                   .bytes());

    // The static-object record ends inside the second object's origin.
    w.add_file(0xA9B6FFFF, cell_landblock_bytes(terrain(0xA9B6FFFF)));
    std::vector<uint8_t> cut =
        LandblockInfoBuilder{.id = 0xA9B6FFFE,
                             .objects = {{.id = 1, .frame = frame_at(1, 2, 3)},
                                         {.id = 2, .frame = frame_at(4, 5, 6)}}}
            .bytes();
    // A frame is three origin floats and four orientation floats, 28 bytes, so with a 4-byte id
    // each object takes 32. The sum reads as 12 bytes ahead of the objects, the first object
    // whole, the second's id and 6 of its 12 origin bytes.
    cut.resize(12 + 32 + 4 + 6);
    w.add_file(0xA9B6FFFE, cut);

    std::vector<uint8_t> short_terrain = cell_landblock_bytes(terrain(0xA9B7FFFF));
    // One byte short of a full terrain record: landblock A9B7 exists but its terrain cannot
    // decode.
    short_terrain.pop_back();
    w.add_file(0xA9B7FFFF, short_terrain);
    add("cell.dat", w.finish());
  }
};

// The ids exercise normalisation: 0x12340000 and 0xA9B60000 carry 0000 where the terrain id has
// FFFF, A9B5FFFF comes without 0x, and 0xA9B4FFFE names the object record where terrain is
// expected.
const GoldenTable kCases{
    {"landblock_terrain_only", {"landblock", "cell.dat", "0x12340000"}},
    {"landblock_buildings", {"landblock", "cell.dat", "0xA9B4FFFF"}},
    {"landblock_no_buildings", {"landblock", "cell.dat", "A9B5FFFF", "--namespace", "eor/cell"}},
    {"landblock_info_undecodable", {"landblock", "cell.dat", "0xA9B60000"}},
    {"landblock_terrain_short", {"landblock", "cell.dat", "0xA9B70000"}},
    {"landblock_missing", {"landblock", "cell.dat", "0xA9B80000"}},
    {"landblock_info_id_as_terrain", {"landblock", "cell.dat", "0xA9B4FFFE"}},
};

TEST(LandblockCommand, Goldens) {
  run_golden_cases<Fixture>(kCases);
}

// The same landblocks as JSON: the whole static-object record, or null; no part of a document
// when the record does not decode.
const GoldenTable kJson{
    {"landblock_terrain_only_json", {"landblock", "cell.dat", "0x12340000", "--json"}},
    {"landblock_buildings_json", {"landblock", "cell.dat", "0xA9B4FFFF", "--json"}},
    {"landblock_no_buildings_json", {"landblock", "cell.dat", "A9B5FFFF", "--json"}},
    {"landblock_info_undecodable_json", {"landblock", "cell.dat", "0xA9B60000", "--json"}},
    {"landblock_missing_json", {"landblock", "cell.dat", "0xA9B80000", "--json"}},
};

TEST(LandblockCommand, Json) {
  run_golden_cases<Fixture>(kJson);
}

// Builds the fixture once and runs both ids in the same directory, comparing the two runs directly
// rather than against a transcript: 0xA9B40000 must give the output and errors of 0xA9B4FFFF.
TEST(LandblockCommand, BareLandblockNumberNamesTheTerrainRecord) {
  const Fixture fixture;
  const fs::path& dir = fixture.dir().path();
  const RunResult bare = run_tool({"landblock", "cell.dat", "0xA9B40000"}, dir);
  const RunResult full = run_tool({"landblock", "cell.dat", "0xA9B4FFFF"}, dir);
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out, full.out);
  EXPECT_EQ(bare.err, full.err);
}

}  // namespace
}  // namespace tessary::cli_test
