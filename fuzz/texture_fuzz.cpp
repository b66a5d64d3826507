// A texture resource decoded into pixels and written as PNG, and the same bytes read as a palette.
// Palette textures take their colours from a fixed palette of 200, so indices run both within and
// beyond it.
#include <array>
#include <vector>

#include "fuzz_input.hpp"
#include "tessary/common/png.hpp"
#include "tessary/dat/records/texture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  static const Palette kPalette{0x04000001, std::vector<std::array<uint8_t, 4>>(200)};
  const std::span<const uint8_t> bytes(data, size);
  if (auto palette = Palette::unpack(0x04000002, bytes); !palette) fuzz::describe(palette.error());
  auto texture = Texture::unpack(0x06000001, bytes);
  if (!texture) {
    fuzz::describe(texture.error());
    return 0;
  }
  auto image = decode_texture(*texture, size % 2 == 0 ? &kPalette : nullptr);
  if (!image) {
    fuzz::describe(image.error());
    return 0;
  }
  // PNG writing costs far more a pixel than decoding; large pictures are decoded only.
  if (image->pixels.size() <= (1u << 16)) (void)encode_png(*image);
  return 0;
}
