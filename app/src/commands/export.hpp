#pragma once
// export and extract: one resource to a file, as stored or converted to JPEG or WAV.

#include "commands/command.hpp"

namespace tessary::app {

// The resource's bytes as stored, to -o or a name made from the id (and label on an archive).
struct ExportCommand {
  static constexpr std::string_view name = "export";
  static constexpr std::string_view description = "Export a file to disk";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  std::optional<Path> output;

  void declare(CLI::App& sub);
  static Status run(const ExportCommand& cmd, Output& out);
};

// The resource converted by the kind its id names: JPEG textures, WAV sounds, raw bytes for the
// rest; to -o or [ID].[jpg|wav|bin].
struct ExtractCommand {
  static constexpr std::string_view name = "extract";
  static constexpr std::string_view description = "Extract a file to its native format if possible";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  std::optional<Path> output;

  void declare(CLI::App& sub);
  static Status run(const ExtractCommand& cmd, Output& out);
};

}  // namespace tessary::app
