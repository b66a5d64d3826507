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
#include "hints.hpp"
#include "output.hpp"
#include "selection_args.hpp"

namespace CLI {
class App;
}

namespace tessary::app {

// A subcommand: its name and one-line description as the help lists them, the example lines its
// help ends with (indented by two blanks, no final line feed), `declare` binding its arguments
// straight into its own fields, and `run` printing its results to `out` as it goes and returning
// success or the error the run reports; a command that can give hints takes `hints` too. The
// parser keeps the value in place while it parses, so `declare` may bind to the address of any
// field.
template <typename C>
concept Command = std::default_initializable<C> && std::movable<C> &&
    requires(C command, const C& parsed, CLI::App& sub, Output& out, Hints& hints) {
  { C::name } -> std::convertible_to<std::string_view>;
  { C::description } -> std::convertible_to<std::string_view>;
  { C::examples } -> std::convertible_to<std::string_view>;
  command.declare(sub);
  requires requires { { C::run(parsed, out) } -> std::same_as<Status>; } ||
      requires { { C::run(parsed, out, hints) } -> std::same_as<Status>; };
};

// Runs a parsed command, handing it `hints` when it takes them.
template <Command C>
Status run_command(const C& command, Output& out, Hints& hints) {
  if constexpr (requires { C::run(command, out, hints); })
    return C::run(command, out, hints);
  else
    return C::run(command, out);
}

// The subcommands of the tool, in the order the help lists them.
template <Command... Cs>
struct CommandList {
  // The subcommand a command line chose, with its values.
  using Parsed = std::variant<Cs...>;
};

// PATH, the input file.
void add_path(CLI::App& sub, Path& into);
// A required id positional: ID, or the name given, described as `what` and the id syntax.
void add_id(CLI::App& sub, std::string& into, const std::string& name = "ID",
            const std::string& what = "Resource id");
// --namespace; set when given, even to an empty label.
void add_namespace(CLI::App& sub, std::optional<std::string>& into);
// -o,--output; set when given.
void add_output(CLI::App& sub, std::optional<Path>& into, const std::string& help);
// --type (repeatable, comma lists) and --range; a value they cannot read is a usage error.
void add_selection(CLI::App& sub, SelectionArgs& into);
// --json, a flag.
void add_json(CLI::App& sub, bool& into, const std::string& help = "Print the answer as JSON");

}  // namespace tessary::app
