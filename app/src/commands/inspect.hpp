#pragma once
// meta, list and info: what the input file and its resources are, without writing anything.

#include "commands/command.hpp"

namespace tessary::app {

// The provider kind and file count, then the header facts of the DAT file or the archive.
struct MetaCommand {
  static constexpr std::string_view name = "meta";
  static constexpr std::string_view description = "List meta info about the TSY/DAT file itself";
  Path path;

  void declare(CLI::App& sub);
  static Status run(const MetaCommand& cmd, Output& out);
};

// One line per resource: ids ascending on a DAT file, index order on an archive.
struct ListCommand {
  static constexpr std::string_view name = "list";
  static constexpr std::string_view description = "List all files in the DAT";
  Path path;

  void declare(CLI::App& sub);
  static Status run(const ListCommand& cmd, Output& out);
};

// The directory or index entry of one id; an absent id is reported, not a failure.
struct InfoCommand {
  static constexpr std::string_view name = "info";
  static constexpr std::string_view description = "Get info about a specific file ID";
  Path path;
  std::string id;
  std::optional<std::string> ns;

  void declare(CLI::App& sub);
  static Status run(const InfoCommand& cmd, Output& out);
};

}  // namespace tessary::app
