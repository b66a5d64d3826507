// tsy-pack as a user runs it: directory in, archive out, messages and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <set>

#include "harness.hpp"
#include "tessary/dat/containers/tsy.hpp"

namespace tessary::cli_test {
namespace {

// The run's archive, the second operand of tsy-pack, is described whether or not it was written.
class Fixture : public FixtureDir {
 public:
  std::string outcome(const GoldenCase& c) const override {
    return describe_archive(dir(), c.args.at(2));
  }
};

std::function<void(FixtureDir&)> files(std::vector<std::pair<std::string, std::string>> named) {
  return [named](FixtureDir& d) {
    fs::create_directories(d / "in");
    for (const auto& [name, content] : named)
      d.add("in/" + name, content);
  };
}

const std::string kCompressible(4000, 'a');

const GoldenTable kCases{
    {"tsy_pack_basic",
     {"tsy-pack", "in", "portal.tsy"},
     [](FixtureDir& d) {
       files({{"0600001A.6", "first"}, {"0600001B.6", "second"}, {"readme", "text"}})(d);
       fs::create_directories(d / "in/0600001C.6");
     }},
    {"tsy_pack_empty", {"tsy-pack", "in", "out.tsy"}, files({})},
    {"tsy_pack_two_dots_skipped",
     {"tsy-pack", "in", "out.tsy"},
     files({{"a.b.c", "x"}, {"1.6", "y"}})},
    {"tsy_pack_leading_plus_and_zeros",
     {"tsy-pack", "in", "out.tsy"},
     files({{"+1F.6", "x"}, {"000000002F.0000000E", "y"}})},
    {"tsy_pack_cell_label_from_stem",
     {"tsy-pack", "in", "Client_Cell.tsy"},
     files({{"A9B4FFFF.1", "land"}})},
    {"tsy_pack_cell_inside_stem", {"tsy-pack", "in", "precell.tsy"}, files({{"1.1", "x"}})},
    {"tsy_pack_cell_only_in_directory",
     {"tsy-pack", "in", "cell/data.tsy"},
     [](FixtureDir& d) {
       files({{"1.1", "x"}})(d);
       fs::create_directories(d / "cell");
     }},
    {"tsy_pack_uncompressed_by_default",
     {"tsy-pack", "in", "out.tsy"},
     files({{"1.6", kCompressible}})},
    {"tsy_pack_compressed",
     {"tsy-pack", "in", "out.tsy", "--compress"},
     files({{"1.6", kCompressible}, {"2.6", "tiny"}, {"3.6", ""}})},
    {"tsy_pack_bad_id", {"tsy-pack", "in", "out.tsy"}, files({{"notes.txt", "x"}})},
    {"tsy_pack_hidden_file", {"tsy-pack", "in", "out.tsy"}, files({{".hidden", "x"}})},
    {"tsy_pack_prefixed_id", {"tsy-pack", "in", "out.tsy"}, files({{"0x1F.6", "x"}})},
    {"tsy_pack_id_too_large", {"tsy-pack", "in", "out.tsy"}, files({{"100000000.6", "x"}})},
    {"tsy_pack_bad_type", {"tsy-pack", "in", "out.tsy"}, files({{"1F.zz", "x"}})},
    {"tsy_pack_empty_type", {"tsy-pack", "in", "out.tsy"}, files({{"1F.", "x"}})},
    {"tsy_pack_duplicate_id",
     {"tsy-pack", "in", "out.tsy"},
     files({{"1A.6", "x"}, {"001a.2", "y"}})},
    {"tsy_pack_resource_too_large",
     {"tsy-pack", "in", "out.tsy"},
     [](FixtureDir& d) {
       files({{"1.6", ""}})(d);
       fs::resize_file(d / "in/1.6", uint64_t{1} << 32);  // sparse: nothing is stored
     }},
    {"tsy_pack_missing_input", {"tsy-pack", "in", "out.tsy"}},
    {"tsy_pack_output_directory_missing",
     {"tsy-pack", "in", "no/such/dir/out.tsy"},
     files({{"1.6", "x"}})},
    {"tsy_pack_output_is_an_input",
     {"tsy-pack", "in", "in/2.6"},
     files({{"1.6", "x"}, {"2.6", "y"}})},
    {"tsy_pack_quoted_paths", {"tsy-pack", "in", "we\"ird.tsy"}, files({{"1.6", "x"}})},
};

TEST(TsyPack, Cases) {
  run_golden_cases<Fixture>(kCases);
}

// The names in `dir` in the order readdir gives them.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename());
  return names;
}

TEST(TsyPack, AFailedPackLeavesTheExistingArchiveAsItWas) {
  for (const char* second : {"001a.2", "notes.txt"}) {
    TempDir dir;
    dir.write("in/1A.6", "x");
    dir.write(std::string("in/") + second, "y");
    dir.write("out.tsy", "previous");
    const RunResult r = run_tool({"tsy-pack", "in", "out.tsy"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("out.tsy"), "previous");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
      ++entries;
    EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
  }
}

TEST(TsyPack, OutputThroughALinkLandsInTheLinkedFileAndADeviceStaysADevice) {
  TempDir dir;
  dir.write("in/1.6", "x");
  fs::create_directories(dir / "store");
  fs::create_symlink("store/real.tsy", dir / "link.tsy");
  for (const char* run : {"names a file not there yet", "names the archive just written"}) {
    EXPECT_EQ(run_tool({"tsy-pack", "in", "link.tsy"}, dir.path()).status, 0) << run;
    EXPECT_TRUE(fs::is_symlink(dir / "link.tsy")) << run;
    EXPECT_TRUE(TsyReader::open(dir / "store/real.tsy")) << run;
  }

  // The null device under another name: writing it must not put a regular file in its place.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot create a device node here";
  EXPECT_EQ(run_tool({"tsy-pack", "in", "null"}, dir.path()).status, 0);
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
}

// tmpfs lists a directory in creation order (newest first or last, by kernel), so creating the same
// files in another order changes the listing.
const fs::path kTmpfs = "/dev/shm";

// The first bad file in listing order stops the run, whether its fault is in its name or in its
// content: an unreadable file listed before a badly named one is the error reported. Created
// first and then last, the unreadable file is listed first in one of the two runs.
TEST(TsyPack, AnUnreadableFileFailsTheRunAtItsPlaceInTheListing) {
  if (!fs::is_directory(kTmpfs)) GTEST_SKIP() << "no tmpfs at " << kTmpfs;
  std::set<std::string> listed_first;
  for (const auto& created : {std::array{"1.6", "zz.6"}, std::array{"zz.6", "1.6"}}) {
    TempDir dir(kTmpfs);
    for (const char* name : created)
      dir.write(std::string("in/") + name, "x");
    fs::permissions(dir / "in/1.6", fs::perms::none);
    // Root runs the tool as an unprivileged user; another user may still read the file through a
    // capability, and then nothing here is unreadable.
    if (::geteuid() != 0 && ::access((dir / "in/1.6").c_str(), R_OK) == 0)
      GTEST_SKIP() << "the file stays readable to this user";
    const std::string first = listing(dir / "in").front();
    listed_first.insert(first);
    const RunResult r = run_tool({"tsy-pack", "in", "out.tsy"}, dir.path(), {.unprivileged = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(first == "1.6" ? "Permission denied" : "Invalid hex ID in filename: zz.6"),
              std::string::npos)
        << "listed first: " << first << "\n"
        << r.err;
  }
  EXPECT_EQ(listed_first.size(), 2u) << "both creation orders listed alike";
}

// The same files created in opposite orders list differently; the archive must not follow the
// listing.
TEST(TsyPack, OutputIsTheSameWhateverTheDirectoryOrder) {
  if (!fs::is_directory(kTmpfs)) GTEST_SKIP() << "no tmpfs at " << kTmpfs;
  std::vector<std::pair<std::string, std::string>> named;
  for (int i = 0; i < 40; ++i)
    named.emplace_back(fmt::format("{:X}.{:X}", i * 7919 % 1000, i % 3), std::string(i * 13, 'r'));
  TempDir dir(kTmpfs);
  for (const auto& [name, content] : named)
    dir.write("a/" + name, content);
  for (auto it = named.rbegin(); it != named.rend(); ++it)
    dir.write("b/" + it->first, it->second);
  ASSERT_NE(listing(dir / "a"), listing(dir / "b")) << "the two directories list alike";
  for (const char* in : {"a", "b"})
    for (const char* flag : {"", "-c"}) {
      std::vector<std::string> args = {"tsy-pack", in, fmt::format("{}{}.tsy", in, flag)};
      if (*flag) args.push_back(flag);
      ASSERT_EQ(run_tool(args, dir.path()).status, 0);
    }
  // Summaries keep a failure readable; they change with any byte.
  auto archive = [&](const char* name) { return hex_summary(dir.read(name)); };
  EXPECT_EQ(archive("a.tsy"), archive("b.tsy"));
  EXPECT_EQ(archive("a-c.tsy"), archive("b-c.tsy"));
  EXPECT_NE(archive("a.tsy"), archive("a-c.tsy"));
}

}  // namespace
}  // namespace tessary::cli_test
