#pragma once
// diff: which resources two DAT files or archives (in any combination) add, remove or change.

#include <optional>
#include <string>

#include "commands/command.hpp"

namespace tessary::app {

// Resources are matched by (namespace, id) and compared as the expanded bytes `export` writes.
// Status 0 whatever the differences; with --exit-code, 3 when there are any.
struct DiffCommand {
  static constexpr std::string_view name = "diff";
  static constexpr std::string_view description =
      "Show the resources two DAT files or archives add, remove or change";
  static constexpr std::string_view examples =
      "  dat-tool diff old/portal.dat new/portal.dat\n"
      "  dat-tool diff portal.dat portal.tsy --exit-code\n"
      "  dat-tool diff old.tsy new.tsy --type texture --range 0x06000000-0x06FFFFFF --json";
  Path a;
  Path b;
  std::optional<std::string> ns;
  bool exit_code = false;
  bool json = false;
  SelectionArgs select;

  void declare(CLI::App& sub);
  static Status run(const DiffCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
