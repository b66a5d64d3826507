// unpack, convert and the selections of list, unpack and convert, as a user runs them; and the
// round trips between them: convert equals unpack + tsy-pack byte for byte, and an archive
// converted from DAT files gives back what the DAT files hold.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "harness.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::counting;

using testsupport::DatWriter;
using testsupport::TsyBuilder;
using Bytes = std::vector<uint8_t>;

// Every kind of type code a portal file gives, a resource of several blocks and one stored
// LRS-compressed.
Bytes portal_dat() {
  DatWriter w(1024, 1);
  w.add_file(0x0100002A, counting(20));
  w.add_file(0x0600127D, counting(2100));     // three blocks
  w.add_file(0x07000001, counting(8, 0x70));  // a texture too
  w.add_file(0x0E000001, testsupport::compress_lrs("table table table table table!"), 1);
  w.add_file(0x11000000, Bytes{});
  w.add_file(0x99000001, counting(4, 0x99));  // no type of its own
  return w.finish();
}

Bytes cell_dat() {
  DatWriter w(256, 2);
  for (uint32_t id : {0xA9B4FFFFu, 0xA9B4FFFEu, 0xA9B40100u, 0xA9B40000u, 0xFFFF0001u})
    w.add_file(id, counting(id & 0x1F, 0x40));
  return w.finish();
}

// Retail magic, but neither the portal nor the cell layout.
Bytes other_dat() {
  DatWriter w(1024, 7);
  w.add_file(0x0100002A, counting(6, 0x10));
  return w.finish();
}

// A resource between two sound ones whose blocks lie beyond the end of the file.
Bytes damaged_dat() {
  DatWriter w(1024, 1);
  w.add_file(0x01000001, "first");
  w.add_entry({.id = 0x01000002, .offset = 0x00F00000, .size = 10});
  w.add_file(0x01000003, "third");
  return w.finish();
}

// Two namespaces, a pruned entry and a type code no DAT file gives.
Bytes both_tsy() {
  TsyBuilder b;
  b.add("eor/cell", 0xA9B4FFFF, "land", 0, {}, 0xFE);
  b.add("eor/portal", 0x0600127D, "texture", TsyEntry::kPruned, {}, 6);
  b.add("eor/portal", 0x0E000002, "table", 0, {}, 0xE);
  b.add("eor/portal", 0x0E000003, "custom", 0, {}, 0xFFFFFF00);
  return b.build();
}

class Fixture : public FixtureDir {
 public:
  Fixture() {
    add("portal.dat", portal_dat());
    add("copy/portal.dat", portal_dat());
    add("cell.dat", cell_dat());
    add("other.dat", other_dat());
    add("damaged.dat", damaged_dat());
    add("both.tsy", both_tsy());
  }
  // A convert run is shown by the archive it wrote (or did not), an unpack run by its files.
  std::string outcome(const GoldenCase& c) const override {
    if (c.args.front() != "convert") return written();
    const auto o = std::ranges::find(c.args, "-o");
    return describe_archive(dir(), *(o + 1));
  }
};

std::function<void(FixtureDir&)> file(std::string name, std::string content) {
  return [=](FixtureDir& d) { d.add(name, content); };
}

const GoldenTable kUnpack{
    {"unpack_portal", {"unpack", "portal.dat", "out/portal"}},
    {"unpack_cell", {"unpack", "cell.dat", "out"}},
    {"unpack_archive_folder_per_namespace", {"unpack", "both.tsy", "out"}},
    {"unpack_archive_one_namespace", {"unpack", "both.tsy", "out", "--namespace", "eor/portal"}},
    {"unpack_archive_namespace_absent", {"unpack", "both.tsy", "out", "--namespace", "eor/x"}},
    {"unpack_replaces_same_name_only",
     {"unpack", "cell.dat", "out"},
     [](FixtureDir& d) {
       // Not known to the fixture, so the transcript shows what the run left of them.
       d.dir().write("out/A9B4FFFF.FE", "older");
       d.dir().write("out/notes.txt", "kept");
     }},
    {"unpack_unreadable_resource", {"unpack", "damaged.dat", "out"}},
    {"unpack_unreadable_resource_keep_going", {"unpack", "damaged.dat", "out", "--keep-going"}},
    {"unpack_onto_a_link_to_the_input",
     {"unpack", "cell.dat", "out"},
     [](FixtureDir& d) {
       fs::create_directories(d / "out");
       fs::create_hard_link(d / "cell.dat", d / "out/A9B40000.0");
       d.known("out/A9B40000.0");
     }},
    {"unpack_directory_is_a_file", {"unpack", "cell.dat", "out"}, file("out", "a file")},
    // Folder names from labels must stay inside DIR and apart.
    {"unpack_namespace_dot_dot",
     {"unpack", "hostile.tsy", "out"},
     [](FixtureDir& d) {
       d.add("hostile.tsy", TsyBuilder().add("..", 1, "up").add("eor/portal", 1, "x").build());
     }},
    {"unpack_namespaces_sharing_a_folder",
     {"unpack", "hostile.tsy", "out"},
     [](FixtureDir& d) {
       d.add("hostile.tsy",
             TsyBuilder().add("eor/portal", 1, "a").add("eor_portal", 1, "b").build());
     }},
    {"unpack_namespace_dot_dot_chosen",
     {"unpack", "hostile.tsy", "out", "--namespace", ".."},
     [](FixtureDir& d) {
       d.add("hostile.tsy", TsyBuilder().add("..", 1, "up").add("eor/portal", 1, "x").build());
     }},
};

