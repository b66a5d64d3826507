// Crafted inputs that ask for more than they hold: memory the files claim, work repeated over
// the same bytes, special files, and outputs that must appear whole or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"
#include "tessary/common/cursor.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/spell_builder.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::cli_test {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::DatWriter;
using testsupport::TsyBuilder;
using testsupport::WeenieBuilder;
using testsupport::WeenieTableBuilder;

constexpr uint64_t kTwoGiB = uint64_t{2} << 30;
// The cap of `ulimit -v 1000000`: a few hundred megabytes more than the tool needs to start.
constexpr uint64_t kCappedAddressSpace = uint64_t{1000000} << 10;

// A file that holds `image` and then reads as zeros up to `size`, without storing them.
void add_sparse(FixtureDir& d, const std::string& name, const Bytes& image, uint64_t size) {
  d.add(name, image);
  fs::resize_file(d / name, size);
}

// One resource just under 2 GiB, read from zeros the file never stores.
void huge_dat(FixtureDir& d) {
  DatWriter w;
  const uint32_t chain = w.add_chain(Bytes(16, 'h'));
  w.add_entry({.id = 0x06000001, .offset = chain, .size = 0x7FF00000});
  add_sparse(d, "huge.dat", w.finish(), kTwoGiB);
}

void huge_tsy(FixtureDir& d) {
  auto build = [](uint64_t offset) {
    TsyBuilder b;
    b.add_entry({.ns = testsupport::ns_bytes("eor/portal"), .file_id = 0x06000001, .offset = offset,
                 .size = 0x7FF00000, .comp_size = 0x7FF00000});
    return b.build();
  };
  // The resource lies after the index, wherever the index ends.
  add_sparse(d, "huge.tsy", build(build(0).size()), kTwoGiB);
}

void huge_input_file(FixtureDir& d) {
  fs::create_directories(d / "in");
  d.add("in/1.6", "");
  fs::resize_file(d / "in/1.6", (uint64_t{1} << 32) - 1);
}

// 600 MiB from a frame of 19 KB: decoded into a buffer grown by doubling, the peak would pass the
// cap; decoded into exactly what it produces, it stays below.
void bomb_tsy(FixtureDir& d) {
  const Bytes frame = testsupport::zstd_rle_frame(4800, 128 << 10);
  d.add("bomb.tsy",
        TsyBuilder().add("eor/portal", 0x0E000001, frame, TsyEntry::kCompressed, 600u << 20).build());
}

const GoldenTable kExhaustedMemory{
    {"oom_dat_export",
     {"export", "huge.dat", "0x06000001", "-o", "out.bin"},
     huge_dat,
     {.address_space = kCappedAddressSpace}},
    {"oom_tsy_export",
     {"export", "huge.tsy", "0x06000001", "-o", "out.bin"},
     huge_tsy,
     {.address_space = kCappedAddressSpace}},
    {"oom_tsy_pack",
     {"tsy-pack", "in", "out.tsy"},
     huge_input_file,
     {.address_space = kCappedAddressSpace}},
    {"oom_decompression_within_output",
     {"weenie", "bomb.tsy", "0x0E000001"},
     bomb_tsy,
     {.address_space = kCappedAddressSpace}},
};

// An allocation the system refuses is the run's error report, and no output, not even a
// temporary, is left behind.
TEST(HostileInput, ExhaustedMemoryIsAnErrorLikeAnyOther) {
  if (built_with_sanitizers()) GTEST_SKIP() << "sanitizers cannot run under an address-space cap";
  run_golden_cases<FixtureDir>(kExhaustedMemory);
}

const WeenieBuilder kLantern{.class_id = 16, .weenie_type = 35, .strings = {{1, "Lantern"}}};

// Damage in the block chains of a DAT file, each in its own file.
class DatChains : public FixtureDir {
 public:
  DatChains() {
    add("loop.dat", looping_chain());
    add("shared_node.dat", nodes_sharing_a_block());
    add("shared_table.dat", tables_sharing_a_chain());
  }

 private:
  // A two-block resource whose first block links to itself.
  static Bytes looping_chain() {
    DatWriter w;
    const DatFileEntry e = w.add_file(0x06000001, Bytes(2000, 'l'));
    Bytes image = w.finish();
    store_le<uint32_t>(image.data() + e.offset, e.offset);
    return image;
  }
  // The second child node starts at the first one's second block: two nodes, one block.
  static Bytes nodes_sharing_a_block() {
    DatWriter w(256);
    const uint32_t first = w.add_node({{.id = 0x06000001}});
    const uint32_t second = first + 256;
    w.set_root(w.add_node({{.id = 0x06000002}}, {first, second}));
    return w.finish();
  }
  // Two table entries on one chain: a scan reads it once.
  static Bytes tables_sharing_a_chain() {
    DatWriter w;
    const DatFileEntry e =
        w.add_file(0x0E000007, WeenieTableBuilder{.entries = {{16, kLantern}}}.bytes());
    w.add_entry({.id = 0x0E000008, .offset = e.offset, .size = e.size});
    return w.finish();
  }
};

const GoldenTable kDatChains{
    {"chain_loop_export", {"export", "loop.dat", "0x06000001"}},
    {"chain_directory_nodes_share_a_block", {"meta", "shared_node.dat"}},
    {"chain_shared_weenie_find", {"weenie-find", "shared_table.dat", "16"}},
    {"chain_shared_read_alone", {"export", "shared_table.dat", "0x0E000008"}},
};

