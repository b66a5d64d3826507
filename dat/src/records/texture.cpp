/*
 * Turns texture and palette resources into RGB or RGBA Images. Texture::unpack checks the header,
 * the dimensions and the data length, keeps the needed pixel bytes, and for P8 and INDEX16 reads
 * the palette id after them. Palette::unpack reorders stored colours into RGBA. decode_texture
 * dispatches on the format through decode_pixels. Per-pixel formats go through convert_pixels with
 * a small reordering lambda, indexed formats look up the palette, DXT formats go to squish, and
 * JPEG goes to libjpeg-turbo. Failures return as Unconvertible DatErrors holding a full sentence.
 */
#include "tessary/dat/records/texture.hpp"

#include <fmt/format.h>
#include <squish.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace tessary {

namespace {

// How a format stores its pixels: `block_bytes` for every square of `block_side` pixels (1 for
// formats stored pixel by pixel; 0 for JPEG, whose image has its own size).
struct FormatInfo {
  TextureFormat format;
  std::string_view name;
  uint32_t block_bytes;
  uint32_t block_side;
  // Layout of the decoded Image, not of the stored pixels.
  PixelLayout layout;
};

// This order is the order supported_formats lists them in.
constexpr FormatInfo kFormats[] = {
    {TextureFormat::R8G8B8, "R8G8B8", 3, 1, PixelLayout::Rgb},
    {TextureFormat::A8R8G8B8, "A8R8G8B8", 4, 1, PixelLayout::Rgba},
    {TextureFormat::X8R8G8B8, "X8R8G8B8", 4, 1, PixelLayout::Rgb},
    {TextureFormat::R5G6B5, "R5G6B5", 2, 1, PixelLayout::Rgb},
    {TextureFormat::A1R5G5B5, "A1R5G5B5", 2, 1, PixelLayout::Rgba},
    {TextureFormat::A4R4G4B4, "A4R4G4B4", 2, 1, PixelLayout::Rgba},
    {TextureFormat::A8, "A8", 1, 1, PixelLayout::Rgba},
    {TextureFormat::P8, "P8", 1, 1, PixelLayout::Rgba},
    {TextureFormat::Index16, "INDEX16", 2, 1, PixelLayout::Rgba},
    {TextureFormat::Dxt1, "DXT1", 8, 4, PixelLayout::Rgba},
    {TextureFormat::Dxt3, "DXT3", 16, 4, PixelLayout::Rgba},
    {TextureFormat::Dxt5, "DXT5", 16, 4, PixelLayout::Rgba},
    {TextureFormat::Jpeg, "JPEG", 0, 0, PixelLayout::Rgb},
};

const FormatInfo* format_info(uint32_t code) {
  for (const FormatInfo& f : kFormats)
    if (static_cast<uint32_t>(f.format) == code) return &f;
  return nullptr;
}

std::string supported_formats() {
  std::string out;
  for (const FormatInfo& f : kFormats) {
    if (!out.empty()) out += ", ";
    const auto code = static_cast<uint32_t>(f.format);
    // Codes above 0xFFFF print as eight hex digits and smaller ones in decimal, such as "NAME
    // (20)" for code 20.
    out += code > 0xFFFF ? fmt::format("{} (0x{:08X})", f.name, code)
                         : fmt::format("{} ({})", f.name, code);
  }
  return out;
}

bool uses_palette(TextureFormat format) {
  return format == TextureFormat::P8 || format == TextureFormat::Index16;
}

template <typename... Args>
std::unexpected<DatError> fail(fmt::format_string<Args...> f, Args&&... args) {
  // Unconvertible, so DatError::message() returns the formatted sentence unchanged.
  return std::unexpected(DatError::unconvertible(fmt::format(f, std::forward<Args>(args)...)));
}

// Narrow channels widen by repeating their high bits, so 0 stays 0 and the maximum becomes 255.
constexpr uint8_t widen5(unsigned v) {
  // For example, 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132; likewise widen6(63) = 252
  // | 3 = 255, and widen4(8) = 136.
  return static_cast<uint8_t>(v << 3 | v >> 2);
}
constexpr uint8_t widen6(unsigned v) {
  return static_cast<uint8_t>(v << 2 | v >> 4);
}
constexpr uint8_t widen4(unsigned v) {
  return static_cast<uint8_t>(v * 17);
}

Image blank_image(const Texture& t, PixelLayout layout) {
  Image image{t.width, t.height, layout, {}};
  // Multiplies in size_t so width × height × bytes per pixel cannot overflow 32 bits; both sides
  // are bounded by kMaxTextureSide.
  image.pixels.resize(size_t{t.width} * t.height * image.bytes_per_pixel());
  return image;
}

// Every pixel of `t` through `convert(stored pixel, output pixel)`; `In` bytes a stored pixel.
template <size_t In, typename Convert>
Image convert_pixels(const Texture& t, PixelLayout layout, Convert&& convert) {
  Image image = blank_image(t, layout);
  const size_t out_bytes = image.bytes_per_pixel();
  const uint8_t* p = t.data.data();
  uint8_t* q = image.pixels.data();
  // Counts by output pixels, reading In bytes for each. For these formats Texture::unpack has
  // already required width × height × In bytes.
  for (uint8_t* end = q + image.pixels.size(); q != end; p += In, q += out_bytes)
    convert(p, q);
  return image;
}

uint16_t u16_at(const uint8_t* p) {
  return load_le<uint16_t>(p);
}

template <size_t IndexBytes>
DatResult<Image> decode_indexed(const Texture& t, const Palette& palette) {
  const size_t count = palette.colours.size();
  size_t bad_index = 0;
  // An out-of-range index leaves its pixel zeroed and records index + 1, so 0 can mean "none bad"
  // even when the bad index is 0. For example, with 16 colours and indices 17 and 20, bad_index
  // ends at 21 and the message names colour 20.
  Image image = convert_pixels<IndexBytes>(t, PixelLayout::Rgba, [&](const uint8_t* p, uint8_t* q) {
    const size_t index = IndexBytes == 1 ? *p : u16_at(p);
    if (index < count)
      std::copy_n(palette.colours[index].data(), 4, q);
    else
      bad_index = std::max(bad_index, index + 1);
  });
  if (bad_index != 0)
    return fail("Texture {:08X} uses colour {} of palette {:08X}, which holds {} colours", t.id,
                bad_index - 1, palette.id, count);
  return image;
}

Image decode_blocks(const Texture& t, int squish_flag) {
  Image image = blank_image(t, PixelLayout::Rgba);
  // squish writes the whole RGBA image. Texture::unpack has checked the block bytes: 10×6 DXT1
  // needs 3 × 2 blocks × 8 = 48 bytes.
  squish::DecompressImage(image.pixels.data(), static_cast<int>(t.width),
                          static_cast<int>(t.height), t.data.data(), squish_flag);
  return image;
}

// Deleter so the decompressor handle is destroyed on every return path.
struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

DatResult<Image> decode_jpeg(const Texture& t) {
  const std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
  // A null handle from tjInitDecompress is reported as an out-of-memory IoError.
  if (!tj) return std::unexpected(DatError(IoError::from_errno(ENOMEM)));
  auto* jpeg = const_cast<unsigned char*>(t.data.data());  // the old API takes no const
  const auto size = static_cast<unsigned long>(t.data.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Reads the error text from the live handle, so it must run before tj is destroyed, which every
  // call here does.
  const auto failed = [&] {
    return fail("Texture {:08X} holds a JPEG image that does not decode: {}", t.id,
                tjGetErrorStr2(tj.get()));
  };
  if (tjDecompressHeader3(tj.get(), jpeg, size, &width, &height, &subsampling, &colorspace) != 0)
    return failed();
  const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  // These dimensions come from the JPEG stream itself. Texture::unpack checks no sizes for JPEG,
  // so the bounds are enforced here.
  if (w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide)
    return fail("Texture {:08X} holds a JPEG image of {}x{} pixels; width and height must lie "
                "from 1 to {}",
                t.id, w, h, kMaxTextureSide);
  // Rejects a small stream that claims a huge image before any pixel buffer is allocated: a
  // 1000-byte stream may claim at most 1000 × kJpegPixelsPerByte pixels.
  if (uint64_t{w} * h > kJpegPixelsPerByte * t.data.size())
    return fail("Texture {:08X} holds a JPEG image of {} bytes that claims {}x{} pixels, more "
                "than {} a byte",
                t.id, t.data.size(), w, h, kJpegPixelsPerByte);
  // A copy carrying the JPEG's own size, so blank_image allocates width × height × 3 bytes.
  Texture sized = t;
  sized.width = w;
  sized.height = h;
  Image image = blank_image(sized, PixelLayout::Rgb);
  // Pitch 0 means rows packed at width × 3 bytes. The flags make warnings fail the decode and
  // limit the number of progressive scans.
  if (tjDecompress2(tj.get(), jpeg, size, image.pixels.data(), width, 0, height, TJPF_RGB,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
    return failed();
  return image;
}

DatResult<Image> decode_pixels(const Texture& t, const Palette* palette) {
  using F = TextureFormat;
  constexpr auto Rgb = PixelLayout::Rgb;
  constexpr auto Rgba = PixelLayout::Rgba;
  // P8 and INDEX16 textures get palette_id from Texture::unpack, so the dereference in the message
  // has a value.
  if (uses_palette(t.format) && !palette)
    return fail("Texture {:08X} needs palette {:08X}, which is missing", t.id, *t.palette_id);
  switch (t.format) {
    case F::R8G8B8:
      return convert_pixels<3>(t, Rgb, [](const uint8_t* p, uint8_t* q) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      });
    case F::A8R8G8B8:
      return convert_pixels<4>(t, Rgba, [](const uint8_t* p, uint8_t* q) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
      });
    case F::X8R8G8B8:
      return convert_pixels<4>(t, Rgb, [](const uint8_t* p, uint8_t* q) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      });
    case F::R5G6B5:
      return convert_pixels<2>(t, Rgb, [](const uint8_t* p, uint8_t* q) {
        const unsigned v = u16_at(p);
        q[0] = widen5(v >> 11), q[1] = widen6(v >> 5 & 0x3F), q[2] = widen5(v & 0x1F);
      });
    case F::A1R5G5B5:
      return convert_pixels<2>(t, Rgba, [](const uint8_t* p, uint8_t* q) {
        const unsigned v = u16_at(p);
        q[0] = widen5(v >> 10 & 0x1F), q[1] = widen5(v >> 5 & 0x1F), q[2] = widen5(v & 0x1F);
        q[3] = (v & 0x8000) != 0 ? 255 : 0;
      });
    case F::A4R4G4B4:
      return convert_pixels<2>(t, Rgba, [](const uint8_t* p, uint8_t* q) {
        const unsigned v = u16_at(p);
        q[0] = widen4(v >> 8 & 0xF), q[1] = widen4(v >> 4 & 0xF), q[2] = widen4(v & 0xF);
        q[3] = widen4(v >> 12);
      });
    case F::A8:
      return convert_pixels<1>(t, Rgba, [](const uint8_t* p, uint8_t* q) {
        q[0] = q[1] = q[2] = 255, q[3] = p[0];
      });
    case F::P8:
      return decode_indexed<1>(t, *palette);
    case F::Index16:
      return decode_indexed<2>(t, *palette);
    case F::Dxt1:
      return decode_blocks(t, squish::kDxt1);
    case F::Dxt3:
      return decode_blocks(t, squish::kDxt3);
    case F::Dxt5:
      return decode_blocks(t, squish::kDxt5);
    case F::Jpeg:
      return decode_jpeg(t);
  }
  // Reached only for a format value outside the enumerators.
  return fail("Texture {:08X} has format {}, which is not supported", t.id,
              static_cast<uint32_t>(t.format));
}

}  // namespace

