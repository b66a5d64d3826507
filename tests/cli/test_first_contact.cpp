// Where newcomers get stuck: hints on standard error (after the usual output or report, which stay
// as they are), `-o -` onto standard output, and --help of every program of the project.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "harness.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::DatWriter;
using testsupport::TsyBuilder;
using testsupport::WeenieBuilder;
using testsupport::WeenieTableBuilder;
using Bytes = std::vector<uint8_t>;

class Fixture : public FixtureDir {
 public:
  Fixture() {
    DatWriter w(1024, 1);
    // Three ids make the decimal-reading hints. "06001280" read as decimal is 6001280, which is
    // absent, but its hex reading is present. "1234" is stored both as decimal 1234 and as hex
    // 0x1234. "1235" is stored under neither reading.
    w.add_file(0x06001280, "the hexadecimal reading of 06001280");
    w.add_file(0x00001234, "0x1234");
    w.add_file(1234, "1234");
    w.add_file(0x0A000001, Bytes(34, 0x10));  // a sound of four samples
    // A weenie table with entries 16 and 17 under a 0x0E id, which hint_weenie_table asks weenie
    // to show as a template.
    w.add_file(0x0E000007, WeenieTableBuilder{.entries = {{16, WeenieBuilder{.class_id = 16}},
                                                          {17, WeenieBuilder{.class_id = 17}}}}
                               .bytes());
    const Bytes dat = w.finish();
    add("portal.dat", dat);
    add("dat-inside.tsy", dat);
    // 0x06001280 exists only in eor/portal, so a run without --namespace meets two namespaces.
    const Bytes tsy = TsyBuilder()
                          .add("eor/cell", 0xA9B4FFFF, "cell")
                          .add("eor/portal", 0x06001280, "portal")
                          .build();
    add("mixed.tsy", tsy);
    add("small-tsy-inside.dat", tsy);
    // Long enough to open as a DAT file, whose magic is not checked.
    add("tsy-inside.dat", TsyBuilder().add("eor/portal", 1, std::string(400, 'w')).build());
    // An empty DAT file, and a three-byte archive.
    add("nothing.dat", "");
    add("short.tsy", "TSY");
  }
};

const GoldenTable kHints{
    // An all-digit id read as decimal.
    {"hint_decimal_id_hex_present", {"info", "portal.dat", "06001280"}},
    {"hint_decimal_id_looks_hex", {"export", "portal.dat", "07000001"}},
    {"hint_decimal_id_both_present", {"info", "portal.dat", "1234"}},
    {"hint_decimal_id_none", {"info", "portal.dat", "1235"}},
    {"hint_decimal_id_extract", {"extract", "portal.dat", "06001280", "-o", "x.bin"}},
    {"hint_decimal_id_weenie", {"weenie", "portal.dat", "06001280"}},
    {"hint_decimal_id_landblock", {"landblock", "portal.dat", "06001280"}},
    // Archive namespaces.
    {"hint_namespace_missing", {"extract", "mixed.tsy", "0x06001280"}},
    {"hint_namespace_absent", {"weenie", "mixed.tsy", "0x06001280", "--namespace", "eor/x"}},
    {"hint_namespace_chosen", {"info", "mixed.tsy", "0x06001280", "--namespace", "eor/portal"}},
    // Files that are not what their names say.
    {"hint_tsy_named_dat", {"list", "tsy-inside.dat"}},
    {"hint_small_tsy_named_dat", {"info", "small-tsy-inside.dat", "0x06001280"}},
    {"hint_dat_named_tsy", {"meta", "dat-inside.tsy"}},
    {"hint_empty_dat", {"meta", "nothing.dat"}},
    {"hint_short_tsy", {"info", "short.tsy", "1"}},
    // A weenie table where a template was asked for.
    {"hint_weenie_table", {"weenie", "portal.dat", "0x0E000007"}},
};

TEST(FirstContact, HintsFollowTheUsualOutput) {
  run_golden_cases<Fixture>(kHints);
}

// stdout_export_missing asks for 0x0600127D, which this fixture never stores.
const GoldenTable kToStdout{
    {"stdout_export", {"export", "portal.dat", "0x06001280", "-o", "-"}, {}, {}, true},
    {"stdout_extract_sound", {"extract", "portal.dat", "0x0A000001", "-o", "-"}, {}, {}, true},
    {"stdout_extract_raw", {"extract", "portal.dat", "0x0E000007", "--output", "-"}, {}, {}, true},
    {"stdout_export_missing", {"export", "portal.dat", "0x0600127D", "-o", "-"}, {}, {}, true},
};

TEST(FirstContact, DashOutputWritesToStandardOutput) {
  run_golden_cases<Fixture>(kToStdout);
}

// A pseudo-terminal stands in for a user's terminal as standard output.
TEST(FirstContact, BinaryDataIsNotWrittenToATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // A bare root (a chroot without /dev/pts) has no pseudo-terminals to offer.
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  // grantpt and unlockpt must both succeed before the terminal side of the pair can be opened.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname may return a static buffer, so the path is copied before any other call.
  const std::string terminal = ::ptsname(master);
  const Fixture fixture;
  for (const char* command : {"export", "extract"}) {
    // Each run writes the 34-byte sound at 0x0A000001 to the terminal path as its standard output.
    const RunResult r = run_tool({command, "portal.dat", "0x0A000001", "-o", "-"},
                                 fixture.dir().path(), {.stdout_path = terminal.c_str()});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err,
              "Error: Refusing to write binary data to a terminal: redirect standard output or "
              "use -o FILE\n")
        << command;
  }
  ::close(master);
}

TEST(FirstContact, EveryProgramAnswersHelpAndRefusesWrongArguments) {
  struct Program {
    const char* path;
    const char* name;
    std::vector<std::string> extra;  // one argument too many
  };
  // The three programs after the #ifdef are checked only in builds that define BENCH_RUN_PATH.
  const std::vector<Program> programs = {
      {DAT_TOOL_PATH, "tessary-tools", {"meta", "a.dat", "b.dat"}},
      {MAKE_SAMPLE_PATH, "make-sample", {"a", "b"}},
      {MAKE_FUZZ_SEEDS_PATH, "make-fuzz-seeds", {"a", "b"}},
#ifdef BENCH_RUN_PATH
      {MAKE_BENCH_DATA_PATH, "make-bench-data", {"a", "b"}},
      {DAT_FLOOR_PATH, "dat-floor", {"a", "b"}},
      {BENCH_RUN_PATH, "bench-run", {"-n", "1", "-o", "stats", "-x", "--", "true"}},
#endif
  };
  TempDir dir;
  for (const Program& p : programs) {
    const RunResult help = run_tool({"--help"}, dir.path(), {.program = p.path});
    EXPECT_EQ(help.status, 0) << p.name;
    // The usage line must name the program itself, followed by a space.
    EXPECT_NE(help.out.find(std::string("Usage: ") + p.name + " "), std::string::npos)
        << p.name << ":\n" << help.out;
    // Both no arguments and one argument too many must give status 2, empty standard output and a
    // report on standard error.
    for (const auto& args : {std::vector<std::string>{}, p.extra}) {
      const RunResult r = run_tool(args, dir.path(), {.program = p.path});
      EXPECT_EQ(r.status, 2) << transcript(args, r);
      EXPECT_EQ(r.out, "") << p.name;
      EXPECT_NE(r.err, "") << p.name;
    }
  }
  // None of these runs may leave a file in the working directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tessary::cli_test
