/*
 * Encodes an Image as an 8-bit PNG in memory with libpng. encode_png creates the write and info
 * structs, and write_rows makes every libpng call after setting the jump point. The callbacks
 * reach the shared PngSink through libpng's io and error pointers: output bytes are appended to
 * the vector, and an error message is copied before libpng jumps back to setjmp, which makes
 * write_rows return false. The structs are destroyed on every path, and running out of memory is
 * reported as ENOMEM apart from libpng's message.
 */
#include "tessary/common/png.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tessary {

namespace {

// What the callbacks share. libpng reports errors by longjmp, so none of this needs a destructor.
struct PngSink {
  std::vector<uint8_t>* out;
  bool out_of_memory = false;
  // strncpy below copies at most 127 bytes, so the last byte stays zero and the message is always
  // terminated.
  char message[128] = {};
};

void append_bytes(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // bad_alloc must not pass through libpng's C frames. It is caught here, and png_error is called
  // after the handler has finished, so no exception is in flight when it jumps.
  try {
    sink->out->insert(sink->out->end(), data, data + size);
    return;
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

[[noreturn]] void keep_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::strncpy(sink->message, message, sizeof sink->message - 1);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

int color_type(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::GreyAlpha:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PixelLayout::Rgb:
      return PNG_COLOR_TYPE_RGB;
    case PixelLayout::Rgba:
      break;
  }
  // Rgba, and any value not listed, gives RGB with alpha.
  return PNG_COLOR_TYPE_RGB_ALPHA;
}

// Everything between setjmp and the end: locals here must not need destructors, since an error
// leaves by longjmp.
bool write_rows(png_structp png, png_infop info, const Image& image, PngSink& sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &sink, append_bytes, flush_nothing);
  png_set_IHDR(png, info, image.width, image.height, 8, color_type(image.layout),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 compresses fastest, at the cost of larger output.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const size_t row_bytes = image.row_bytes();
  for (uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, image.pixels.data() + y * row_bytes);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

IoResult<std::vector<uint8_t>> encode_png(const Image& image) {
  std::vector<uint8_t> out;
  PngSink sink{&out};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keep_error, ignore_warning);
  // The info struct is made only if the write struct was made, and failure of either is treated as
  // out of memory.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(IoError::from_errno(ENOMEM));
  }
  const bool written = write_rows(png, info, image, sink);
  png_destroy_write_struct(&png, &info);
  // Out of memory is checked first, so it is reported as ENOMEM rather than as libpng's message.
  if (sink.out_of_memory) return std::unexpected(IoError::from_errno(ENOMEM));
  if (!written) return std::unexpected(IoError{std::string("PNG: ") + sink.message, 0});
  return out;
}

}  // namespace tessary
