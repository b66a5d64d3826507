#pragma once
// meta, list and info: what the input file and its resources are, without writing anything.

#include "commands/command.hpp"

namespace tessary::app {

// The provider kind and file count, then the header facts of the DAT file or the archive.
struct MetaCommand {
  static constexpr std::string_view name = "meta";
  static constexpr std::string_view description = "List meta info about the TSY/DAT file itself";
  static constexpr std::string_view examples =
      "  dat-tool meta portal.dat\n"
      "  dat-tool meta portal.dat --json | jq .file_count";
  Path path;
  bool json = false;

  void declare(CLI::App& sub);
  static Status run(const MetaCommand& cmd, Output& out, Hints& hints);
};

// One line per resource: ids ascending on a DAT file, index order on an archive; with a
// selection, only the resources it takes.
struct ListCommand {
  static constexpr std::string_view name = "list";
  static constexpr std::string_view description = "List every resource of the DAT file or archive";
  static constexpr std::string_view examples =
      "  dat-tool list portal.dat | head\n"
      "  dat-tool list portal.tsy | grep ^eor/cell:\n"
      "  dat-tool list portal.dat --type texture,palette --range 0x06000000-0x06FFFFFF\n"
      "  dat-tool list portal.dat --json | jq 'select(.size > 1000000) | .id'";
  Path path;
  SelectionArgs select;
  bool json = false;

  void declare(CLI::App& sub);
  static Status run(const ListCommand& cmd, Output& out, Hints& hints);
};

// The directory or index entry of one id; an absent id is reported, not a failure.
struct InfoCommand {
  static constexpr std::string_view name = "info";
  static constexpr std::string_view description = "Get info about a specific file ID";
  static constexpr std::string_view examples =
      "  dat-tool info portal.dat 0x0600127D\n"
      "  dat-tool info both.tsy 0xA9B4FFFF --namespace eor/cell\n"
      "  dat-tool info portal.dat 0x0600127D --json | jq .size";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  bool json = false;

  void declare(CLI::App& sub);
  static Status run(const InfoCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
