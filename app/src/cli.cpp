#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

namespace tessary::app {

namespace {

// The help of `app` or of one of its subcommands, its usage line naming the whole command.
std::string help_text(const CLI::App& app, const CLI::App& target) {
  const std::string name =
      &target == &app ? app.get_name() : app.get_name() + " " + target.get_name();
  return target.get_formatter()->make_help(&target, name, CLI::AppFormatMode::Normal);
}

// The parser's message, then the usage line of the subcommand being parsed.
std::string usage_error(const CLI::App* app, const CLI::Error& e) {
  const CLI::App* target = app;
  if (auto subs = app->get_subcommands(); !subs.empty()) target = subs.front();
  const std::string help = help_text(*app, *target);
  std::string usage;
  if (size_t at = help.find("Usage:"); at != std::string::npos)
    usage = help.substr(at, help.find('\n', at) - at);
  return "error: " + std::string(e.what()) + "\n\n" + usage +
         "\n\nFor more information, try '--help'.\n";
}

// The number of single-character insertions, deletions and substitutions that turn `a` into `b`.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitute = diagonal + (a[i - 1] != b[j - 1]);
      diagonal = row[j];
      row[j] = std::min({substitute, row[j] + 1, row[j - 1] + 1});
    }
  }
  return row[b.size()];
}

// The subcommand `name` is most likely a typo of: the nearest within a third of its length (at
// least one edit), the first listed on a tie. Nothing when none is that near.
std::optional<std::string> closest_subcommand(const CLI::App& app, const std::string& name) {
  std::optional<std::string> best;
  size_t best_distance = std::max<size_t>(1, name.size() / 3) + 1;
  for (const CLI::App* sub : app.get_subcommands({})) {
    const size_t d = edit_distance(name, sub->get_name());
    if (d < best_distance) {
      best = sub->get_name();
      best_distance = d;
    }
  }
  return best;
}

// Reports a name that is no subcommand of `app`; returns the usage-error status.
int unrecognized_subcommand(const CLI::App& app, const std::string& name) {
  std::string message = "unrecognized subcommand '" + name + "'";
  if (auto near = closest_subcommand(app, name)) message += "\n\n  did you mean '" + *near + "'?";
  std::cerr << usage_error(&app, CLI::ParseError(message, 2));
  return 2;
}

// The `help` subcommand: the top-level help, or the help of the subcommand it names.
int print_help(const CLI::App& app, const std::string& name) {
  const CLI::App* target = &app;
  if (!name.empty()) {
    try {
      target = app.get_subcommand(name);
    } catch (const CLI::OptionNotFound&) {
      return unrecognized_subcommand(app, name);
    }
  }
  std::cout << help_text(app, *target);
  return 0;
}

// A command's values and the subcommand they are bound to, in place for the whole parse.
template <Command C>
struct Declared {
  C command;
  CLI::App* sub = nullptr;

  void declare(CLI::App& app) {
    sub = app.add_subcommand(std::string(C::name), std::string(C::description));
    sub->footer("Examples:\n" + std::string(C::examples));
    command.declare(*sub);
  }
  // Moves the values into `chosen` when the command line chose this subcommand.
  template <typename Parsed>
  bool take_if_chosen(Parsed& chosen) {
    if (!sub->parsed()) return false;
    chosen = std::move(command);
    return true;
  }
};

// Parses into every command of the list. The parser's own help subcommand comes after them.
template <Command... Cs>
std::variant<std::variant<Cs...>, int> parse(CommandList<Cs...>, int argc,
                                             const char* const* argv) {
  CLI::App app{
      "Inspects, extracts and repackages the game client's DAT files and TSY archives.\n"
      "The README.md beside the sources describes every command.",
      "tessary-tools"};
  app.failure_message(usage_error);
  app.set_version_flag("-V,--version", "tessary-tools 0.1.0");
  app.require_subcommand(1);
  std::tuple<Declared<Cs>...> commands;
  std::apply([&app](Declared<Cs>&... each) { (each.declare(app), ...); }, commands);
  std::string help_of;
  CLI::App* help =
      app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", help_of, "The subcommand whose help to print");

  if (argc <= 1) {
    std::cerr << app.help();
    return 2;
  }
  if (const std::string first = argv[1]; !first.starts_with('-')) {
    try {
      app.get_subcommand(first);
    } catch (const CLI::OptionNotFound&) {
      return unrecognized_subcommand(app, first);
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? 0 : 2;
  }
  if (help->parsed()) return print_help(app, help_of);
  std::variant<Cs...> chosen;
  std::apply([&chosen](Declared<Cs>&... each) { (each.take_if_chosen(chosen) || ...); }, commands);
  return chosen;
}

}  // namespace

std::variant<ParsedCommand, int> parse_command_line(int argc, const char* const* argv) {
  return parse(AllCommands{}, argc, argv);
}

}  // namespace tessary::app
