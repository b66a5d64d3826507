#pragma once
// world-map: every landblock's terrain heights drawn into one PNG picture.

#include <cstdint>
#include <vector>

#include "commands/command.hpp"
#include "tessary/dat/records/landblock.hpp"

namespace tessary::app {

class Provider;

// The namespace of an archive's landblocks unless the user names another.
inline constexpr std::string_view kCellNamespace = "eor/cell";

// The terrain record ids, ascending: on a DAT file by the file's classification, on an archive
// the ids of the cell id rule in namespace `ns`.
std::vector<uint32_t> terrain_ids(const Provider& provider, std::string_view ns);
// A terrain record, read and decoded.
DatResult<CellLandblock> read_terrain(const Provider& provider,
                                      const std::optional<std::string>& ns, uint32_t id);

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
