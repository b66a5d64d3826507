/*
 * Turns textures into PNG pictures, caching palettes by id so each is fetched at most once per
 * run. convert unpacks the texture, resolves its palette through palette(), then decodes the
 * texture and encodes the PNG. palette() fills the cache on demand, and keep seeds it with bytes
 * already read.
 */
#include "commands/pictures.hpp"

#include <fmt/format.h>

#include "provider.hpp"
#include "tessary/common/png.hpp"

namespace tessary::app {

AppResult<const Palette*> TexturePictures::palette(uint32_t id) {
  // A cached absence (nullopt) comes back as null without being fetched again.
  if (auto it = palettes_.find(id); it != palettes_.end())
    return it->second ? &*it->second : nullptr;
  auto bytes = get_file_in_namespace(provider_, ns_, id);
  std::optional<Palette> palette;
  if (bytes) {
    palette = TRY(Palette::unpack(id, *bytes));
  } else if (bytes.error().kind() != DatError::Kind::NotFound) {
    return std::unexpected(
        AppError(bytes.error()).context(fmt::format("Cannot read palette {:08X}", id)));
  }
  // node_hash_map keeps addresses stable, so pointers already returned stay valid after later
  // inserts.
  auto& kept = palettes_[id] = std::move(palette);
  return kept ? &*kept : nullptr;
}

void TexturePictures::keep(uint32_t id, std::span<const uint8_t> resource) {
  // try_emplace leaves an existing entry as it is, and bytes that do not unpack as a palette are
  // not cached.
  if (auto palette = Palette::unpack(id, resource)) palettes_.try_emplace(id, std::move(*palette));
}

AppResult<Picture> TexturePictures::convert(uint32_t id, std::span<const uint8_t> resource,
                                            std::optional<uint32_t> palette_id) {
  Texture texture = TRY(Texture::unpack(id, resource));
  const Palette* colours = nullptr;
  if (texture.palette_id) {
    // The override applies only to textures that name a palette. A texture that names none ignores
    // palette_id.
    if (palette_id) texture.palette_id = palette_id;
    colours = TRY(palette(*texture.palette_id));
  }
  const Image image = TRY(decode_texture(texture, colours));
  auto png = encode_png(image);
  if (!png) return std::unexpected(AppError(png.error()));
  return Picture{image.width, image.height,
                 *texture_format_name(static_cast<uint32_t>(texture.format)), std::move(*png)};
}

}  // namespace tessary::app
