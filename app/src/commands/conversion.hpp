#pragma once
// What `unpack --convert` makes of each resource: textures become PNG pictures, sounds WAV files
// (as extract builds them), everything else stays as stored. The kind is the resource's type
// code: the DAT classification's, or an archive entry's type_id, so a cell record that merely
// shares a sound's top byte stays raw. A texture or sound that cannot be converted is written
// raw after a warning, and the run goes on.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_error.hpp"
#include "commands/pictures.hpp"
#include "tessary/dat/records/sound.hpp"

namespace tessary::app {

class Provider;

// Resources too short for their layout are refused rather than written as a file that would
// look converted but hold garbage: "{what} {id} is too short to extract: …".
AppError too_short(std::string_view what, uint32_t id, size_t size, size_t need);

// A sound as a WAV file: the header built from its wave format block, then its samples.
struct WavFile {
  std::array<uint8_t, WavHeader::kSize> header;
  std::span<const uint8_t> samples;
};
// Refuses a sound too short for its wave format block or too large for a WAV header.
AppResult<WavFile> wav_file(uint32_t id, std::span<const uint8_t> sound);

enum class ConvertedAs { Png, Wav, Raw };

// The file a resource is written as: [ID].[TYPE], or {ID}.png or {ID}.wav where it became a
// picture or a sound.
std::string converted_file_name(uint32_t id, uint32_t type, ConvertedAs as);

struct Converted {
  ConvertedAs as = ConvertedAs::Raw;
  std::vector<uint8_t> bytes;  // the file's whole content
};

// A sound as a whole WAV file.
AppResult<Converted> as_wav(uint32_t id, std::span<const uint8_t> sound);

class ResourceConverter {
 public:
  // `warn` receives each warning line ("warning: {ID}: {message}; written raw").
  ResourceConverter(const Provider& provider, std::function<void(std::string_view)> warn)
      : provider_(provider), warn_(std::move(warn)) {}

  // The file for resource `id` of type code `type`. A texture's palette is looked up in the
  // texture's own namespace `ns` (none on a DAT file): an archive's namespaces may each hold a
  // palette of the same id. A palette passed here is kept for the textures after it.
  Converted convert(uint32_t id, uint32_t type, std::vector<uint8_t> resource,
                    const std::optional<std::string>& ns);

  // One file of this kind written; only files written count, so a write that fails after the
  // conversion is not in the tally.
  void count(ConvertedAs as) { ++counts_[static_cast<size_t>(as)]; }
  // "{p} PNG, {w} WAV, {r} raw", for the run's last line.
  std::string tally() const;

 private:
  TexturePictures& pictures(const std::optional<std::string>& ns);
  AppResult<Converted> as_png(uint32_t id, std::span<const uint8_t> texture,
                              const std::optional<std::string>& ns);

  const Provider& provider_;
  std::function<void(std::string_view)> warn_;
  // The palettes of each namespace, kept for the run; a node's key stays where it is, so the
  // pictures may refer to it.
  std::map<std::optional<std::string>, std::optional<TexturePictures>> pictures_;
  std::array<uint64_t, 3> counts_{};
};

}  // namespace tessary::app
