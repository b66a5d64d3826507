/*
 * Fills a DatWriter with textures of every format in kFormats, in that order, plus palettes for
 * the two palette formats. For each texture, add_texture_set takes the texture's size from one
 * shared Painter (seed 17), has the Painter draw an RGBA picture, converts it with encode into the
 * format's pixel layout (squish for the DXT formats, make_jpeg for JPEG) and stores it through
 * TextureBuilder. Sizes and pixels come from that one random stream in a fixed order, so the same
 * inputs always give the same bytes. Reordering kFormats or changing how many numbers paint draws
 * changes every texture after that point.
 */
#include "texture_set.hpp"

#include <squish.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <span>

#include "tessary/dat/records/texture.hpp"
#include "tessary/testsupport/picture_builders.hpp"

namespace tessary::bench {

namespace {

using testsupport::PaletteBuilder;
using testsupport::TextureBuilder;
using Bytes = std::vector<uint8_t>;

// Texture i of an indexed format uses palette first_palette + i % 8, so the 8 palettes are shared
// in rotation.
constexpr uint32_t kPalettes = 8;  // per palette format, shared by its textures in turn
// 4096 is 64 x 64, one colour for each 12-bit value index16() can return.
constexpr uint32_t kIndex16Colours = 4096;

uint8_t clamp8(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A picture-like RGBA image: a two-colour gradient along a random direction, a wave across each
// axis and a little noise, so every format's encoder and PNG's filters see something like a
// texture rather than flat or random bytes. Alpha falls off from a random centre.
class Painter {
 public:
  explicit Painter(uint64_t seed) : rng_(seed) {}

  Bytes paint(uint32_t w, uint32_t h) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::array<double, 3> from{}, to{};
    for (size_t c = 0; c < 3; ++c)
      from[c] = unit(rng_) * 255, to[c] = unit(rng_) * 255;
    const double angle = unit(rng_) * 2 * M_PI, dx = std::cos(angle), dy = std::sin(angle);
    const std::vector<int> wave_x = wave(w), wave_y = wave(h);
    // Radius is 0.3 to 1.3 times w + h. Alpha is 255 * (1.2 - d), so it is fully opaque for d <=
    // 0.2 and zero for d >= 1.2.
    const double cx = unit(rng_) * w, cy = unit(rng_) * h, radius = (w + h) * (0.3 + unit(rng_));
    Bytes out(size_t{w} * h * 4);
    uint8_t* p = out.data();
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x, p += 4) {
        // The offset from the image centre, projected on the direction, is at most (w + h) / 2 in
        // size. Dividing by w + h keeps t within [0, 1] before the clamp.
        const double t =
            std::clamp(0.5 + ((x - w / 2.0) * dx + (y - h / 2.0) * dy) / (w + h), 0.0, 1.0);
        // One draw per pixel; 4 bits per channel, minus 8, give noise in -8..7.
        const uint64_t r = rng_();
        for (size_t c = 0; c < 3; ++c)
          p[c] = clamp8(static_cast<int>(from[c] + (to[c] - from[c]) * t) + wave_x[x] + wave_y[y] +
                        static_cast<int>(r >> (8 * c) & 15) - 8);
        const double d = std::hypot(x - cx, y - cy) / radius;
        p[3] = clamp8(static_cast<int>(255 * (1.2 - d)));
      }
    return out;
  }

  uint64_t next() { return rng_(); }

 private:
  // Periods and phase fall in [1, 6) and amplitude in [6, 36). For example, n = 16 with periods 2
  // gives two sine cycles across the row.
  std::vector<int> wave(uint32_t n) {
    std::uniform_real_distribution<double> d(1, 6);
    const double periods = d(rng_), amplitude = d(rng_) * 6, phase = d(rng_);
    std::vector<int> out(n);
    for (uint32_t i = 0; i < n; ++i)
      out[i] = static_cast<int>(amplitude * std::sin(phase + 2 * M_PI * periods * i / n));
    return out;
  }

