// What `serve` costs on the generated inputs (--data=DIR, default bench/data; skipped when
// absent), without the network: opening a file with its tables next to what `meta` costs, and
// the server time of the answers the page asks for most: a page of the table, a filtered page,
// a weenie table, a texture preview the first time (decoded and written as PNG) and from the
// cache after.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/inspect_json.hpp"
#include "data_dir.hpp"
#include "hints.hpp"
#include "provider.hpp"
#include "serve/catalog.hpp"
#include "serve/routes.hpp"
#include "tessary/dat/file_type.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessary;
using namespace tessary::app;

fs::path g_data_dir;

fs::path input(const char* name) { return g_data_dir / name; }

void BM_MetaOfCell1m(benchmark::State& state) {
  for (auto _ : state) {
    Hints hints;
    auto provider = Provider::open(input("cell_1m.dat"), hints);
    if (!provider) return state.SkipWithError(provider.error().one_line().c_str());
    std::string text;
    Output out(text);
    if (!print_meta_json(*provider, out)) return state.SkipWithError("meta failed");
    out.flush();
    benchmark::DoNotOptimize(text);
  }
}

// Opening the file with its tables, then the two answers the page's first view asks for.
void BM_ServeOpenCell1mWithFirstPage(benchmark::State& state) {
  for (auto _ : state) {
    auto file = serve::ServedFile::open(input("cell_1m.dat"));
    if (!file) return state.SkipWithError(file.error().one_line().c_str());
    std::vector<std::unique_ptr<serve::ServedFile>> files;
    files.push_back(std::move(*file));
    const serve::Router router(std::move(files));
    benchmark::DoNotOptimize(router.answer("/api/files"));
    benchmark::DoNotOptimize(router.answer("/api/files/0/list"));
  }
}

// The opened files and some ids of each kind, for the per-answer benchmarks.
struct Served {
  std::unique_ptr<serve::Router> router;
  std::vector<uint32_t> textures;
  std::vector<uint32_t> tables;  // weenie tables
};

// Files 0, 1 and 2 of the router: cell_1m.dat, textures.dat (every texture format) and
// weenies.dat (weenie tables).
const Served* served() {
  static const std::optional<Served> kept = []() -> std::optional<Served> {
    std::vector<std::unique_ptr<serve::ServedFile>> files;
    for (const char* name : {"cell_1m.dat", "textures.dat", "weenies.dat"}) {
      auto file = serve::ServedFile::open(input(name));
      if (!file) return std::nullopt;
      files.push_back(std::move(*file));
    }
    Served s;
    for (const serve::ResourceRow& row : files[1]->rows())
      if (row.type == uint32_t(DatFileType::Texture)) s.textures.push_back(row.id);
    for (const serve::ResourceRow& row : files[2]->rows()) s.tables.push_back(row.id);
    s.router = std::make_unique<serve::Router>(std::move(files));
    return s;
  }();
  return kept ? &*kept : nullptr;
}

void answer(benchmark::State& state, const std::string& target) {
  const Served* s = served();
  if (!s) return state.SkipWithError("cannot open cell_1m.dat, textures.dat and weenies.dat");
  for (auto _ : state) {
    const serve::Response r = s->router->answer(target);
    if (r.status != 200) return state.SkipWithError(target.c_str());
    benchmark::DoNotOptimize(r);
  }
}

void BM_PageOf100(benchmark::State& state) { answer(state, "/api/files/0/list?offset=500000"); }
void BM_FilteredPageOf100(benchmark::State& state) {
  answer(state, "/api/files/0/list?type=landblock&offset=20000");
}
void BM_WeenieTable(benchmark::State& state) {
  const Served* s = served();
  if (!s || s->tables.empty()) return state.SkipWithError("no weenie tables in weenies.dat");
  answer(state, fmt::format("/api/files/2/weenie-table/{:08X}", s->tables.front()));
}

// Each texture once: decoded and written as PNG, as the first view of its page costs.
void BM_TexturePreviewFirstTime(benchmark::State& state) {
  const Served* s = served();
  if (!s || s->textures.empty()) return state.SkipWithError("no textures in textures.dat");
  // Every third, so that the thousand spread over all the formats.
  size_t next = 0;
  for (auto _ : state) {
    const uint32_t id = s->textures[next++ * 3 % s->textures.size()];
    benchmark::DoNotOptimize(s->router->answer(fmt::format("/api/files/1/converted/{:08X}", id)));
  }
}

void BM_TexturePreviewCached(benchmark::State& state) {
  const Served* s = served();
  if (!s || s->textures.empty()) return state.SkipWithError("no textures in textures.dat");
  answer(state, fmt::format("/api/files/1/converted/{:08X}", s->textures.front()));
}

BENCHMARK(BM_MetaOfCell1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeOpenCell1mWithFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageOf100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilteredPageOf100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeenieTable)->Unit(benchmark::kMicrosecond);
// Once for each of 1,000 of the 3,250 textures, none from the cache.
BENCHMARK(BM_TexturePreviewFirstTime)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_TexturePreviewCached)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  g_data_dir = tessary::bench::data_dir_from_args(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
