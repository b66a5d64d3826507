#pragma once
// Every subcommand of the tool, registered in one list.
//
// How a command is added: write a struct for it in a header under commands/ (a new one, or the
// header of the commands it shares helpers with) that meets the Command concept of
// commands/command.hpp: its fields hold its arguments, `name` and `description` are what the help
// lists and `examples` what its own help ends with, `declare` binds its arguments to its fields
// (PATH, ID, --namespace and -o through the shared add_* helpers), and the static `run` is its
// handler (taking the run's Hints when it can give any). Define `declare` and `run` side by
// side in the matching .cpp, add that file to app/CMakeLists.txt, and name the struct in
// AllCommands below at the place its help line should take. Nothing else names commands: the
// parser declares and picks the chosen one by type, and the dispatch calls its `run`.

#include "commands/command.hpp"
#include "commands/diff.hpp"
#include "commands/export.hpp"
#include "commands/inspect.hpp"
#include "commands/landblock.hpp"
#include "commands/serve.hpp"
#include "commands/spell_export.hpp"
#include "commands/tsy_pack.hpp"
#include "commands/unpack.hpp"
#include "commands/verify.hpp"
#include "commands/weenie.hpp"
#include "commands/world_map.hpp"

namespace tessary::app {

using AllCommands =
    CommandList<MetaCommand, ListCommand, InfoCommand, ExportCommand, SpellExportCommand,
                ExtractCommand, WeenieCommand, WeenieFindCommand, WeenieExportCommand,
                LandblockCommand, WorldMapCommand, TsyPackCommand, UnpackCommand, ConvertCommand,
                VerifyCommand, DiffCommand, ServeCommand>;

}  // namespace tessary::app
