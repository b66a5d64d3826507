#pragma once
// unpack and convert: client files to [ID].[TYPE] files or to one archive, a resource at a time.

#include "commands/command.hpp"

namespace tessary::app {

// Every selected resource of a DAT file or archive into DIR, one file each, named [ID].[TYPE];
// an archive of several namespaces gets one folder per namespace. With --convert, textures become
// {ID}.png and sounds {ID}.wav.
struct UnpackCommand {
  static constexpr std::string_view name = "unpack";
  static constexpr std::string_view description =
      "Write every resource into a directory as [ID].[TYPE] files";
  static constexpr std::string_view examples =
      "  dat-tool unpack portal.dat portal\n"
      "  dat-tool unpack both.tsy cells --namespace eor/cell --type landblock --keep-going\n"
      "  dat-tool unpack portal.dat pictures --type texture --convert";
  Path path;
  Path dir;
  std::optional<std::string> ns;
  SelectionArgs select;
  bool keep_going = false;
  bool convert = false;

  void declare(CLI::App& sub);
  static Status run(const UnpackCommand& cmd, Output& out, Hints& hints);
};

// DAT files and archives into one archive, as tsy-pack would pack their unpacked resources.
struct ConvertCommand {
  static constexpr std::string_view name = "convert";
  static constexpr std::string_view description =
      "Write DAT files and archives into one TSY archive";
  static constexpr std::string_view examples =
      "  dat-tool convert portal.dat cell.dat -o client.tsy -c\n"
      "  dat-tool convert extra.dat -o extra.tsy --namespace mod/extra";
  std::vector<Path> inputs;
  Path output;
  std::optional<std::string> ns;
  SelectionArgs select;
  bool compress = false;

  void declare(CLI::App& sub);
  static Status run(const ConvertCommand& cmd, Output& out, Hints& hints);
};

}  // namespace tessary::app
