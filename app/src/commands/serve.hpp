#pragma once
// serve: a read-only web page that browses the opened files, and its JSON API.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.hpp"

namespace tessary::app {

// Opens every PATH once, prints "Serving {n} files at {url}" and answers until SIGINT or SIGTERM.
struct ServeCommand {
  static constexpr std::string_view name = "serve";
  static constexpr std::string_view description = "Browse the files in a web browser";
  static constexpr std::string_view examples =
      "  dat-tool serve portal.dat cell.dat\n"
      "  dat-tool serve client.tsy --port 0 --bind ::1";
  std::vector<Path> paths;
  uint16_t port = 8080;
  std::string bind = "127.0.0.1";

  void declare(CLI::App& sub);
  static Status run(const ServeCommand& cmd, Output& out);
};

}  // namespace tessary::app