TEST(Unpack, Cases) {
  run_golden_cases<Fixture>(kUnpack);
}

const GoldenTable kConvert{
    {"convert_portal", {"convert", "portal.dat", "-o", "portal.tsy"}},
    {"convert_portal_and_cell_compressed",
     {"convert", "portal.dat", "cell.dat", "-o", "both.out.tsy", "-c"}},
    {"convert_archive_keeps_namespace_type_and_pruned", {"convert", "both.tsy", "-o", "x.tsy"}},
    {"convert_other_kind_needs_namespace", {"convert", "portal.dat", "other.dat", "-o", "x.tsy"}},
    {"convert_other_kind_with_namespace",
     {"convert", "other.dat", "portal.dat", "-o", "x.tsy", "--namespace", "mod/other"}},
    {"convert_duplicate_across_inputs",
     {"convert", "portal.dat", "copy/portal.dat", "-o", "x.tsy"}},
    {"convert_output_is_an_input", {"convert", "cell.dat", "both.tsy", "-o", "both.tsy"}},
    {"convert_unreadable_resource", {"convert", "damaged.dat", "-o", "x.tsy"}},
    {"convert_missing_input", {"convert", "portal.dat", "none.dat", "-o", "x.tsy"}},
};

TEST(Convert, Cases) {
  run_golden_cases<Fixture>(kConvert);
}

const GoldenTable kSelection{
    {"select_list_types", {"list", "portal.dat", "--type", "texture,0x0E", "--type", "0"}},
    {"select_list_range", {"list", "both.tsy", "--range", "0x0600127D-0x0E000002"}},
    {"select_list_type_words", {"list", "cell.dat", "--type", "LandblockInfo,landblock"}},
    // --json lists the same resources as the text.
    {"select_list_json_types", {"list", "portal.dat", "--json", "--type", "texture,0x0E"}},
    {"select_list_json_range_and_type",
     {"list", "both.tsy", "--json", "--range", "0x0600127D-0x0E000003", "--type", "6,e"}},
    {"select_unpack",
     {"unpack", "cell.dat", "out", "--type", "fd,FE01", "--range", "0-0xA9B4FFFF"}},
    {"select_convert", {"convert", "portal.dat", "-o", "x.tsy", "--type", "6"}},
    {"select_unknown_type", {"list", "portal.dat", "--type", "textures"}},
    {"select_bad_range", {"list", "portal.dat", "--range", "0x10-0x0F"}},
    {"select_range_without_dash", {"unpack", "portal.dat", "out", "--range", "0x10"}},
};

TEST(Selection, Cases) {
  run_golden_cases<Fixture>(kSelection);
}

// --- Round trips on larger generated files.

// Resources of every size from empty to several blocks, text that compresses and bytes that do
// not, some stored LRS-compressed.
Bytes generated_portal() {
  DatWriter w(1024, 1);
  uint32_t seed = 7;
  for (uint32_t i = 0; i < 60; ++i) {
    Bytes content(i * 97 % 3000);
    for (uint8_t& b : content)
      b = i % 2 == 0 ? static_cast<uint8_t>("abcab"[(seed = seed * 1103515245 + 12345) >> 30])
                     : static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    const uint32_t id = (uint32_t{0x01} + i % 0x14) << 24 | i;
    if (i % 5 == 0 && !content.empty())
      w.add_file(id, testsupport::compress_lrs(content), 1);
    else
      w.add_file(id, content);
  }
  return w.finish();
}