  std::mt19937_64 rng_;
};

unsigned luma(const uint8_t* p) {
  // The weights add to 4, so white gives (255 + 510 + 255) / 4 = 255, which still fits a byte.
  return (p[0] + 2u * p[1] + p[2]) / 4;
}

// The INDEX16 palettes' colour for an index: red from its high six bits, green from its low six.
unsigned index16(const uint8_t* p) {
  // For example, R 200 and G 100 give 50 << 6 | 25 = 3225. Palette colour 3225 is R 200, G 100, so
  // only the low two bits of each channel are lost.
  return (p[0] >> 2u) << 6 | p[1] >> 2u;
}

// Little-endian: low byte first.
void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The pixel data of `rgba` in `format`, as the client stores it.
Bytes encode(TextureFormat format, uint32_t w, uint32_t h, const Bytes& rgba) {
  using F = TextureFormat;
  Bytes out;
  // Calls put on each pixel's four RGBA bytes in row order.
  const auto each = [&](auto put) {
    for (size_t i = 0; i < rgba.size(); i += 4)
      put(&rgba[i]);
  };
  // The buffer is sized by squish before compressing. kColourRangeFit selects squish's range-fit
  // colour compressor.
  const auto blocks = [&](int flag) {
    out.resize(static_cast<size_t>(squish::GetStorageRequirements(int(w), int(h), flag)));
    squish::CompressImage(rgba.data(), int(w), int(h), out.data(), flag | squish::kColourRangeFit);
  };
  switch (format) {
    case F::R8G8B8:
      // Bytes are stored blue first, as B, G, R.
      each([&](const uint8_t* p) { out.insert(out.end(), {p[2], p[1], p[0]}); });
      break;
    case F::A8R8G8B8:
      each([&](const uint8_t* p) { out.insert(out.end(), {p[2], p[1], p[0], p[3]}); });
      break;
    case F::X8R8G8B8:
      // The unused X byte is written as 0.
      each([&](const uint8_t* p) { out.insert(out.end(), {p[2], p[1], p[0], 0}); });
      break;
    case F::R5G6B5:
      each([&](const uint8_t* p) {
        // For example, (255, 128, 0) gives 31 << 11 | 32 << 5 | 0 = 0xFC00.
        put16(out, (p[0] >> 3u) << 11 | (p[1] >> 2u) << 5 | p[2] >> 3u);
      });
      break;
    case F::A1R5G5B5:
      each([&](const uint8_t* p) {
        // The single alpha bit is set when alpha is 128 or more.
        put16(out, (p[3] >= 128u) << 15 | (p[0] >> 3u) << 10 | (p[1] >> 3u) << 5 | p[2] >> 3u);
      });
      break;
    case F::A4R4G4B4:
      each([&](const uint8_t* p) {
        put16(out, (p[3] >> 4u) << 12 | (p[0] >> 4u) << 8 | (p[1] >> 4u) << 4 | p[2] >> 4u);
      });
      break;
    case F::A8:
      each([&](const uint8_t* p) { out.push_back(static_cast<uint8_t>(luma(p))); });
      break;
    case F::P8:
      // For P8 the grey level is the palette index, so texture and palette agree only through this
      // ramp.
      each([&](const uint8_t* p) { out.push_back(static_cast<uint8_t>(luma(p))); });
      break;
    case F::Index16:
      each([&](const uint8_t* p) { put16(out, index16(p)); });
      break;
    case F::Dxt1:
      blocks(squish::kDxt1);
      break;
    case F::Dxt3:
      blocks(squish::kDxt3);
      break;
    case F::Dxt5:
      blocks(squish::kDxt5);
      break;
    case F::Jpeg: {
      Bytes rgb;
      rgb.reserve(size_t{w} * h * 3);
      // Alpha is dropped; make_jpeg gets three bytes per pixel.
      each([&](const uint8_t* p) { rgb.insert(rgb.end(), p, p + 3); });
      out = testsupport::make_jpeg(w, h, rgb, 85);
      break;
    }
  }
  return out;
}

// Palette k of a format: P8's a ramp from dark to a tint, INDEX16's the red-green plane of
// index16() under a blue tint; all opaque.
Bytes palette(TextureFormat format, uint32_t id, uint32_t k) {
  std::vector<uint32_t> colours;
  // Tints run from 40 for k = 0 to 215 for k = 7.
  const uint32_t tint = 40 + 25 * k;
  if (format == TextureFormat::P8) {
    for (uint32_t i = 0; i < 256; ++i)
      colours.push_back(0xFF000000 | i << 16 | (i * tint / 255) << 8 | (255 - i) * tint / 255);
  } else {
    for (uint32_t i = 0; i < kIndex16Colours; ++i)
      colours.push_back(0xFF000000 | (i >> 6) * 4 << 16 | (i & 63) * 4 << 8 | tint);
  }
  return PaletteBuilder{.id = id, .colours = colours}.bytes();
}

// Sides 16 to 512: many small textures, fewer large ones, as in a client's files.
uint32_t side(uint64_t r) {
  // There are 22 slots: four of 16, five of 32, five of 64, four of 128, three of 256 and one of
  // 512.
  constexpr std::array<uint32_t, 22> kSides = {16, 16, 16, 16,  32,  32,  32,  32,  32,  64,  64,
                                               64, 64, 64, 128, 128, 128, 128, 256, 256, 256, 512};
  return kSides[r % kSides.size()];
}

constexpr TextureFormat kFormats[] = {
    TextureFormat::R8G8B8, TextureFormat::A8R8G8B8, TextureFormat::X8R8G8B8,
    TextureFormat::R5G6B5, TextureFormat::A1R5G5B5, TextureFormat::A4R4G4B4,
    TextureFormat::A8,     TextureFormat::P8,       TextureFormat::Index16,
    TextureFormat::Dxt1,   TextureFormat::Dxt3,     TextureFormat::Dxt5,
    TextureFormat::Jpeg};

}  // namespace

