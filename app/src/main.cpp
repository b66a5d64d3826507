// The tool's entry: parses the command line, runs the chosen command, and turns its result and
// the fate of its output into the exit status.
#include "cli.hpp"

namespace tessary::app {

namespace {

int run(int argc, const char* const* argv) {
  auto parsed = parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  Output out;
  Status result = std::visit([&out]<Command C>(const C& command) { return C::run(command, out); },
                             std::get<ParsedCommand>(parsed));
  out.flush();
  // Results that never reached standard output (a full disk) are a failed run, not a success.
  if (result && out.write_error() != 0)
    result = std::unexpected(
        AppError(IoError::from_errno(out.write_error())).context("failed printing to stdout"));
  if (result) return 0;
  Output err(2);
  err.write(result.error().report());
  return 1;
}

}  // namespace
}  // namespace tessary::app

int main(int argc, char** argv) {
  return tessary::app::run(argc, argv);
}
