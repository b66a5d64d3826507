// The tool's entry: parses the command line, runs the chosen command, and turns its result and
// the fate of its output into the exit status. Hints come last, after the output or the report.
#include <cerrno>
#include <iostream>
#include <new>
#include <sstream>

#include "cli.hpp"

namespace tessary::app {

namespace {

// Runs the command. Memory a file makes a command ask for may not be there: an exhausted
// allocation unwinds the command like any other failure, so its pending outputs are removed on
// the way out, and becomes the run's error report.
Status run_chosen(const ParsedCommand& parsed, Output& out, Hints& hints) {
  try {
    return std::visit(
        [&]<Command C>(const C& command) { return run_command(command, out, hints); }, parsed);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AppError(IoError::from_errno(ENOMEM)));
  }
}

AppError stdout_failed(int code) {
  return AppError(IoError::from_errno(code)).context("failed printing to stdout");
}

int report(const AppError& error) {
  if (error.quiet_status() != 0) return error.quiet_status();
  Output err(2);
  // Reports quote names and texts from files; on a terminal only their own line breaks stay.
  err.write(err.shown(error.report(), true));
  return 1;
}

// What the parser prints on standard output (help, version) is handed to `out`, so that a failure
// to write it fails the run, as it does for a command's output.
std::variant<ParsedCommand, int> parse_into(Output& out, int argc, const char* const* argv) {
  std::ostringstream text;
  std::streambuf* const standard = std::cout.rdbuf(text.rdbuf());
  auto parsed = parse_command_line(argc, argv);
  std::cout.rdbuf(standard);
  out.write(text.view());
  return parsed;
}

int run(int argc, const char* const* argv) {
  Output out;
  auto parsed = parse_into(out, argc, argv);
  const int* parser_status = std::get_if<int>(&parsed);
  Hints hints;
  Status result =
      parser_status ? Status() : run_chosen(std::get<ParsedCommand>(parsed), out, hints);
  out.flush();
  // Results that never reached standard output (a full disk) are a failed run, not a success.
  const int status = parser_status ? *parser_status : 0;
  if (result && status == 0 && out.write_error() != 0)
    result = std::unexpected(stdout_failed(out.write_error()));
  const int code = result ? status : report(result.error());
  Output err(2);
  err.write(err.shown(hints.text(), true));
  return code;
}

}  // namespace
}  // namespace tessary::app

int main(int argc, char** argv) {
  return tessary::app::run(argc, argv);
}
