#pragma once
// The command line of the project's helper programs (sample, benchmark and fuzz-seed generators,
// the benchmark timer and floor reader): --help prints the usage, and a missing or unexpected
// argument is a usage error with status 2, so a mistyped flag is never taken for a path.

#include <optional>

#include <CLI/CLI.hpp>

namespace tessary::testsupport {

// Parses into `app`. Nothing when the program should go on; otherwise the status to exit with,
// after the help or the usage error has been printed.
inline std::optional<int> parse_program_args(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
}

}  // namespace tessary::testsupport
