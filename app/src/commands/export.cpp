// export and extract: one resource to a file, as stored or converted to JPEG or WAV. Nothing here
// depends on the kind of provider; the archive side differs only in `default_export_name`.
// Each command's arguments are declared beside its handler, so one place reads the whole command.
#include <fmt/format.h>

#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/conversion.hpp"
#include "commands/destination.hpp"
#include "commands/export.hpp"
#include "commands/pictures.hpp"
#include "provider.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/file_type.hpp"
#include "tessary/dat/records/texture.hpp"

namespace tessary::app {

namespace {

using Bytes = std::vector<uint8_t>;

// The -o path when given, else the id as eight uppercase hex digits plus the extension; for
// example id 0x0600127D with "jpg" gives 0600127D.jpg.
Path target_or(const std::optional<Path>& output, std::string_view ext, uint32_t id) {
  return output ? *output : Path(fmt::format("{:08X}.{}", id, ext));
}

Status extract_texture(uint32_t id, const Bytes& bytes, const Provider& provider,
                       const std::optional<Path>& output, Destination& dest) {
  const auto format = texture_format(bytes);
  // Texture bytes too short to hold the format field fail, with `kTextureFormatEnd` as the length
  // that was needed.
  if (!format) return std::unexpected(too_short("Texture", id, bytes.size(), kTextureFormatEnd));
  if (*format != TextureHeader::kJpegFormat) {
    const Path target = target_or(output, "bin", id);
    // The destination is checked before the note is printed, so a refused target announces
    // nothing.
    TRY(dest.check(provider, target, true));
    dest.lines().line("Texture {:08X} is not a JPEG (Format {}), exporting as .bin", id, *format);
    // A non-JPEG texture is written whole, header included, under a .bin name.
    return dest.write(target, {bytes});
  }
  const auto image = jpeg_image(bytes);
  // A JPEG texture shorter than `TextureHeader::kSize` fails rather than writing a partial image.
  if (!image)
    return std::unexpected(too_short("JPEG texture", id, bytes.size(), TextureHeader::kSize));
  const Path target = target_or(output, "jpg", id);
  TRY(dest.check(provider, target, true));
  // Only the image that `jpeg_image` returns is written, not the full texture bytes, and the
  // message follows a successful write.
  TRY(dest.write(target, {*image}));
  dest.lines().line("Extracted JPEG texture {:08X} to {}", id, debug_quoted(target));
  return {};
}

Status extract_picture(uint32_t id, const Bytes& bytes, const Provider& provider,
                       const ExtractCommand& cmd, std::optional<uint32_t> palette,
                       Destination& dest) {
  // Built from the provider and namespace, so the conversion can read the palette that `palette`
  // names, or else the one the texture names.
  TexturePictures pictures(provider, cmd.ns);
  const Picture picture = TRY(pictures.convert(id, bytes, palette));
  const Path target = target_or(cmd.output, "png", id);
  TRY(dest.check(provider, target, true));
  TRY(dest.write(target, {picture.png}));
  dest.lines().line("Extracted {}x{} {} texture {:08X} to {}", picture.width, picture.height,
                    picture.format_name, id, debug_quoted(target));
  return {};
}

Status extract_sound(uint32_t id, const Bytes& bytes, const Provider& provider,
                     const std::optional<Path>& output, Destination& dest) {
  const WavFile wav = TRY(wav_file(id, bytes));
  const Path target = target_or(output, "wav", id);
  TRY(dest.check(provider, target, true));
  // The WAV header and the samples are written as two pieces, in that order.
  TRY(dest.write(target, {wav.header, wav.samples}));
  dest.lines().line("Extracted WAV audio {:08X} to {}", id, debug_quoted(target));
  return {};
}

// Raw cases announce themselves before writing.
template <typename... Args>
Status extract_raw(uint32_t id, const Bytes& bytes, const Provider& provider,
                   const std::optional<Path>& output, Destination& dest,
                   fmt::format_string<Args...> announce, Args&&... args) {
  const Path target = target_or(output, "bin", id);
  TRY(dest.check(provider, target, true));
  // Unlike the converted cases, the note comes before the write, so it is printed even if the
  // write then fails.
  dest.lines().line(announce, std::forward<Args>(args)...);
  return dest.write(target, {bytes});
}

}  // namespace

void ExportCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, id);
  add_namespace(sub, ns);
  add_output(sub, output, "Output file, - for standard output (default: <ID>.bin)");
}

Status ExportCommand::run(const ExportCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t id = TRY(parse_id_arg(cmd.id));
  hint_lookup(provider, cmd.ns, cmd.id, hints);
  const Bytes bytes = TRY(get_file_in_namespace(provider, cmd.ns, id));
  // With no -o, the name comes from `default_export_name`; the help text gives <ID>.bin as that
  // default.
  const Path target = cmd.output ? *cmd.output : Path(default_export_name(provider, cmd.ns, id));
  Destination dest(cmd.output, out);
  TRY(dest.check(provider, target, true));
  TRY(dest.write(target, {bytes}));
  dest.lines().line("Exported {:08X} to {}", id, debug_quoted(target));
  return {};
}

void ExtractCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, id);
  add_namespace(sub, ns);
  add_output(sub, output,
             "Output file, - for standard output (default: <ID>.jpg, .png, .wav or .bin)");
  CLI::Option* png_flag =
      sub.add_flag("--png", png, "Write a texture of any format as a PNG picture (<ID>.png)");
  sub.add_option("--palette", palette,
                 "Palette id for a palette texture, in place of the one it names")
      ->type_name("ID")
      ->needs(png_flag);
}

// The kind is the id's top byte alone; neither the directory nor an archive index is consulted.
Status ExtractCommand::run(const ExtractCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t id = TRY(parse_id_arg(cmd.id));
  std::optional<uint32_t> palette;
  // The palette id is parsed before the input file is read, so a malformed one fails the command
  // early.
  if (cmd.palette) palette = TRY(parse_id_arg(*cmd.palette));
  hint_lookup(provider, cmd.ns, cmd.id, hints);
  const Bytes bytes = TRY(get_file_in_namespace(provider, cmd.ns, id));
  // The top byte alone: 0x07, which the directory also calls a texture, is not converted.
  const uint8_t kind = portal_prefix(id);
  Destination dest(cmd.output, out);
  switch (static_cast<DatFileType>(kind)) {
    case DatFileType::Model:
      return extract_raw(id, bytes, provider, cmd.output, dest,
                         "Model {:08X} (GraphicsObject) exported as .bin (client custom format)",
                         id);
    case DatFileType::Texture:
      // With --png, a texture of any format goes to PNG, and the JPEG path is skipped.
      if (cmd.png) return extract_picture(id, bytes, provider, cmd, palette, dest);
      return extract_texture(id, bytes, provider, cmd.output, dest);
    case DatFileType::Audio:
      return extract_sound(id, bytes, provider, cmd.output, dest);
    default:
      // Any other top byte is written raw, and the note shows the byte as two hex digits, e.g.
      // "type 0E".
      return extract_raw(id, bytes, provider, cmd.output, dest,
                         "No extraction specialist for type {:02X}, exporting raw .bin", kind);
  }
}

}  // namespace tessary::app
