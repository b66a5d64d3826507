// `world-map` draws the terrain records of a cell dataset into one picture, in ascending id
// order, so that on shared edge vertices the later landblock wins. A terrain record that cannot
// be read or decoded is passed over with a warning; the picture of the others is still written.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/destination.hpp"
#include "commands/world_map.hpp"
#include "provider.hpp"
#include "tessary/common/png.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/file_type.hpp"
#include "tessary/dat/namespace.hpp"
#include "tessary/dat/records/landblock.hpp"
#include "tessary/tools/world_map.hpp"

namespace tessary::app {

namespace {

constexpr std::string_view kCellNamespace = "eor/cell";

// The terrain record ids, ascending: on a DAT file by the file's classification, on an archive
// the ids of the cell id rule in namespace `ns`.
std::vector<uint32_t> terrain_ids(const Provider& provider, std::string_view ns) {
  std::vector<uint32_t> ids;
  if (const DatDatabase* db = provider.dat()) {
    const DatasetKind kind = dataset_kind(db->header());
    for (const DatFileEntry& e : db->entries())
      if (e.file_type_in_dat(kind) == DatFileType::LandblockTerrain) ids.push_back(e.id);
    return ids;
  }
  TsyIndexWalker walker(*provider.tsy());
  while (!walker.done()) {
    auto chunk = walker.next_chunk();
    if (!chunk) continue;
    for (const TsyEntry& e : *chunk)
      if (e.file_id == landblock_terrain_id(e.file_id))
        if (auto label = e.namespace_id(); label && label->as_str() == ns)
          ids.push_back(e.file_id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

DatResult<CellLandblock> read_terrain(const Provider& provider,
                                      const std::optional<std::string>& ns, uint32_t id) {
  const std::vector<uint8_t> bytes = TRY(get_file_in_namespace(provider, ns, id));
  return CellLandblock::unpack(bytes);
}

// "Drawing landblocks: i of n" on standard error while it is a terminal, redrawn at most ten
// times a second and erased before any other line and at the end.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() { erase(); }

  void update(size_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(100);
    err_.write(fmt::format("\rDrawing landblocks: {} of {}", done, total_));
    err_.flush();
    drawn_ = true;
  }
  void erase() {
    if (!drawn_) return;
    err_.write("\r\x1b[K");
    err_.flush();
    drawn_ = false;
  }
  Output& err() { return err_; }

 private:
  size_t total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point next_{};
  Output err_{STDERR_FILENO};
};

}  // namespace

void WorldMapCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_output(sub, output, "Output file, - for standard output (default: world-map.png)");
  add_namespace(sub, ns);
}

Status WorldMapCommand::run(const WorldMapCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  const std::optional<std::string> ns = cmd.ns.value_or(std::string(kCellNamespace));
  const std::vector<uint32_t> ids = terrain_ids(provider, *ns);
  if (ids.empty())
    return std::unexpected(AppError(fmt::format("{} holds no landblocks", display(cmd.path))));
  WorldMap map = TRY(WorldMap::create());
  size_t drawn = 0;
  {
    Progress progress(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      progress.update(i);
      auto terrain = read_terrain(provider, ns, ids[i]);
      if (!terrain) {
        progress.erase();
        progress.err().line("warning: {:08X}: {}", ids[i], AppError(terrain.error()).one_line());
        progress.err().flush();
        continue;
      }
      map.draw(ids[i], *terrain);
      ++drawn;
    }
  }
  auto png = encode_png(map.image(), PngPacking::UpRuns);
  if (!png) return std::unexpected(AppError(png.error()));
  const Path target = cmd.output.value_or(Path("world-map.png"));
  Destination dest(cmd.output, out);
  TRY(dest.check(provider, target, true));
  TRY(dest.write(target, {*png}));
  dest.lines().line("Drew {} landblocks into {}", drawn, debug_quoted(target));
  return {};
}

}  // namespace tessary::app
