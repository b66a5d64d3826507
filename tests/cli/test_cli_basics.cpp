// The command line itself: help, version, usage errors and the id syntax, before any input is read.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace tessary::cli_test {
namespace {

// Each golden case runs in a fresh FixtureDir and compares its whole transcript: the top-level
// --help, and the --help of three subcommands.
const GoldenTable kHelp{
    {"help", {"--help"}},
    {"help_spell_export", {"spell-export", "--help"}},
    {"help_extract", {"extract", "--help"}},
    {"help_world_map", {"world-map", "--help"}},
};

// An unopenable path next to an unparsable id; the golden report records which of the two failures
// the run reports.
const GoldenTable kProviderBeforeId{
    {"info_unopenable_path", {"info", "missing.txt", "not-an-id"}},
};

TEST(CliBasics, StatusesAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool stdout_empty;
    bool stderr_empty;
  };
  // In this table every status-2 row expects empty standard output and a report on standard error,
  // and every status-0 row the reverse. 4294967296 is 2^32, one above the largest 32-bit value.
  // x.dat is never created, so these rows tell usage errors (2) apart from the status 1 that
  // failed runs get in other tests.
  const Case cases[] = {
      {{}, 2, true, false},
      {{"--version"}, 0, false, true},
      {{"-V"}, 0, false, true},
      {{"--help"}, 0, false, true},
      {{"help"}, 0, false, true},
      {{"help", "spell-export"}, 0, false, true},
      {{"meta", "--help"}, 0, false, true},
      {{"bogus"}, 2, true, false},
      {{"meta"}, 2, true, false},
      {{"spell-export", "x.dat", "--preset", "Base"}, 2, true, false},
      {{"spell-export", "x.dat", "--schools", "fire"}, 2, true, false},
      {{"spell-export", "x.dat", "--categories", "4294967296"}, 2, true, false},
      {{"spell-export", "x.dat", "--categories", "0x10"}, 2, true, false},
      {{"spell-export", "x.dat", "--categories", "-1"}, 2, true, false},
      {{"spell-export", "x.dat", "--categories", "1,,2"}, 2, true, false},
      {{"spell-export", "x.dat", "--categories", "1,"}, 2, true, false},
      {{"spell-export", "x.dat", "--fields", "name,,power"}, 2, true, false},
      {{"spell-export", "x.dat", "--schools", ",war"}, 2, true, false},
      {{"export", "x.dat", "1", "-o", "a", "-o", "b"}, 2, true, false},
      {{"meta", "x.dat", "--version"}, 2, true, false},
  };
  // One empty directory serves every case as the working directory.
  TempDir dir;
  for (const Case& c : cases) {
    RunResult r = run_tool(c.args, dir.path());
    // The transcript follows each expectation, so a failure names the command that broke it.
    const std::string shown = transcript(c.args, r);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out.empty(), c.stdout_empty) << shown;
    EXPECT_EQ(r.err.empty(), c.stderr_empty) << shown;
  }
}

TEST(CliBasics, VersionText) {
  TempDir dir;
  // The whole text is compared, trailing newline included.
  EXPECT_EQ(run_tool({"--version"}, dir.path()).out, "tessary-tools 0.1.0\n");
}

TEST(CliBasics, HelpListsEverySubcommandWithItsDescription) {
  run_golden_cases<FixtureDir>(kHelp);
}

TEST(CliBasics, HelpSubcommandShowsWhatTheHelpFlagShows) {
  // Each row pairs the help-subcommand form with the flag form; their standard output must match
  // byte for byte, and the last row uses the short -h.
  const std::vector<std::string> pairs[][2] = {
      {{"help"}, {"--help"}},
      {{"help", "spell-export"}, {"spell-export", "--help"}},
      {{"help", "meta"}, {"meta", "-h"}},
  };
  TempDir dir;
  for (const auto& [subcommand, flag] : pairs)
    EXPECT_EQ(run_tool(subcommand, dir.path()).out, run_tool(flag, dir.path()).out)
        << subcommand.back();
}

// The whole of standard error is compared. The Usage line follows where parsing stopped: the
// top-level command, meta, or the help subcommand, and a suggestion appears only for a near-miss
// name.
TEST(CliBasics, UsageLineNamesTheWholeCommand) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"meta"},
       "error: PATH is required\n\nUsage: tessary-tools meta [OPTIONS] PATH\n\n"
       "For more information, try '--help'.\n"},
      {{"lst", "portal.dat"},
       "error: unrecognized subcommand 'lst'\n\n  did you mean 'list'?\n\n"
       "Usage: tessary-tools [OPTIONS] SUBCOMMAND\n\nFor more information, try '--help'.\n"},
      {{"help", "weenie-fnd"},
       "error: unrecognized subcommand 'weenie-fnd'\n\n  did you mean 'weenie-find'?\n\n"
       "Usage: tessary-tools help [OPTIONS] [COMMAND]\n\nFor more information, try '--help'.\n"},
      {{"help", "bogus"},
       "error: unrecognized subcommand 'bogus'\n\nUsage: tessary-tools help [OPTIONS] [COMMAND]\n\n"
       "For more information, try '--help'.\n"},
  };
  TempDir dir;
  for (const auto& [args, err] : cases)
    EXPECT_EQ(run_tool(args, dir.path()).err, err);
}

TEST(CliBasics, ProviderFailureComesBeforeTheIdIsParsed) {
  run_golden_cases<FixtureDir>(kProviderBeforeId);
}

// A command's output, help and version alike.
TEST(CliBasics, OutputThatCannotBeWrittenFailsTheRun) {
  const std::vector<std::string> runs[] = {
      {"tsy-pack", "loose", "out.tsy"}, {"--help"}, {"--version"}, {"help"}, {"help", "meta"},
  };
  TempDir dir;
  // tsy-pack is given an existing input directory, so its run does not fail for a missing input.
  std::filesystem::create_directory(dir / "loose");
  for (const auto& args : runs) {
    // Writes to /dev/full fail with ENOSPC, errno 28, which is the os error the expected report
    // quotes.
    const RunResult r = run_tool(args, dir.path(), {.stdout_path = "/dev/full"});
    // A failed write is a run-time failure, status 1, not the usage status 2.
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err,
              "Error: failed printing to stdout\n\nCaused by:\n"
              "    No space left on device (os error 28)\n")
        << args[0];
  }
}

}  // namespace
}  // namespace tessary::cli_test
