#pragma once
// weenie and weenie-find: object templates, by resource id or by class id.

#include "commands/command.hpp"

namespace tessary::app {

// One template's facts and property counts; an undecodable resource is reported, not a failure.
struct WeenieCommand {
  static constexpr std::string_view name = "weenie";
  static constexpr std::string_view description = "Inspect a Weenie template";
  static constexpr std::string_view examples = "  dat-tool weenie portal.dat 0x0E001000";
  Path path;
  std::string id;
  std::optional<std::string> ns;

  void declare(CLI::App& sub);
  static Status run(const WeenieCommand& cmd, Output& out, Hints& hints);
};

// Every table in the weenie range holding the class id; undecodable tables are skipped.
struct WeenieFindCommand {
  static constexpr std::string_view name = "weenie-find";
  static constexpr std::string_view description =
      "Scan table records for a WCID-based Weenie entry";
  static constexpr std::string_view examples =
      "  dat-tool weenie-find portal.dat 16\n"
      "  dat-tool weenie-find portal.dat 0x10";
  Path path;
  std::string wcid;

  void declare(CLI::App& sub);
  static Status run(const WeenieFindCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