std::optional<uint32_t> texture_format(std::span<const uint8_t> resource) {
  // Reads the format field without requiring the whole header; a shorter resource gives nullopt.
  if (resource.size() < kTextureFormatEnd) return std::nullopt;
  return load_le<uint32_t>(resource.data() + kTextureFormatAt);
}

std::optional<std::span<const uint8_t>> jpeg_image(std::span<const uint8_t> resource) {
  // Returns everything after the header without looking at the format field.
  if (resource.size() < TextureHeader::kSize) return std::nullopt;
  return resource.subspan(TextureHeader::kSize);
}

std::optional<std::string_view> texture_format_name(uint32_t code) {
  const FormatInfo* f = format_info(code);
  if (!f) return std::nullopt;
  return f->name;
}

DatResult<Texture> Texture::unpack(uint32_t id, std::span<const uint8_t> resource) {
  if (resource.size() < TextureHeader::kSize)
    return fail("Texture {:08X} is {} bytes long, shorter than its {}-byte header", id,
                resource.size(), TextureHeader::kSize);
  Cursor c(resource);
  const auto header = read_record<TextureHeader>(c);
  const FormatInfo* info = format_info(header.format);
  if (!info)
    return fail("Texture {:08X} has format {}, which is not supported (supported: {})", id,
                header.format, supported_formats());
  // info->format keeps the table's enumerator, and palette_id stays empty unless the format uses a
  // palette.
  Texture t{id, header.width, header.height, info->format, {}, std::nullopt};
  const auto after_header = resource.subspan(TextureHeader::kSize);
  if (t.format == TextureFormat::Jpeg) {
    // JPEG returns here with the whole tail. The header's width and height are kept unchecked, and
    // decode_jpeg uses the stream's own size.
    t.data = after_header;
    return t;
  }
  if (t.width == 0 || t.height == 0 || t.width > kMaxTextureSide || t.height > kMaxTextureSide)
    return fail("Texture {:08X} is {}x{} pixels; width and height must lie from 1 to {}", id,
                t.width, t.height, kMaxTextureSide);
  // Rounds up to whole blocks; 10 pixels with 4-pixel blocks need 3.
  const auto blocks = [&](uint32_t side) { return (side + info->block_side - 1) / info->block_side; };
  // With block_side 1 this is width × height × bytes per pixel; for example, 64×64 A8R8G8B8 needs
  // 16384 bytes.
  const uint64_t need = uint64_t{blocks(t.width)} * blocks(t.height) * info->block_bytes;
  if (header.data_size < need)
    return fail("Texture {:08X} ({}x{} {}) holds {} bytes of pixel data; {} are needed", id,
                t.width, t.height, info->name, header.data_size, need);
  // data_size may exceed need, but not the bytes actually present.
  if (header.data_size > after_header.size())
    return fail("Texture {:08X} says it holds {} bytes of pixel data, but only {} follow its "
                "header",
                id, header.data_size, after_header.size());
  // Only `need` bytes are kept; any surplus up to data_size is ignored.
  t.data = after_header.first(need);
  if (uses_palette(t.format)) {
    // The palette id sits after the declared data_size, not after `need`.
    const auto rest = after_header.subspan(header.data_size);
    if (rest.size() < 4)
      return fail("Texture {:08X} ends before its palette id, after {} bytes of pixel data", id,
                  header.data_size);
    t.palette_id = load_le<uint32_t>(rest.data());
  }
  return t;
}

