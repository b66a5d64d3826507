#pragma once
// tsy-pack: a flat directory of [ID].[TYPE] files (both hexadecimal) into one TSY archive.

#include "commands/command.hpp"

namespace tessary::app {

// The archive's namespace label comes from OUTPUT's stem; OUTPUT is replaced only once the
// whole archive is written.
struct TsyPackCommand {
  static constexpr std::string_view name = "tsy-pack";
  static constexpr std::string_view description = "Pack a directory into a TSY archive";
  static constexpr std::string_view examples =
      "  dat-tool tsy-pack loose portal.tsy --compress";
  Path input;
  Path output;
  bool compress = false;

  void declare(CLI::App& sub);
  static Status run(const TsyPackCommand& cmd, Output& out);
};

}  // namespace tessary::app
