#pragma once
// Textures made into PNG files for extract and the bulk conversions, with the palettes they
// need fetched once per run: a run reads no stored bytes twice (see Provider::read_so_far), and
// many textures share a palette.

#include <absl/container/node_hash_map.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_error.hpp"
#include "tessary/dat/records/texture.hpp"

namespace tessary::app {

class Provider;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string_view format_name;
  std::vector<uint8_t> png;
};

class TexturePictures {
 public:
  // Palettes are fetched from `provider` under `ns`, as the textures are.
  TexturePictures(const Provider& provider, const std::optional<std::string>& ns)
      : provider_(provider), ns_(ns) {}

  // The texture `resource` (fetched as `id`) as a PNG file, its colours from `palette_id` when
  // given, else from the palette the texture names.
  AppResult<Picture> convert(uint32_t id, std::span<const uint8_t> resource,
                             std::optional<uint32_t> palette_id = std::nullopt);
  // Keeps palette `id`, which the run has read already as `resource`, for the textures that need
  // it: the run's reads are checked for stored bytes read twice, so it is not fetched again.
  // Bytes that are no palette are left for the textures to report.
  void keep(uint32_t id, std::span<const uint8_t> resource);

 private:
  // The palette, or null when the file does not hold it.
  AppResult<const Palette*> palette(uint32_t id);

  const Provider& provider_;
  const std::optional<std::string>& ns_;
  absl::node_hash_map<uint32_t, std::optional<Palette>> palettes_;  // stable addresses
};

}  // namespace tessary::app
