// Where `unpack --convert` spends its time on pictures: per texture format, decoding alone
// (Decode) and decoding then writing the PNG (DecodePng) over every texture of that format in
// textures.dat, the file make-bench-data generates. The difference is the PNG writing. Pass the
// data directory with --data=DIR (default bench/data); without textures.dat nothing runs.
// Bytes per second count the decoded pixels at 4 bytes each, whatever layout the picture has.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data_dir.hpp"
#include "tessary/common/png.hpp"
#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/records/texture.hpp"

namespace {

using namespace tessary;

// textures.dat read once: every resource, its palettes, and its textures by format name.
struct TextureSet {
  struct Format {
    std::vector<Texture> textures;  // views into `resources`
    uint64_t pixels = 0;
  };
  std::vector<std::vector<uint8_t>> resources;
  std::map<uint32_t, Palette> palettes;
  std::map<std::string, Format> formats;

  const Palette* palette_of(const Texture& t) const {
    const auto it = t.palette_id ? palettes.find(*t.palette_id) : palettes.end();
    return it == palettes.end() ? nullptr : &it->second;
  }
};

void BM_Texture(benchmark::State& state, const TextureSet* set, const TextureSet::Format* format,
                bool png) {
  for (auto _ : state)
    for (const Texture& t : format->textures) {
      auto image = decode_texture(t, set->palette_of(t));
      if (!image) {
        state.SkipWithError(image.error().message().c_str());
        return;
      }
      if (!png) {
        benchmark::DoNotOptimize(image->pixels.data());
        continue;
      }
      auto file = encode_png(*image);
      if (!file) {
        state.SkipWithError(file.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(file->data());
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * format->textures.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * format->pixels * 4));
}

// Empty when the file is missing or unreadable; textures that do not decode are left out.
TextureSet load(const std::filesystem::path& path) {
  TextureSet set;
  auto db = DatDatabase::open(path);
  if (!db) return set;
  std::vector<uint32_t> texture_ids;
  for (const DatFileEntry& e : db->entries()) {
    auto bytes = db->get_file(e.id);
    if (!bytes) continue;
    if (e.id >> 24 == 0x04) {
      if (auto p = Palette::unpack(e.id, *bytes)) set.palettes.emplace(e.id, std::move(*p));
    } else {
      texture_ids.push_back(e.id);
      set.resources.push_back(std::move(*bytes));
    }
  }
  for (size_t i = 0; i < texture_ids.size(); ++i) {
    auto t = Texture::unpack(texture_ids[i], set.resources[i]);
    if (!t) continue;
    auto image = decode_texture(*t, set.palette_of(*t));
    if (!image) continue;
    auto& format = set.formats[std::string(*texture_format_name(static_cast<uint32_t>(t->format)))];
    format.textures.push_back(*t);
    format.pixels += uint64_t{image->width} * image->height;
  }
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  const auto path = bench::data_dir_from_args(argc, argv) / "textures.dat";
  const TextureSet set = load(path);
  if (set.formats.empty()) std::fprintf(stderr, "bench_texture: no textures in %s\n", path.c_str());
  for (const auto& [name, format] : set.formats) {
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BM_Texture, &set, &format, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodePng/" + name).c_str(), BM_Texture, &set, &format, true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
