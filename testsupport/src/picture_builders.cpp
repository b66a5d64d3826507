/*
 * Builds the picture inputs tests use and reads pictures back. Texture and palette resources are
 * written as little-endian u32 fields followed by raw data. JPEG images are made and decoded
 * through the TurboJPEG API, and PNG files are read through libpng's simplified png_image API. The
 * TurboJPEG handles are owned by unique_ptr with TjDestroy, so each one is released on every
 * return path. Failures give an empty vector or a default Image rather than an exception.
 */
#include "tessary/testsupport/picture_builders.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <memory>

#include "tessary/common/cursor.hpp"

namespace tessary::testsupport {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  store_le<uint32_t>(out.data() + at, v);
}

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

std::vector<uint8_t> TextureBuilder::bytes() const {
  std::vector<uint8_t> out;
  // The fields are written as: id, a zero word, width, height, format, then the data length.
  // Setting data_size lets the stored length differ from the data actually written.
  for (uint32_t v : {id, uint32_t{0}, width, height, format,
                     data_size.value_or(static_cast<uint32_t>(data.size()))})
    put_u32(out, v);
  out.insert(out.end(), data.begin(), data.end());
  if (palette_id) put_u32(out, *palette_id);
  return out;
}

std::vector<uint8_t> PaletteBuilder::bytes() const {
  std::vector<uint8_t> out;
  put_u32(out, id);
  // Overriding the count lets a palette claim a different number of colours than it stores.
  put_u32(out, count.value_or(static_cast<uint32_t>(colours.size())));
  for (uint32_t c : colours)
    put_u32(out, c);
  return out;
}

std::vector<uint8_t> make_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                               int quality) {
  const std::unique_ptr<void, TjDestroy> tj(tjInitCompress());
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A pitch of 0 makes TurboJPEG use width * 3 bytes per row. 4:4:4 sampling keeps full colour
  // resolution. Any failure returns an empty vector.
  if (tjCompress2(tj.get(), rgb.data(), static_cast<int>(width), 0, static_cast<int>(height),
                  TJPF_RGB, &jpeg, &size, TJSAMP_444, quality, 0) != 0)
    return {};
  std::vector<uint8_t> out(jpeg, jpeg + size);
  // TurboJPEG allocated the output buffer, so it is released with tjFree once copied.
  tjFree(jpeg);
  return out;
}

Image read_jpeg(std::span<const uint8_t> jpeg) {
  const std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The decompress calls take a non-const source pointer, hence the cast.
  auto* data = const_cast<unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(tj.get(), data, jpeg.size(), &width, &height, &subsampling,
                          &colorspace) != 0)
    return {};
  Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), PixelLayout::Rgb, {}};
  // The RGB buffer holds row_bytes per row for each row, matching the packed rows requested by the
  // pitch of 0 below.
  image.pixels.resize(image.row_bytes() * image.height);
  if (tjDecompress2(tj.get(), data, jpeg.size(), image.pixels.data(), width, 0, height, TJPF_RGB,
                    0) != 0)
    return {};
  return image;
}

Image read_png(std::span<const uint8_t> png) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return {};
  Image image{reader.width, reader.height, PixelLayout::Rgba, {}};
  // Grey-alpha and RGB files keep their layout. Every other format is read as RGBA so the buffer
  // matches the Rgba layout set above.
  switch (reader.format) {
    case PNG_FORMAT_GA:
      image.layout = PixelLayout::GreyAlpha;
      break;
    case PNG_FORMAT_RGB:
      image.layout = PixelLayout::Rgb;
      break;
    default:
      reader.format = PNG_FORMAT_RGBA;
  }
  // The size is computed after the format is settled, so the buffer fits the converted pixels. The
  // stride of 0 below means packed rows.
  image.pixels.resize(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) return {};
  return image;
}

}  // namespace tessary::testsupport
