// The world map's corners: the landblocks at the ends of both axes land on the picture's edges,
// north up, and nothing else is drawn.
#include <gtest/gtest.h>

#include "tessary/tools/world_map.hpp"

namespace tessary {
namespace {

TEST(WorldMap, CornerLandblocksReachThePictureEdges) {
  auto map = WorldMap::create();
  ASSERT_TRUE(map);
  CellLandblock terrain;
  for (size_t i = 0; i < kLandblockVertices; ++i)
    terrain.height[i] = static_cast<uint8_t>(i + 1);
  map->draw(0xFFFFFFFF, terrain);  // x 255, y 255: the north-east corner
  map->draw(0x0000FFFF, terrain);  // x 0, y 0: the south-west corner
  const Image& image = map->image();
  ASSERT_EQ(image.width, 2049u);
  ASSERT_EQ(image.pixels.size(), 2049u * 2049u * 2u);
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels.data() + (size_t{y} * 2049 + x) * 2;
    return std::pair<int, int>(p[0], p[1]);
  };
  const struct {
    uint32_t x, y;
    int grey, alpha;
  } cases[] = {
      {2048, 0, 81, 255},    // north-east: vertex 8, 8 (element 80)
      {2040, 8, 1, 255},     // its vertex 0, 0
      {0, 2048, 1, 255},     // south-west: vertex 0, 0
      {8, 2040, 81, 255},    // its vertex 8, 8
      {0, 0, 0, 0},          // north-west, none drawn
      {2048, 2048, 0, 0},    // south-east, none drawn
      {2039, 8, 0, 0},       // just west of the north-east landblock
  };
  size_t opaque = 0;
  for (size_t i = 1; i < image.pixels.size(); i += 2)
    opaque += image.pixels[i] != 0;
  EXPECT_EQ(opaque, 2 * kLandblockVertices);
  for (const auto& c : cases)
    EXPECT_EQ(at(c.x, c.y), std::make_pair(c.grey, c.alpha)) << c.x << ", " << c.y;
}

}  // namespace
}  // namespace tessary
