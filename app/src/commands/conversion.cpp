/*
 * Turns unpacked resources into the files that unpack --convert writes. ResourceConverter::convert
 * chooses by type code: a texture becomes a PNG through the TexturePictures of its namespace, a
 * palette is only kept there for the textures after it, and a sound becomes a WAV through
 * wav_file. Any other type, and any conversion that fails, falls back to the stored bytes after a
 * warning. converted_file_name then names the file after the kind chosen.
 */
#include "commands/conversion.hpp"

#include <fmt/format.h>

#include "tessary/dat/file_type.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app {

AppError too_short(std::string_view what, uint32_t id, size_t size, size_t need) {
  return AppError(fmt::format("{} {:08X} is too short to extract: {} bytes, at least {} needed",
                              what, id, size, need));
}

AppResult<WavFile> wav_file(uint32_t id, std::span<const uint8_t> sound) {
  // A sound shorter than kSamplesAt cannot hold its wave format block. One above kMaxSize is
  // refused as too large for a WAV file.
  if (sound.size() < Sound::kSamplesAt)
    return std::unexpected(too_short("Sound", id, sound.size(), Sound::kSamplesAt));
  if (sound.size() > Sound::kMaxSize)
    return std::unexpected(AppError(
        fmt::format("Sound {:08X} is too large for a WAV file: {} bytes", id, sound.size())));
  return WavFile{encode_record(wav_header(sound)), wav_samples(sound)};
}

std::string converted_file_name(uint32_t id, uint32_t type, ConvertedAs as) {
  switch (as) {
    case ConvertedAs::Png:
      return fmt::format("{:08X}.png", id);
    case ConvertedAs::Wav:
      return fmt::format("{:08X}.wav", id);
    case ConvertedAs::Raw:
      break;
  }
  return unpack_file_name(id, type);
}

AppResult<Converted> as_wav(uint32_t id, std::span<const uint8_t> sound) {
  const WavFile wav = TRY(wav_file(id, sound));
  Converted out{ConvertedAs::Wav, {wav.header.begin(), wav.header.end()}};
  out.bytes.insert(out.bytes.end(), wav.samples.begin(), wav.samples.end());
  return out;
}

TexturePictures& ResourceConverter::pictures(const std::optional<std::string>& ns) {
  // try_emplace adds an empty slot only for a namespace not seen before. The TexturePictures is
  // then built in place and refers to the map's key, which a std::map node keeps at a fixed
  // address.
  auto [kept, added] = pictures_.try_emplace(ns);
  if (added) kept->second.emplace(provider_, kept->first);
  return *kept->second;
}

AppResult<Converted> ResourceConverter::as_png(uint32_t id, std::span<const uint8_t> texture,
                                               const std::optional<std::string>& ns) {
  Picture picture = TRY(pictures(ns).convert(id, texture));
  return Converted{ConvertedAs::Png, std::move(picture.png)};
}

Converted ResourceConverter::convert(uint32_t id, uint32_t type, std::vector<uint8_t> resource,
                                     const std::optional<std::string>& ns) {
  // Starts as Raw with no bytes, so a palette, or a type with no conversion, falls through to the
  // raw copy below.
  AppResult<Converted> converted = Converted{};
  switch (static_cast<DatFileType>(type)) {
    case DatFileType::Texture:
      converted = as_png(id, resource, ns);
      break;
    case DatFileType::Palette:
      pictures(ns).keep(id, resource);
      break;
    case DatFileType::Audio:
      converted = as_wav(id, resource);
      break;
    default:
      break;
  }
  // A failed conversion becomes a single warning line and is reset to Raw, so the resource is
  // still written and the run goes on.
  if (!converted) {
    warn_(fmt::format("warning: {:08X}: {}; written raw", id, converted.error().one_line()));
    converted = Converted{};
  }
  // The resource is moved in only now, after as_png and as_wav have read it through spans.
  if (converted->as == ConvertedAs::Raw) converted->bytes = std::move(resource);
  return std::move(*converted);
}

std::string ResourceConverter::tally() const {
  // counts_ follows the order of ConvertedAs: Png at 0, Wav at 1, Raw at 2.
  return fmt::format("{} PNG, {} WAV, {} raw", counts_[0], counts_[1], counts_[2]);
}

}  // namespace tessary::app
