// Writes the seed corpus of every fuzz target: make-fuzz-seeds DIR creates DIR/<target>/<name>.
// Sound inputs of each shape the readers know, and damaged ones beside them; the test suite
// replays them all through the targets, and `make fuzz` starts from them.
#include <zstd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/common/cursor.hpp"
#include "tessary/common/io.hpp"
#include "tessary/dat/records/texture.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"
#include "tessary/testsupport/picture_builders.hpp"
#include "tessary/testsupport/program_args.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/spell_builder.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = tessary::testsupport;
using Bytes = std::vector<uint8_t>;

// Directory named by the DIR argument, set in main before any seed function runs; every seed file
// is written beneath it.
fs::path g_root;

// Writes one seed at g_root/target/name, creating the directories first; a failed write prints the
// path and exits with status 1, so no later seed is written.
void seed(std::string_view target, std::string_view name, std::span<const uint8_t> bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  if (!tessary::write_file(dir / name, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
}

// Passes the text's characters on as bytes, unchanged and without a terminator.
void seed(std::string_view target, std::string_view name, std::string_view text) {
  seed(target, name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The readers' seeds serve their run targets and the integrity checks too, which read the same
// files.
void dat_seed(std::string_view name, std::span<const uint8_t> bytes) {
  seed("dat", name, bytes);
  seed("dat_run", name, bytes);
  seed("verify", name, bytes);
}

// Unlike dat_seed, the verify copy gets a tsy_ prefix, so the tsy seed named empty lands in verify
// as tsy_empty and does not overwrite the DAT seed of the same name.
void tsy_seed(std::string_view name, std::span<const uint8_t> bytes) {
  seed("tsy", name, bytes);
  seed("tsy_run", name, bytes);
  seed("verify", std::string("tsy_") + std::string(name), bytes);
}

// Keeps the first keep bytes; a keep at or past the size leaves the bytes whole, so cut(x,
// x.size() + 1) equals x.
Bytes cut(Bytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

Bytes text_bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Concatenates times copies of piece; zero times gives no bytes, as repeated("m", 0) does for the
// first of sample_dat's small files.
Bytes repeated(std::string_view piece, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

void lrs_seeds() {
  // 40 copies of a 30-character phrase: 1200 bytes of repetitive text, shared by the sound and
  // damaged seeds below.
  const Bytes text = repeated("spell of the quick brown fox; ", 40);
  seed("lrs", "text", ts::compress_lrs(text));
  // One byte value repeated 3000 times.
  seed("lrs", "run", ts::compress_lrs(Bytes(3000, 'a')));
  // Sixteen bytes with no repeated value.
  seed("lrs", "literal", ts::compress_lrs(text_bytes("abcdefgh12345678")));
  // A fresh compression of the same text, so only its byte at index 3 differs from the text seed.
  Bytes lying = ts::compress_lrs(text);
  lying[3] = 0x7F;  // declares ~2 GiB
  seed("lrs", "declared_huge", lying);
  // Only the first 40 bytes of the compressed text, so the stream stops before the input runs out.
  seed("lrs", "cut_in_copy", cut(ts::compress_lrs(text), 40));
  // Flag byte 0x80, then a copy reaching before the first byte.
  seed("lrs", "copy_before_start", Bytes{16, 0, 0, 0, 0x40, 'x', 0xFF, 0xF3});
}

// The 1440-byte second file spans several blocks at any of the block sizes passed below, and
// smaller blocks give every file longer chains.
Bytes sample_dat(uint32_t block_size, bool compressed_entry) {
  ts::DatWriter w(block_size);
  w.add_file(0x06000001, "a small texture");
  w.add_file(0x06000002, repeated("payload spanning blocks ", 60));
  if (compressed_entry) w.add_file(0x0A000003, ts::compress_lrs(repeated("sound ", 200)), 1);
  // Seventy files whose sizes equal their index, 0 to 69 bytes, with consecutive ids from
  // 0x01000000.
  for (uint32_t i = 0; i < 70; ++i)
    w.add_file(0x01000000 + i, repeated("m", int(i)));
  return w.finish();
}

void dat_seeds() {
  // Kept whole because the two cut seeds below are taken from it.
  const Bytes portal = sample_dat(1024, true);
  dat_seed("portal", portal);
  dat_seed("small_blocks", sample_dat(64, false));
  // Eight-byte blocks, the smallest used here, with the compressed entry included.
  dat_seed("minimal_blocks", sample_dat(8, true));
  // A file with no entries added.
  dat_seed("empty", ts::DatWriter(256, 2).finish());
  dat_seed("cut_in_header", cut(portal, 0x140 + 40));
  dat_seed("cut_in_directory", cut(portal, 0x140 + 80 + 500));
  {
    // The root lists itself as a child.
    ts::DatWriter w(256);
    const uint32_t root = w.reserve_node();
    // Both child links name the root, so a directory walk that reaches the root again must stop by
    // itself.
    w.write_node(root, {{.id = 1, .offset = 0, .size = 0}}, {root, root});
    w.set_root(root);
    dat_seed("directory_cycle", w.finish());
  }
  {
    // A chain of 80 nodes, each the only child of the one before.
    ts::DatWriter w(2048);
    // Zero means no node yet: the first node gets no children, each later one gets {previous, 0},
    // and the 80th becomes the root, 79 levels above the first.
    uint32_t child = 0;
    for (uint32_t i = 0; i < 80; ++i)
      child = w.add_node({{.id = i + 1}},
                         child ? std::vector<uint32_t>{child, 0} : std::vector<uint32_t>{});
    w.set_root(child);
    dat_seed("directory_deep", w.finish());
  }
  {
    // A block that links back to itself, under an entry far longer than the file.
    ts::DatWriter w(64);
    // One 60-byte chain in 64-byte blocks; entry 7 starts there but claims 0x7FFFFFFF bytes, and
    // entry 8 starts at an offset near the top of the 32-bit range.
    const uint32_t offset = w.add_chain(Bytes(60, 'z'));
    w.add_entry({.id = 7, .offset = offset, .size = 0x7FFFFFFF});
    w.add_entry({.id = 8, .offset = 0xFFFFFFF0, .size = 100});
    dat_seed("entry_beyond_file", w.finish());
  }
  {
    // A node that claims more entries than it has room for.
    ts::DatWriter w(1024);
    w.set_root(w.add_node({{.id = 1}}, {}, 500));
    dat_seed("count_too_large", w.finish());
  }
  {
    // A two-block resource whose first block links to itself.
    ts::DatWriter w(64);
    // The image is finished first, then store_le writes e.offset little-endian over the four bytes
    // at e.offset.
    const auto e = w.add_file(1, Bytes(100, 'l'));
    Bytes image = w.finish();
    tessary::store_le<uint32_t>(image.data() + e.offset, e.offset);
    dat_seed("chain_loop", image);
  }
  {
    // Two child nodes, the second starting at the first one's second block.
    ts::DatWriter w(256);
    const uint32_t first = w.add_node({{.id = 1}});
    // At 256-byte blocks, first + 256 is exactly one block past where the first node starts.
    w.set_root(w.add_node({{.id = 2}}, {first, first + 256}));
    dat_seed("nodes_share_a_block", w.finish());
  }
  {
    // Three resources on one chain, one of them starting inside it.
    ts::DatWriter w(64);
    const auto e = w.add_file(1, Bytes(300, 's'));
    // Entry 2 repeats entry 1's offset and size; entry 3 starts one 64-byte block in and reads 100
    // of the chain's 300 bytes.
    w.add_entry({.id = 2, .offset = e.offset, .size = e.size});
    w.add_entry({.id = 3, .offset = e.offset + 64, .size = 100});
    dat_seed("resources_share_a_chain", w.finish());
  }
  {
    // A free list that loops and overlaps a resource, under a node whose entries are out of order.
    ts::DatWriter w(64);
    const auto a = w.add_file(1, Bytes(100, 'a'));
    const auto b = w.add_file(2, Bytes(10, 'b'));
    const uint32_t free = w.add_free_list(2);
    // The block 64 bytes past the free list's start is linked to a's first block, and the header
    // claims five free blocks; the node then lists b's entry before a's.
    w.link(free + 64, a.offset);
    w.header().free_count = 5;
    w.set_root(w.add_node({b, a}));
    dat_seed("free_list_and_order", w.finish());
  }
}

// Compresses at level 3 into a buffer of ZSTD_compressBound bytes, then shrinks it to the size
// ZSTD_compress returns.
Bytes zstd_frame(std::span<const uint8_t> data) {
  Bytes out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

void tsy_seeds() {
  using tessary::TsyEntry;
  // 100 copies of a 14-character phrase: 1400 bytes, compressed once and shared by the frame
  // seeds.
  const Bytes text = repeated("resource text ", 100);
  const Bytes frame = zstd_frame(text);
  {
    ts::TsyBuilder b;
    // One namespace holding an entry stored as is, a frame that declares its 1400 uncompressed
    // bytes, and an empty entry.
    b.add("eor/portal", 0x06000001, "plain")
        .add("eor/portal", 0x06000002, frame, TsyEntry::kCompressed, uint32_t(text.size()))
        .add("eor/portal", 0x06000003, "");
    tsy_seed("single_namespace", b.build());
  }
  {
    ts::TsyBuilder b;
    b.add("eor/cell", 1, "cell").add("eor/cell", 2, "more").add("eor/portal", 1, "portal");
    tsy_seed("two_namespaces", b.build());
  }
  tsy_seed("empty", ts::TsyBuilder().build());
  {
    ts::TsyBuilder b;
    // Claims 0xFFFFFFF0 uncompressed bytes for a frame that holds 1400.
    b.add("eor/portal", 1, frame, TsyEntry::kCompressed, 0xFFFFFFF0);
    tsy_seed("frame_smaller_than_claimed", b.build());
  }
  {
    // 16 KB of output from a 64 KB frame, in an entry that claims 4 GiB.
    ts::TsyBuilder b;
    b.add("eor/portal", 1, ts::zstd_rle_frame(16000, 1), TsyEntry::kCompressed, UINT32_MAX);
    tsy_seed("frame_far_smaller_than_claimed", b.build());
  }
  {
    Bytes damaged = frame;
    // Flips bits in the middle byte of a copy of the frame; its length and the declared 1400 bytes
    // stay as they were.
    damaged[damaged.size() / 2] ^= 0x5A;
    ts::TsyBuilder b;
    b.add("eor/portal", 1, damaged, TsyEntry::kCompressed, uint32_t(text.size()));
    tsy_seed("frame_damaged", b.build());
  }
  {
    ts::TsyBuilder b;
    b.add("eor/portal", 1, "x");
    // An offset 16 below 2^64, so offset plus comp_size 0x100 wraps past zero to 0xF0.
    b.entries()[0].offset = 0xFFFFFFFFFFFFFFF0;
    b.entries()[0].comp_size = 0x100;
    tsy_seed("entry_offset_overflow", b.build());
  }
  {
    ts::TsyBuilder b;
    b.add("eor/portal", 1, "x");
    // The header claims 0x04000000 entries while one is written.
    b.header().entry_count = 0x04000000;
    tsy_seed("count_beyond_file", b.build());
  }
  {
    ts::TsyBuilder b;
    b.add("eor/portal", 1, "x");
    // A metadata size 16 below 2^32.
    b.header().metadata_size = 0xFFFFFFF0;
    tsy_seed("metadata_huge", b.build());
  }
  {
    ts::TsyBuilder b;
    // Ids added in the order 2, 1, 3.
    b.add("eor/portal", 2, "b").add("eor/portal", 1, "a").add("eor/portal", 3, "c");
    tsy_seed("index_unsorted", b.build());
  }
  {
    ts::TsyBuilder b;
    b.add("eor/portal", 1, "x");
    // The second build only gives the length; the last 10 bytes are dropped.
    tsy_seed("cut_in_index", cut(b.build(), b.build().size() - 10));
  }
  {
    // Entries sharing stored bytes, one stored raw but shorter than its size, and entries in the
    // header and the index.
    ts::TsyBuilder b;
    b.add("eor/portal", 1, frame, TsyEntry::kCompressed, uint32_t(text.size()));
    // A copy of entry 1 under id 2, with the same offset and stored size.
    TsyEntry twin = b.entries()[0];
    twin.file_id = 2;
    b.add_entry(twin);
    // Ten bytes stored with flags 0 and a size of 1000.
    b.add("eor/portal", 3, "ten bytes!", 0, 1000);
    b.add_entry({.ns = ts::ns_bytes("eor/portal"), .file_id = 4, .offset = 0, .size = 8,
                 .comp_size = 8});
    // Taken while four entries exist, before entry 5 is added: the image size less four entry
    // records.
    const uint64_t index_at = b.build().size() - 4 * TsyEntry::kSize;
    b.add_entry({.ns = ts::ns_bytes("eor/portal"), .file_id = 5, .offset = index_at,
                 .size = 8, .comp_size = 8});
    tsy_seed("entries_share_and_stray", b.build());
  }
}

// A texture of every format, two palettes, and damaged textures beside them.
void texture_seeds() {
  using tessary::TextureFormat;
  // Data sizes follow from side and format: 4x4 pixels at 3, 4, 2 or 1 bytes each give 48, 64, 32
  // and 16, and 8x8 DXT is four 4x4 blocks, 8 bytes each for DXT1 (32) and 16 for DXT3 and DXT5
  // (64).
  const struct {
    const char* name;
    TextureFormat format;
    uint32_t side;
    uint32_t bytes;
  } formats[] = {
      {"r8g8b8", TextureFormat::R8G8B8, 4, 48},     {"a8r8g8b8", TextureFormat::A8R8G8B8, 4, 64},
      {"x8r8g8b8", TextureFormat::X8R8G8B8, 4, 64}, {"r5g6b5", TextureFormat::R5G6B5, 4, 32},
      {"a1r5g5b5", TextureFormat::A1R5G5B5, 4, 32}, {"a4r4g4b4", TextureFormat::A4R4G4B4, 4, 32},
      {"a8", TextureFormat::A8, 4, 16},             {"p8", TextureFormat::P8, 4, 16},
      {"index16", TextureFormat::Index16, 4, 32},   {"dxt1", TextureFormat::Dxt1, 8, 32},
      {"dxt3", TextureFormat::Dxt3, 8, 64},         {"dxt5", TextureFormat::Dxt5, 8, 64},
  };
  for (const auto& f : formats) {
    Bytes data(f.bytes);
    // A fixed fill that varies: byte i holds i * 29 modulo 256.
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>(i * 29);
    ts::TextureBuilder t{.width = f.side, .height = f.side, .format = uint32_t(f.format), .data = data};
    // Only the two indexed formats are given a palette id.
    if (f.format == TextureFormat::P8 || f.format == TextureFormat::Index16) t.palette_id = 0x04000001;
    const Bytes bytes = t.bytes();
    seed("texture", f.name, bytes);
    // Each texture again without its last five bytes.
    seed("texture", std::string(f.name) + "_cut", cut(bytes, bytes.size() - 5));
  }
  Bytes rgb(16 * 16 * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<uint8_t>(i * 7);
  // A 16x16 JPEG made from 768 bytes of RGB, where byte i is i * 7 modulo 256.
  const Bytes jpeg = ts::TextureBuilder{.width = 16, .height = 16, .format = 500,
                                        .data = ts::make_jpeg(16, 16, rgb)}.bytes();
  seed("texture", "jpeg", jpeg);
  // Keeps the first half of the JPEG texture.
  seed("texture", "jpeg_cut", cut(jpeg, jpeg.size() / 2));
  // A width of 16385 with no pixel data.
  seed("texture", "too_wide", ts::TextureBuilder{.width = 16385, .format = 28}.bytes());
  seed("texture", "palette", ts::PaletteBuilder{.colours = {0xFF102030, 0x00405060}}.bytes());
  // One colour given under a count of 0x40000000.
  seed("texture", "palette_overcounted",
       ts::PaletteBuilder{.colours = {0xFF102030}, .count = 0x40000000}.bytes());
}

void record_seeds() {
  // One entry in each of the seven lists; string 1 and data id 8 are what Weenie::name and icon_id
  // read, and the empty string 9 is one WeenieViewTake::kept rejects, so a table view holds apple
  // as a decoded Weenie, not as lists.
  const ts::WeenieBuilder apple{.class_id = 1,
                                .weenie_type = 1,
                                .ints = {{1, 5}},
                                .int64s = {{2, -1}},
                                .bools = {{3, 1}},
                                .floats = {{4, 0.5}},
                                .strings = {{1, "Apple"}, {9, ""}},
                                .data_ids = {{8, 0x06001234}},
                                .instance_ids = {{5, 9}}};
  const Bytes weenie = apple.bytes();
  seed("weenie", "apple", weenie);
  // Only a class id; every list is left at its default.
  seed("weenie", "bare", ts::WeenieBuilder{.class_id = 2}.bytes());
  // Without its last three bytes.
  seed("weenie", "cut", cut(weenie, weenie.size() - 3));
  // Values a JSON document has no plain form for: floats that are not numbers, control
  // characters and windows-1252 text.
  seed("weenie", "awkward_values",
       ts::WeenieBuilder{.class_id = 3,
                         .floats = {{1, std::numeric_limits<double>::quiet_NaN()},
                                    {2, -std::numeric_limits<double>::infinity()},
                                    {3, 1e300}},
                         .strings = {{1, "tab\there \"quoted\" \x01\x1f"}, {2, "caf\xe9 \x80"}}}
           .bytes());
  const ts::WeenieTableBuilder table{.table_id = 0x0E000007,
                                     .entries = {{1, apple}, {2, {.class_id = 2}}}};
  seed("weenie_table", "two", table.bytes());
  seed("weenie_table", "empty", ts::WeenieTableBuilder{.table_id = 0x0E000007}.bytes());
  ts::WeenieTableBuilder overcounted = table;
  // The copy's count is raised to 0xFFFF while it keeps two entries.
  overcounted.count = 0xFFFF;
  seed("weenie_table", "count_too_large", overcounted.bytes());

  tessary::CellLandblock terrain{.id = 0xA9B4FFFF, .has_objects = 1};
  for (size_t i = 0; i < terrain.terrain.size(); ++i) {
    // Values wrap to fit their types: terrain holds i * 37 modulo 65536 and height holds i modulo
    // 256.
    terrain.terrain[i] = uint16_t(i * 37);
    terrain.height[i] = uint8_t(i);
  }
  const Bytes terrain_bytes = ts::cell_landblock_bytes(terrain);
  seed("cell_landblock", "terrain", terrain_bytes);
  // Only the first 100 bytes of the record.
  seed("cell_landblock", "cut", cut(terrain_bytes, 100));

  // One building with two portals, of 3 and 2 stabs.
  const tessary::BuildInfo house{.model_id = 0x01000001,
                                 .num_leaves = 2,
                                 .portals = {ts::portal_with_stabs(3), ts::portal_with_stabs(2)}};
  const ts::LandblockInfoBuilder info{.id = 0xA9B4FFFE,
                                      .num_cells = 4,
                                      .objects = {{.id = 0x02000001}},
                                      .pack_mask = 1,
                                      .buildings = {house},
                                      .restrictions = {{0xA9B40100, 7}},
                                      .bucket_size = 8};
  const Bytes info_bytes = info.bytes();
  seed("landblock_info", "buildings", info_bytes);
  // Only an id, every other field left at its default.
  seed("landblock_info", "bare", ts::LandblockInfoBuilder{.id = 0x1234FFFE}.bytes());
  // Keeps the first half of the encoded info.
  seed("landblock_info", "cut", cut(info_bytes, info_bytes.size() / 2));
}

void spell_seeds() {
  using tessary::SpellExtras;
  ts::SpellTableBuilder t;
  t.spell(1, {.name = "Blast", .description = "Hurts.", .school = 1, .category = 3, .power = 50});
  t.spell(2, {.name = "Gate",
              .school = 4,
              .meta_spell_type = 7,
              .extras = {SpellExtras::PortalSummon{60}}});
  // The name starts with the UTF-8 byte order mark, then an é encoded as UTF-8.
  t.spell(3, {.name = "\xEF\xBB\xBFUTF-8 \xC3\xA9",
              .school = 9,
              .meta_spell_type = 1,
              .extras = {SpellExtras::Enchantment{.duration = 30, .degrade_limit = 2}}});
  // The literal is split so the e is not read as part of the \xE9 escape; alone, that byte is é in
  // windows-1252.
  t.spell(4, {.name = "Cr\xE9"
                      "e",
              .base_range_constant = 1.0f / 3.0f});
  t.spell_set(9, {{.key = 1, .spells = {1, 2}}, {.key = 2, .spells = {3}, .count = 40}});
  const Bytes table = t.build();
  seed("spell_export", "table", table);
  seed("spell_export", "empty", ts::SpellTableBuilder().build());
  // Keeps the first half of the encoded table.
  seed("spell_export", "cut", cut(table, table.size() / 2));
}

void text_seeds() {
  for (std::string_view text :
       {"0x0E00000E", "12345", "DEADBEEF", " \t42\xE3\x80\x80", "+ff", "4294967296", "0x",
        "eor/portal", "eor/cell", "0600001A.6", "0600001A.6.bak", ".6", "0600001A.", "\xFF\xFE",
        "a-label-of-exactly-32-bytes-long", "\xC3\xA9t\xC3\xA9"}) {
    std::string name;
    for (char c : text)
      name += fmt::format("{:02x}", uint8_t(c));
    seed("cli_text", name.empty() ? "empty" : name, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes the seed corpus of every fuzz target into DIR/<target>/.", "make-fuzz-seeds"};
  app.add_option("DIR", g_root, "Directory to write into (created when missing)")->required();
  // A status from parsing, as for help or a bad argument, is returned before any seed is written.
  if (auto status = tessary::testsupport::parse_program_args(app, argc, argv)) return *status;
  // Each generator writes its own target directories; only the DAT and tsy seeds share verify,
  // where the tsy_ prefix keeps their names apart.
  lrs_seeds();
  dat_seeds();
  tsy_seeds();
  record_seeds();
  texture_seeds();
  spell_seeds();
  text_seeds();
  return 0;
}
