// `landblock` prints a landblock's terrain facts and height grid, then, when the landblock has a
// static-object record, its objects and buildings. A missing static-object record is not an
// error; an undecodable one is, after the terrain has been printed. Its arguments are declared
// beside its handler, so one place reads the whole command.
#include <CLI/CLI.hpp>

#include "commands/landblock.hpp"
#include "json_output.hpp"
#include "provider.hpp"
#include "tessary/dat/file_type.hpp"
#include "tessary/dat/records/landblock.hpp"
#include "tessary/tools/record_json.hpp"

namespace tessary::app {

namespace {

// A bare landblock number (low 16 bits 0) names its terrain record; any other id is used as given.
uint32_t terrain_id(uint32_t id) {
  return id == landblock_of(id) ? landblock_terrain_id(id) : id;
}

void print_terrain(const CellLandblock& lb, Output& out) {
  out.line("Landblock ID:   {:08X}", lb.id);
  out.line("Has Objects:     {}", lb.has_objects != 0);
  out.line("Terrain Vertices: {}", lb.terrain.size());
  out.line("Height Vertices:  {}", lb.height.size());
  out.line("");
  out.line("Heightmap (9x9):");
  // Row 8 first, so north is up; vertex (x, y) is element x * 9 + y.
  for (int y = 8; y >= 0; --y) {
    auto& buf = out.buffer();
    for (int x = 0; x < 9; ++x)
      fmt::format_to(std::back_inserter(buf), "{:>3} ", lb.height[x * 9 + y]);
    out.line("");
  }
}

void print_info(uint32_t info_id, const LandblockInfo& info, Output& out) {
  out.line("");
  out.line("Landblock Info ({:08X}):", info_id);
  out.line("Objects:   {}", info.objects.size());
  out.line("Buildings: {}", info.buildings.size());
  for (const BuildInfo& b : info.buildings)
    out.line("  Building model: {:08X} at {}", b.model_id, b.frame.origin.debug());
}

}  // namespace

Status print_landblock_document(const Provider& provider, const std::optional<std::string>& ns,
                                uint32_t id, Output& out) {
  id = terrain_id(id);
  const std::vector<uint8_t> terrain_bytes = TRY(get_file_in_namespace(provider, ns, id));
  const CellLandblock lb = TRY(CellLandblock::unpack(terrain_bytes));
  std::optional<LandblockInfo> info;
  if (auto info_bytes = get_file_in_namespace(provider, ns, landblock_info_id(id)))
    info = TRY(LandblockInfo::unpack(*info_bytes));
  return print_json(out, [&](JsonWriter& w) { write_landblock(w, lb, info ? &*info : nullptr); });
}

void LandblockCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_id(sub, id);
  add_namespace(sub, ns);
  add_json(sub, json);
}

Status LandblockCommand::run(const LandblockCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const uint32_t id = terrain_id(TRY(parse_id_arg(cmd.id)));
  hint_lookup(provider, cmd.ns, cmd.id, hints, terrain_id);
  if (cmd.json) return print_landblock_document(provider, cmd.ns, id, out);
  const std::vector<uint8_t> terrain_bytes = TRY(get_file_in_namespace(provider, cmd.ns, id));
  const CellLandblock lb = TRY(CellLandblock::unpack(terrain_bytes));
  print_terrain(lb, out);

  const uint32_t info_id = landblock_info_id(id);
  auto info_bytes = get_file_in_namespace(provider, cmd.ns, info_id);
  if (!info_bytes) return {};
  print_info(info_id, TRY(LandblockInfo::unpack(*info_bytes)), out);
  return {};
}

}  // namespace tessary::app
