#pragma once
// export and extract: one resource to a file, as stored or converted to JPEG or WAV.

#include "commands/command.hpp"

namespace tessary::app {

// The resource's bytes as stored, to -o or a name made from the id (and label on an archive).
struct ExportCommand {
  static constexpr std::string_view name = "export";
  static constexpr std::string_view description = "Export a file to disk";
  static constexpr std::string_view examples =
      "  dat-tool export portal.dat 0x0E000002 -o table.bin\n"
      "  dat-tool export portal.dat 0x06001234 -o - | file -";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  std::optional<Path> output;

  void declare(CLI::App& sub);
  static Status run(const ExportCommand& cmd, Output& out, Hints& hints);
};

// The resource converted by the kind its id names: JPEG textures (every texture as PNG with
// --png), WAV sounds, raw bytes for the rest; to -o or [ID].[jpg|png|wav|bin].
struct ExtractCommand {
  static constexpr std::string_view name = "extract";
  static constexpr std::string_view description = "Extract a file to its native format if possible";
  static constexpr std::string_view examples =
      "  dat-tool extract portal.dat 0x0A000001\n"
      "  dat-tool extract portal.dat 0x0600127D -o - > texture.jpg\n"
      "  dat-tool extract portal.dat 0x06001234 --png --palette 0x04000ABC";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  std::optional<Path> output;
  bool png = false;
  std::optional<std::string> palette;

  void declare(CLI::App& sub);
  static Status run(const ExtractCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