DatResult<Palette> Palette::unpack(uint32_t id, std::span<const uint8_t> resource) {
  constexpr size_t kHeader = 8;
  if (resource.size() < kHeader)
    return fail("Palette {:08X} is {} bytes long, shorter than its {}-byte header", id,
                resource.size(), kHeader);
  // The colour count is at offset 4; the first four bytes are not read here.
  const uint32_t count = load_le<uint32_t>(resource.data() + 4);
  // For example, a 72-byte resource fits (72 − 8) / 4 = 16 colours.
  const size_t fit = (resource.size() - kHeader) / 4;
  if (count > fit)
    return fail("Palette {:08X} says it holds {} colours, but its {} bytes hold only {}", id,
                count, resource.size(), fit);
  return without_exhaustion([&]() -> DatResult<Palette> {
    Palette palette{id, std::vector<std::array<uint8_t, 4>>(count)};
    const uint8_t* p = resource.data() + kHeader;
    bool any_alpha = false;
    for (auto& colour : palette.colours) {
      // Stored bytes are reordered to R, G, B, A: byte 2 becomes red and byte 0 blue.
      colour = {p[2], p[1], p[0], p[3]};
      any_alpha |= p[3] != 0;
      p += 4;
    }
    // When every stored alpha is 0, all colours become opaque; otherwise every palette pixel would
    // decode fully transparent.
    if (!any_alpha)
      for (auto& colour : palette.colours)
        colour[3] = 255;
    return palette;
  });
}

DatResult<Image> decode_texture(const Texture& texture, const Palette* palette) {
  return without_exhaustion([&] { return decode_pixels(texture, palette); });
}

}  // namespace tessary
