// The tool's entry: parses the command line, runs the chosen command, and turns its result and
// the fate of its output into the exit status. Hints come last, after the output or the report.
#include "cli.hpp"

namespace tessary::app {

namespace {

int run(int argc, const char* const* argv) {
  auto parsed = parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  Output out;
  Hints hints;
  Status result = std::visit(
      [&out, &hints]<Command C>(const C& command) { return run_command(command, out, hints); },
      std::get<ParsedCommand>(parsed));
  out.flush();
  // Results that never reached standard output (a full disk) are a failed run, not a success.
  if (result && out.write_error() != 0)
    result = std::unexpected(
        AppError(IoError::from_errno(out.write_error())).context("failed printing to stdout"));
  Output err(2);
  if (!result) err.write(result.error().report());
  err.write(hints.text());
  return result ? 0 : 1;
}

}  // namespace
}  // namespace tessary::app

int main(int argc, char** argv) {
  return tessary::app::run(argc, argv);
}
