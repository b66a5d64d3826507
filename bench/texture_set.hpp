#pragma once
// The textures of textures.dat (make-bench-data): every texture format the tool decodes, each in
// its own id range, so that a run of `unpack --convert --range` times one format.

#include <cstdint>
#include <string>
#include <vector>

#include "tessary/testsupport/dat_writer.hpp"

namespace tessary::bench {

// The textures of one format: ids first..last (the range holds no other resource), their count
// and their pixels (width x height summed; JPEG by its image's own size).
struct TextureRange {
  std::string format;  // "R5G6B5", "DXT1", ...
  uint32_t first = 0, last = 0;
  uint32_t count = 0;
  uint64_t pixels = 0;
};

// Adds `per_format` textures of every format, 16 to 512 pixels a side, and the palettes of the
// palette formats (ids 0x04xxxxxx) to `w`, and says what went where. Deterministic.
std::vector<TextureRange> add_texture_set(testsupport::DatWriter& w, uint32_t per_format);

}  // namespace tessary::bench
