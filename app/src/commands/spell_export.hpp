#pragma once
// spell-export: the spell table as a JSON document, on standard output or in a file.

#include <cstdint>
#include <vector>

#include "commands/command.hpp"

namespace tessary::app {

// The filters and fields are the spellings of the fixed sets, in command-line order; the parser
// has checked every one.
struct SpellExportCommand {
  static constexpr std::string_view name = "spell-export";
  static constexpr std::string_view description = "Export the spell table to JSON";
  static constexpr std::string_view examples =
      "  dat-tool spell-export portal.dat --schools war,void --categories 5\n"
      "  dat-tool spell-export portal.dat --fields name,power -o out/spells.json";
  Path path;
  std::optional<std::string> ns;
  std::vector<std::string> schools;
  std::vector<uint32_t> categories;
  std::vector<std::string> fields;
  std::string preset = "base";
  std::optional<Path> output;

  void declare(CLI::App& sub);
  static Status run(const SpellExportCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
