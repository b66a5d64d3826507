#pragma once
// verify: a full integrity check of a DAT file or an archive, every problem on its own line.

#include "commands/command.hpp"

namespace tessary::app {

// Status 1 with problems, and a report counting them; a file that cannot be opened fails as
// every command does.
struct VerifyCommand {
  static constexpr std::string_view name = "verify";
  static constexpr std::string_view description =
      "Check a DAT file or archive whole, reporting every problem";
  static constexpr std::string_view examples =
      "  dat-tool verify portal.dat\n"
      "  dat-tool verify portal.tsy --json";
  Path path;
  bool json = false;

  void declare(CLI::App& sub);
  static Status run(const VerifyCommand& cmd, Output& out);
};

}  // namespace tessary::app
