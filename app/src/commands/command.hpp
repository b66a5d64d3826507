#pragma once
// What every subcommand is made of: the shape the parser and the dispatch rely on, and the
// declaring helpers for the arguments several subcommands share.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app_error.hpp"
#include "arguments.hpp"
#include "output.hpp"

namespace CLI {
class App;
}

namespace tessary::app {

// A subcommand: its name and one-line description as the help lists them, `declare` binding its
// arguments straight into its own fields, and `run` printing its results to `out` as it goes and
// returning success or the error the run reports. The parser keeps the value in place while it
// parses, so `declare` may bind to the address of any field.
template <typename C>
concept Command = std::default_initializable<C> && std::movable<C> &&
    requires(C command, const C& parsed, CLI::App& sub, Output& out) {
  { C::name } -> std::convertible_to<std::string_view>;
  { C::description } -> std::convertible_to<std::string_view>;
  command.declare(sub);
  { C::run(parsed, out) } -> std::same_as<Status>;
};

// The subcommands of the tool, in the order the help lists them.
template <Command... Cs>
struct CommandList {
  // The subcommand a command line chose, with its values.
  using Parsed = std::variant<Cs...>;
};

// PATH, the input file.
void add_path(CLI::App& sub, Path& into);
// A required id positional: ID, or the name given.
void add_id(CLI::App& sub, std::string& into, const std::string& name = "ID");
// --namespace; set when given, even to an empty label.
void add_namespace(CLI::App& sub, std::optional<std::string>& into);
// -o,--output; set when given.
void add_output(CLI::App& sub, std::optional<Path>& into, const std::string& help = "");

}  // namespace tessary::app
