/*
 * Declares the options that several subcommands share, each bound straight to a field the command
 * owns. --type and --range carry validators, so a value they cannot read is rejected while the
 * command line is parsed, as a usage error, before any command runs.
 */
#include "commands/command.hpp"

#include <CLI/CLI.hpp>

namespace tessary::app {

void add_path(CLI::App& sub, Path& into) {
  sub.add_option("PATH", into, "Path to the DAT or TSY file")->required();
}

void add_id(CLI::App& sub, std::string& into, const std::string& name, const std::string& what) {
  // The help line joins the caller's description with the id syntax that parse_id_auto accepts.
  sub.add_option(name, into, what + ": decimal, unless it starts with 0x or has a hex letter (A-F)")
      ->required();
}

void add_namespace(CLI::App& sub, std::optional<std::string>& into) {
  sub.add_option("--namespace", into, "Namespace label for multi-namespace TSY archives")
      ->type_name("NAMESPACE");
}

void add_output(CLI::App& sub, std::optional<Path>& into, const std::string& help) {
  sub.add_option("-o,--output", into, help)->type_name("OUT");
}

void add_selection(CLI::App& sub, SelectionArgs& into) {
  // delimiter(',') splits "6,FE" into two values, each checked on its own. Repeating --type adds
  // to the same list.
  sub.add_option("--type", into.types,
                 "Only resources of these types: hexadecimal codes (6, 0x06, FE) or words "
                 "(texture, landblock, ...), repeatable, comma-separated")
      ->type_name("TYPE")
      ->delimiter(',')
      ->check(CLI::Validator(
          [](std::string& text) {
            // A CLI11 validator returns an empty string to accept a value and the message to
            // reject it. The text itself is left unchanged here; it is parsed again when the
            // selection is built.
            auto code = parse_type_arg(text);
            return code ? std::string() : code.error();
          },
          ""));
  sub.add_option("--range", into.range, "Only ids from FIRST to LAST, both included")
      ->type_name("FIRST-LAST")
      ->check(CLI::Validator(
          [](std::string& text) {
            auto range = parse_range_arg(text);
            return range ? std::string() : range.error();
          },
          ""));
}

void add_json(CLI::App& sub, bool& into, const std::string& help) {
  sub.add_flag("--json", into, help);
}

}  // namespace tessary::app
