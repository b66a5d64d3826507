#include "tessary/dat/records/texture.hpp"

namespace tessary {

std::optional<uint32_t> texture_format(std::span<const uint8_t> resource) {
  if (resource.size() < kTextureFormatEnd) return std::nullopt;
  return load_le<uint32_t>(resource.data() + kTextureFormatAt);
}

std::optional<std::span<const uint8_t>> jpeg_image(std::span<const uint8_t> resource) {
  if (resource.size() < TextureHeader::kSize) return std::nullopt;
  return resource.subspan(TextureHeader::kSize);
}

}  // namespace tessary