Bytes generated_cell() {
  DatWriter w(256, 2);
  for (uint32_t block = 0; block < 8; ++block)
    for (uint32_t low : {0xFFFFu, 0xFFFEu, 0x0100u + block})
      w.add_file(0xA9000000 + (block << 16) + low, std::string(block * 61 + low % 7, 'c'));
  return w.finish();
}

void run_ok(const std::vector<std::string>& args, const TempDir& dir) {
  const RunResult r = run_tool(args, dir.path());
  ASSERT_EQ(r.status, 0) << transcript(args, r);
}

// Every file under `root`, by its path below it.
std::map<std::string, std::string> tree(const TempDir& dir, const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir / root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir / root)] =
          dir.read(fs::relative(e.path(), dir.path()).string());
  return files;
}

TEST(Convert, EqualsUnpackThenTsyPack) {
  // tsy-pack takes the namespace from the archive's name.
  for (const auto& [dat, packed] :
       {std::pair{"portal.dat", "portal.tsy"}, {"cell.dat", "cell.tsy"}})
    for (const std::string flag : {"", "-c"}) {
      SCOPED_TRACE(dat + (" " + flag));
      TempDir dir;
      dir.write("portal.dat", generated_portal());
      dir.write("cell.dat", generated_cell());
      std::vector<std::string> convert = {"convert", dat, "-o", "converted.tsy"};
      std::vector<std::string> pack = {"tsy-pack", "loose", packed};
      if (!flag.empty()) {
        convert.push_back(flag);
        pack.push_back(flag);
      }
      run_ok(convert, dir);
      run_ok({"unpack", dat, "loose"}, dir);
      run_ok(pack, dir);
      EXPECT_EQ(hex_summary(dir.read("converted.tsy")), hex_summary(dir.read(packed)));
    }
}

TEST(Convert, ArchiveOfBothUnpacksIntoTheFilesOfEachDat) {
  TempDir dir;
  dir.write("portal.dat", generated_portal());
  dir.write("cell.dat", generated_cell());
  run_ok({"convert", "portal.dat", "cell.dat", "-o", "both.tsy", "-c"}, dir);
  run_ok({"unpack", "both.tsy", "both"}, dir);
  run_ok({"unpack", "portal.dat", "portal"}, dir);
  run_ok({"unpack", "cell.dat", "cell"}, dir);
  EXPECT_EQ(tree(dir, "both/eor_portal"), tree(dir, "portal"));
  EXPECT_EQ(tree(dir, "both/eor_cell"), tree(dir, "cell"));
  EXPECT_EQ(tree(dir, "both/eor_portal").size(), 60u);
}

TEST(Convert, ExportFromTheArchiveEqualsExportFromTheDat) {
  TempDir dir;
  dir.write("portal.dat", generated_portal());
  run_ok({"convert", "portal.dat", "-o", "portal.tsy", "-c"}, dir);
  run_ok({"unpack", "portal.dat", "ids"}, dir);
  for (const auto& e : fs::directory_iterator(dir / "ids")) {
    const std::string id = "0x" + e.path().stem().string();
    run_ok({"export", "portal.dat", id, "-o", "from_dat.bin"}, dir);
    run_ok({"export", "portal.tsy", id, "-o", "from_tsy.bin"}, dir);
    EXPECT_EQ(dir.read("from_dat.bin"), dir.read("from_tsy.bin")) << id;
  }
}

TEST(Convert, AFailedConvertLeavesTheExistingArchiveAsItWas) {
  for (const char* input : {"damaged.dat", "copy/portal.dat"}) {
    TempDir dir;
    dir.write("portal.dat", portal_dat());
    dir.write("copy/portal.dat", portal_dat());
    dir.write("damaged.dat", damaged_dat());
    dir.write("out.tsy", "previous");
    const RunResult r = run_tool({"convert", "portal.dat", input, "-o", "out.tsy"}, dir.path());
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(dir.read("out.tsy"), "previous") << input;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"copy", "damaged.dat", "out.tsy", "portal.dat"}))
        << "a temporary file was left behind";
  }
}

}  // namespace
}  // namespace tessary::cli_test
