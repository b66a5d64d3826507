#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <tuple>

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

// Reports a name that is no subcommand of `app`; returns the usage-error status.
int unrecognized_subcommand(const CLI::App& app, const std::string& name) {
  std::cerr << usage_error(&app, CLI::ParseError("unrecognized subcommand '" + name + "'", 2));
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
  CLI::App app{"", "tessary-tools"};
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