std::vector<TextureRange> add_texture_set(testsupport::DatWriter& w, uint32_t per_format) {
  Painter painter(17);
  std::vector<TextureRange> ranges;
  uint32_t next_palette = 0x04000001;
  for (size_t f = 0; f < std::size(kFormats); ++f) {
    const TextureFormat format = kFormats[f];
    const auto code = static_cast<uint32_t>(format);
    const bool indexed = format == TextureFormat::P8 || format == TextureFormat::Index16;
    const uint32_t first_palette = next_palette;
    if (indexed)
      for (uint32_t k = 0; k < kPalettes; ++k, ++next_palette)
        w.add_file(next_palette, palette(format, next_palette, k));
    // Format f takes id prefix 0x06 with f + 1 in bits 16 to 23. Ids stay inside base..base|0xFFFF
    // only while per_format is at most 0x10000.
    const uint32_t base = 0x06000000 | static_cast<uint32_t>(f + 1) << 16;
    TextureRange range{std::string(*texture_format_name(code)), base, base | 0xFFFF, 0, 0};
    for (uint32_t i = 0; i < per_format; ++i) {
      const uint32_t width = side(painter.next());
      // The draw mod 3 shifts width * 2 by 0, 1 or 2, giving twice, equal or half the width. Width
      // 512 with shift 0 gives 1024, clamped to 512; width 16 with shift 2 gives 8, raised to 16.
      const uint32_t height = std::clamp(width * 2 >> painter.next() % 3, 16u, 512u);
      const Bytes rgba = painter.paint(width, height);
      TextureBuilder t{.id = base | i,
                       .width = width,
                       .height = height,
                       .format = code,
                       .data = encode(format, width, height, rgba)};
      if (indexed) t.palette_id = first_palette + i % kPalettes;
      w.add_file(t.id, t.bytes());
      ++range.count;
      // Widened to 64 bits before multiplying, so the sum does not overflow for large sets.
      range.pixels += uint64_t{width} * height;
    }
    ranges.push_back(std::move(range));
  }
  return ranges;
}

}  // namespace tessary::bench
