// `weenie-find` over a portal DAT with 5,000 weenie tables of 20 templates each (about 20 MB):
// every candidate is fetched, decoded whole and released before the next.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands.hpp"
#include "tessary/common/io.hpp"
#include "weenie_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using tessary::bench::kWeenieTables;
using tessary::bench::kWeeniesPerTable;

fs::path write_portal() {
  const fs::path path = fs::temp_directory_path() / "bench_weenie_portal.dat";
  if (!tessary::write_file(path, tessary::bench::build_weenie_portal())) std::abort();
  return path;
}

void BM_WeenieFind(benchmark::State& state) {
  static const fs::path portal = write_portal();
  const int devnull = ::open("/dev/null", O_WRONLY);
  // A class id in the last table: the whole range is scanned and one hit printed.
  const tessary::app::WeenieFindCommand cmd{portal,
                                            std::to_string(kWeenieTables * kWeeniesPerTable)};
  for (auto _ : state) {
    tessary::app::Output out(devnull);
    tessary::app::Hints hints;
    if (!tessary::app::run_command(cmd, out, hints)) state.SkipWithError("weenie-find failed");
  }
  ::close(devnull);
  state.counters["tables/s"] =
      benchmark::Counter(kWeenieTables, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WeenieFind)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
