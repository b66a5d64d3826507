#pragma once
// weenie, weenie-find and weenie-export: object templates, by resource id, by class id, or all.

#include "commands/command.hpp"

namespace tessary::app {

class Provider;

// What `weenie --json` prints for resource `id`: the template, or why the resource holds none.
Status print_weenie_document(const Provider& provider, const std::optional<std::string>& ns,
                             uint32_t id, Output& out);

// One template's facts and property counts; an undecodable resource is reported, not a failure.
struct WeenieCommand {
  static constexpr std::string_view name = "weenie";
  static constexpr std::string_view description = "Inspect a Weenie template";
  static constexpr std::string_view examples =
      "  dat-tool weenie portal.dat 0x0E001000\n"
      "  dat-tool weenie portal.dat 0x0E001000 --json | jq .properties.int";
  Path path;
  std::string id;
  std::optional<std::string> ns;
  bool json = false;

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
      "  dat-tool weenie-find portal.dat 0x10\n"
      "  dat-tool weenie-find portal.dat 16 --json | jq '.hits[].table'";
  Path path;
  std::string wcid;
  bool json = false;

  void declare(CLI::App& sub);
  static Status run(const WeenieFindCommand& cmd, Output& out, Hints& hints);
};

// Every template of every weenie table (the candidates of weenie-find) as one JSON document, on
// standard output or in a file; undecodable tables are counted, not reported.
struct WeenieExportCommand {
  static constexpr std::string_view name = "weenie-export";
  static constexpr std::string_view description = "Export every Weenie template to JSON";
  static constexpr std::string_view examples =
      "  dat-tool weenie-export portal.dat -o out/weenies.json\n"
      "  dat-tool weenie-export portal.dat | jq '.weenies[] | select(.class_id == 16) | .name'";
  Path path;
  std::optional<Path> output;
  std::optional<std::string> ns;

  void declare(CLI::App& sub);
  static Status run(const WeenieExportCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
