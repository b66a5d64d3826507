#pragma once
// The command line: the parser over every registered command.

#include <variant>

#include "commands.hpp"

namespace tessary::app {

using ParsedCommand = AllCommands::Parsed;

// Either the chosen subcommand with its values, or the exit status of a run the parser already
// ended (help, version, usage error) after printing its text.
std::variant<ParsedCommand, int> parse_command_line(int argc, const char* const* argv);

}  // namespace tessary::app
