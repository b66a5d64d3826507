#pragma once
// landblock: a landblock's terrain and, when it has them, its objects and buildings.

#include "commands/command.hpp"

namespace tessary::app {

class Provider;

// What `landblock --json` prints for `id` (a landblock number names its terrain record). The
// static-object record is decoded before anything is printed, so a failure leaves no part of the
// document.
Status print_landblock_document(const Provider& provider, const std::optional<std::string>& ns,
                                uint32_t id, Output& out);

// A bare landblock number (low 16 bits 0) names its terrain record.
struct LandblockCommand {
  static constexpr std::string_view name = "landblock";
  static constexpr std::string_view description = "Inspect a Landblock";
  static constexpr std::string_view examples =
      "  dat-tool landblock cell.dat 0xA9B40000\n"
      "  dat-tool landblock cell.dat A9B4FFFF\n"
      "  dat-tool landblock cell.dat 0xA9B40000 --json | jq .height";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  bool json = false;

  void declare(CLI::App& sub);
  static Status run(const LandblockCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