// No byte of a DAT file is read twice in a run: a chain that comes back to a block, a block that
// belongs to two directory nodes and a chain two resources share are corruption, reported where
// the command reports failures and skipped where it skips them.
TEST(HostileInput, DatBlocksAreReadOncePerRun) {
  run_golden_cases<DatChains>(kDatChains);
}

// Entries of a damaged archive, each in its own file.
class DamagedArchives : public FixtureDir {
 public:
  DamagedArchives() {
    TsyBuilder short_raw;
    short_raw.add("eor/portal", 1, "ten bytes!", 0, 1000);
    add("short_raw.tsy", short_raw.build());
    add("into_header.tsy", pointing_at(0));
    // The index of a one-entry archive with metadata for one namespace starts at 24 + 4 + 40.
    add("into_index.tsy", pointing_at(68));
    TsyBuilder empty_at_metadata;
    empty_at_metadata.add("eor/portal", 1, "");
    add("empty_at_metadata.tsy", empty_at_metadata.build());
    TsyBuilder shared;
    shared.add("eor/portal", 0x0E000007, WeenieTableBuilder{.entries = {{16, kLantern}}}.bytes(),
               0, {}, 14);
    TsyEntry twin = shared.entries().back();
    twin.file_id = 0x0E000008;
    shared.add_entry(twin);
    add("shared.tsy", shared.build());
  }

 private:
  static Bytes pointing_at(uint64_t offset) {
    TsyBuilder b;
    b.add_entry({.ns = testsupport::ns_bytes("eor/portal"), .file_id = 1, .offset = offset,
                 .size = 20, .comp_size = 20});
    return b.build();
  }
};

const GoldenTable kDamagedArchives{
    {"tsy_raw_entry_stores_less_than_its_size", {"export", "short_raw.tsy", "1"}},
    {"tsy_entry_into_header", {"export", "into_header.tsy", "1"}},
    {"tsy_entry_into_index", {"export", "into_index.tsy", "1"}},
    {"tsy_empty_entry_at_metadata", {"export", "empty_at_metadata.tsy", "1"}},
    {"tsy_shared_weenie_find", {"weenie-find", "shared.tsy", "16"}},
};

TEST(HostileInput, ArchiveEntriesHoldTheirOwnBytes) {
  run_golden_cases<DamagedArchives>(kDamagedArchives);
}

// Inputs and outputs that are not what they seem.
class NamedFiles : public FixtureDir {
 public:
  NamedFiles() {
    if (::mkfifo((*this / "fifo.dat").c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
    if (::mkfifo((*this / "fifo.tsy").c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
    DatWriter w;
    w.add_file(0x06000001, "resource");
    add("game.bak", "the backup the user named");
    add("game.dat", w.finish());
  }
};

const GoldenTable kNamedFiles{
    {"fifo_dat_input", {"meta", "fifo.dat"}},
    {"fifo_tsy_input", {"list", "fifo.tsy"}},
    {"output_is_the_named_path", {"export", "game.bak", "0x06000001", "-o", "game.bak"}},
};

TEST(HostileInput, InputsAreRegularFilesAndNeverOverwritten) {
  run_golden_cases<NamedFiles>(kNamedFiles);
}

TEST(HostileInput, AnOutputThatCannotSeekIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  dir.write("in/1.6", "x");
  ASSERT_EQ(::mkfifo((dir / "out.tsy").c_str(), 0666), 0);
  // A reader, so that the tool's open for writing does not wait.
  const int reader = ::open((dir / "out.tsy").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RunResult r = run_tool({"tsy-pack", "in", "out.tsy"}, dir.path());
  char byte;
  const ssize_t got = ::read(reader, &byte, 1);
  ::close(reader);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Illegal seek"), std::string::npos) << r.err;
  EXPECT_EQ(got, 0) << "the reader received bytes";
}

// Killed part way through writing (here by the file size limit), a run leaves the file it was
// replacing as it was and no temporary beside it.
TEST(HostileInput, AnInterruptedWriteLeavesNothingBehind) {
  testsupport::SpellTableBuilder spells;
  for (uint32_t id = 1; id <= 40; ++id)
    spells.spell(id, {.name = "A spell with a long enough name", .power = id});
  DatWriter w;
  w.add_file(0x06000001, Bytes(5000, 'r'));
  w.add_file(SpellTable::kFileId, spells.build());
  const std::vector<std::string> runs[] = {
      {"export", "portal.dat", "0x06000001", "-o", "out.bin"},
      {"extract", "portal.dat", "0x06000001", "-o", "out.bin"},
      {"spell-export", "portal.dat", "-o", "out.bin"},
      {"tsy-pack", "in", "out.bin"},
  };
  for (const auto& args : runs) {
    TempDir dir;
    dir.write("portal.dat", w.finish());
    dir.write("in/1.6", std::string(5000, 'r'));
    dir.write("out.bin", "previous");
    const RunResult r = run_tool(args, dir.path(), {.file_size = 1024});
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_EQ(dir.read("out.bin"), "previous") << args[0];
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 3u) << args[0] << ": a temporary file was left behind";
  }
}

}  // namespace
}  // namespace tessary::cli_test
