// The output path of `list` and `meta` through the command handlers, on a 100k-entry cell DAT and
// a 100k-entry archive written to the temporary directory: `list` less `meta` of the same file is
// the cost of formatting and writing the lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "commands.hpp"
#include "tessary/common/io.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/testsupport/dat_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = tessary::app;

// The item count reported by run_to_devnull is per entry, so items per second compare the DAT and
// the archive one resource at a time.
constexpr uint32_t kEntries = 100'000;
// Both files live in the temporary directory and are removed by main once every benchmark has run.
const fs::path kDatPath = fs::temp_directory_path() / "bench_list_cell.dat";
const fs::path kTsyPath = fs::temp_directory_path() / "bench_list.tsy";

// Built on the first call through a function-local static, outside any timed loop, so later calls
// and the other benchmark reuse the same file.
const fs::path& dat_path() {
  static const fs::path path = [] {
    tessary::testsupport::DatWriter w(256, 2);
    const uint8_t data[40] = {};
    // Every entry points at the one 40-byte chain, so the directory holds 100k entries while the
    // data stays tiny.
    const uint32_t shared = w.add_chain(data);
    for (uint32_t i = 0; i < kEntries; ++i)
      w.add_entry(
          {.bit_flags = 0, .id = (i / 32) << 16 | (0x0100 + i % 32), .offset = shared, .size = 40});
    // Without the file no benchmark can measure anything, so a failed write stops the program.
    if (!tessary::write_file(kDatPath, w.finish())) std::abort();
    return kDatPath;
  }();
  return path;
}

const fs::path& tsy_path() {
  static const fs::path path = [] {
    auto w = tessary::TsyStreamWriter::create(tessary::File::create(kTsyPath).value(), false);
    const uint8_t data[40] = {};
    for (uint32_t i = 0; i < kEntries; ++i)
      if (!w->add(i % 2 ? "eor/cell" : "eor/portal", i, 6, data)) std::abort();
    if (!tessary::TsyStreamWriter::finish(std::move(*w))) std::abort();
    return kTsyPath;
  }();
  return path;
}

template <typename Command>
void run_to_devnull(benchmark::State& state, const fs::path& path) {
  // /dev/null is opened once, outside the timing, so the figures hold formatting and write calls
  // but no disk.
  const int devnull = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    // A new Output and Hints each iteration, so no run starts with state left by the one before.
    app::Output out(devnull);
    app::Hints hints;
    if (!app::run_command(Command{path}, out, hints)) state.SkipWithError("the command failed");
  }
  ::close(devnull);
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_DatMeta(benchmark::State& state) {
  run_to_devnull<app::MetaCommand>(state, dat_path());
}
void BM_DatList(benchmark::State& state) {
  run_to_devnull<app::ListCommand>(state, dat_path());
}
void BM_TsyMeta(benchmark::State& state) {
  run_to_devnull<app::MetaCommand>(state, tsy_path());
}
void BM_TsyList(benchmark::State& state) {
  run_to_devnull<app::ListCommand>(state, tsy_path());
}
BENCHMARK(BM_DatMeta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsyMeta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsyList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The error_code overloads keep a file that was never created from throwing.
  std::error_code ignored;
  fs::remove(kDatPath, ignored);
  fs::remove(kTsyPath, ignored);
  return 0;
}
