#pragma once
// The world's terrain heights as one picture: every landblock's 9 x 9 height vertices placed on a
// grid of 256 x 256 landblocks, one pixel per vertex, grey level the height byte. Landblock x is
// id bits 31-24 (west to east), y bits 23-16 (south to north); neighbours share their edge
// vertices, so the picture is 256 * 8 + 1 pixels square, north up. Pixels of landblocks never
// drawn stay transparent.

#include <cstdint>

#include "tessary/common/png.hpp"
#include "tessary/dat/error.hpp"
#include "tessary/dat/records/landblock.hpp"

namespace tessary {

// One landblock's 9 x 9 height vertices as a picture of their own, north up as on the map.
Image landblock_heights(const CellLandblock& terrain);

class WorldMap {
 public:
  static constexpr uint32_t kSide = 256 * 8 + 1;  // 2049

  // An empty, wholly transparent map (some 8 MB).
  static DatResult<WorldMap> create();

  // Draws the terrain of the landblock whose record has id `id`; where it shares edge vertices
  // with a landblock drawn before, its own heights win.
  void draw(uint32_t id, const CellLandblock& terrain);

  const Image& image() const { return image_; }

 private:
  WorldMap() = default;
  Image image_;
};

}  // namespace tessary
