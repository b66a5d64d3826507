#pragma once
// world-map: every landblock's terrain heights drawn into one PNG picture.

#include "commands/command.hpp"

namespace tessary::app {

// On a cell DAT, or an archive holding the cell namespace (eor/cell unless --namespace names
// another); to -o or world-map.png.
struct WorldMapCommand {
  static constexpr std::string_view name = "world-map";
  static constexpr std::string_view description = "Draw every landblock's terrain heights as one PNG";
  static constexpr std::string_view examples =
      "  dat-tool world-map cell.dat\n"
      "  dat-tool world-map client.tsy -o heights.png --namespace eor/cell";
  Path path;
  std::optional<std::string> ns;
  std::optional<Path> output;

  void declare(CLI::App& sub);
  static Status run(const WorldMapCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
