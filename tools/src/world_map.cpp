/*
 * Renders terrain heights as grey-alpha images: create allocates a zeroed whole-world image, draw
 * copies one landblock's 9x9 heights into it, and landblock_heights makes a standalone 9x9 image.
 */
#include "tessary/tools/world_map.hpp"

namespace tessary {

DatResult<WorldMap> WorldMap::create() {
  return without_exhaustion([]() -> DatResult<WorldMap> {
    WorldMap map;
    map.image_ = Image{kSide, kSide, PixelLayout::GreyAlpha, {}};
    map.image_.pixels.resize(size_t{kSide} * kSide * 2);
    return map;
  });
}

Image landblock_heights(const CellLandblock& terrain) {
  Image image{9, 9, PixelLayout::GreyAlpha, std::vector<uint8_t>(9 * 9 * 2)};
  for (uint32_t c = 0; c < 9; ++c)
    for (uint32_t r = 0; r < 9; ++r) {
      // Height samples are indexed column by column, and r is flipped so that sample row 0 lands
      // on the image's bottom row.
      uint8_t* pixel = image.pixels.data() + ((8 - r) * 9 + c) * 2;
      pixel[0] = terrain.height[c * 9 + r];
      pixel[1] = 255;
    }
  return image;
}

void WorldMap::draw(uint32_t id, const CellLandblock& terrain) {
  const uint32_t x = id >> 24;
  const uint32_t y = id >> 16 & 0xFF;
  for (uint32_t c = 0; c < 9; ++c)
    for (uint32_t r = 0; r < 9; ++r) {
      const size_t column = x * 8 + c;
      // Blocks step 8 pixels but span 9, so each shares its edge with the next one and a later
      // draw overwrites it.
      const size_t row = (255 - y) * 8 + (8 - r);
      uint8_t* pixel = image_.pixels.data() + (row * kSide + column) * 2;
      pixel[0] = terrain.height[c * 9 + r];
      pixel[1] = 255;
    }
}

}  // namespace tessary
