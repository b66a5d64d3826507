// `weenie`, `weenie-find` and `weenie-export` on a small portal DAT: found, undecodable, missing,
// the scan and the export, as text and as JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "harness.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::DatWriter;
using testsupport::WeenieBuilder;
using testsupport::WeenieTableBuilder;

// Sets up the fixture directory with three things: portal.dat, holding weenie tables, bare weenies
// and one short non-table file; empty.dat, which holds no files; and an out directory that the
// export output cases write beneath.
class Fixture : public FixtureDir {
 public:
  Fixture() {
    // Apple sits under class id 1 with weenie type 1, string property 1 and a data id under key 8;
    // it is stored only as an entry of table 0x0E000007.
    const WeenieBuilder apple{
        .class_id = 1, .weenie_type = 1, .strings = {{1, "Apple"}}, .data_ids = {{8, 0x06001234}}};
    const WeenieBuilder lantern{.class_id = 16, .weenie_type = 35, .strings = {{1, "Lantern"}}};
    // 0x10 equals lantern's class id 16. So weenie-find "0x10" is hit by both scanned tables,
    // 0x0E000007 (lantern) and 0x0E000008 (this weenie), while table 0x0D000001 holds the same
    // class and is never counted.
    const WeenieBuilder unnamed{.class_id = 0x10, .weenie_type = 2, .ints = {{1, 4}}};
    // The first argument is the block size, 1024 bytes, as the DatWriter(c.block_size, 2) calls
    // elsewhere show.
    DatWriter w(1024, 1);
    // Ten bytes of 'x' are what the weenie_too_short goldens try to decode as a weenie.
    w.add_file(0x0E000002, std::string(10, 'x'));  // in the range, not a table: skipped
    // Ids are added out of order; the scan visits them in ascending order.
    w.add_file(0x0E000008,
               WeenieTableBuilder{.table_id = 0x0E000008, .entries = {{16, unnamed}}}.bytes());
    // No entry in either scanned table has class id 99 (0x99 when read as hex), which gives the
    // weenie_find_no_hits cases.
    w.add_file(
        0x0E000007,
        WeenieTableBuilder{.table_id = 0x0E000007, .entries = {{1, apple}, {16, lantern}}}.bytes());
    // A table outside the 0x0E range is never scanned.
    w.add_file(0x0D000001, WeenieTableBuilder{.entries = {{16, lantern}}}.bytes());
    // A bare weenie rather than a table, read by id in the weenie_found goldens; it carries ints,
    // a float, two strings and two data ids.
    w.add_file(0x0E001000, WeenieBuilder{.class_id = 0x4000,
                                         .weenie_type = 7,
                                         .ints = {{1, 16}, {5, 50}, {391, 1}},
                                         .floats = {{54, 2.5}},
                                         .strings = {{1, "Sturdy Crate"}, {14, "Use to open."}},
                                         .data_ids = {{1, 0x02000100}, {8, 0x06003000}}}
                               .bytes());
    // It has no string or data-id properties. The cases give its id as "0E001001", which has no
    // prefix but is read as hexadecimal because it contains the letter E.
    w.add_file(
        0x0E001001,
        WeenieBuilder{
            .class_id = 0x4001, .weenie_type = 3, .int64s = {{1, 5}}, .bools = {{1, 1}, {2, 0}}}
            .bytes());
    // Every kind of property, with values JSON has no plain form for and text needing escapes;
    // outside the table range, so that the scans do not count it.
    w.add_file(0x0D000002,
               WeenieBuilder{.class_id = 0x4002,
                             .weenie_type = 9,
                             .ints = {{1, -2147483647 - 1}, {9008, 7}},
                             .int64s = {{1, INT64_MIN}, {8, INT64_MAX}},
                             .bools = {{0, 2}, {130, 0}},
                             .floats = {{1, std::numeric_limits<double>::quiet_NaN()},
                                        {2, -std::numeric_limits<double>::infinity()},
                                        {3, 0.1},
                                        {4, 1e-7},
                                        {5, 1e16},
                                        {6, -0.0},
                                        {7, 3.0}},
                             .strings = {{1, "Tab\there \"quoted\" \\ \x01"},
                                         {2, "caf\xE9 \x93"
                                             "curly\x94"}},
                             .instance_ids = {{1, 0xFFFFFFFF}, {8000, 2}}}
                   .bytes());
    // finish() returns the whole image, and add() stores it under that name in the fixture
    // directory.
    add("portal.dat", w.finish());
    // An image with no files at all, so weenie-find and weenie-export have nothing to scan.
    add("empty.dat", DatWriter(1024, 1).finish());
    // Only out exists, so weenie_export_output_new_dirs needs the command to create out/deep
    // itself before writing w.json.
    fs::create_directory(*this / "out");
  }

 protected:
  // weenie-export's documents are shown as the text they are.
  std::string show(std::string_view bytes) const override { return std::string(bytes); }
};

// Text goldens. "26" is all digits, so it is read as decimal 26 (0x1A), an id the image lacks;
// "0x1G" fails on its digit G; the empty --namespace is given against a DAT.
const GoldenTable kCases{
    {"weenie_found", {"weenie", "portal.dat", "0x0E001000"}},
    {"weenie_no_name_or_icon", {"weenie", "portal.dat", "0E001001", "--namespace", ""}},
    {"weenie_too_short", {"weenie", "portal.dat", "0x0E000002"}},
    {"weenie_missing", {"weenie", "portal.dat", "26"}},
    {"weenie_bad_id", {"weenie", "portal.dat", "0x1G"}},
    {"weenie_find_hits", {"weenie-find", "portal.dat", "0x10"}},
    {"weenie_find_no_hits", {"weenie-find", "portal.dat", "99"}},
    {"weenie_find_empty_range", {"weenie-find", "empty.dat", "1"}},
};

TEST(WeenieCommands, Goldens) {
  // Each case runs the command in a fresh Fixture and compares the result with its stored golden.
  run_golden_cases<Fixture>(kCases);
}

// JSON and export goldens, including -o "-" for standard output, -o naming the input image itself,
// and --namespace given to export.
const GoldenTable kJson{
    {"weenie_found_json", {"weenie", "portal.dat", "0x0E001000", "--json"}},
    {"weenie_every_kind_json", {"weenie", "portal.dat", "0x0D000002", "--json"}},
    {"weenie_no_name_or_icon_json", {"weenie", "portal.dat", "0E001001", "--json"}},
    {"weenie_too_short_json", {"weenie", "portal.dat", "0x0E000002", "--json"}},
    {"weenie_missing_json", {"weenie", "portal.dat", "26", "--json"}},
    {"weenie_table_json", {"weenie", "portal.dat", "0x0E000007", "--json"}},
    {"weenie_find_hits_json", {"weenie-find", "portal.dat", "0x10", "--json"}},
    {"weenie_find_no_hits_json", {"weenie-find", "portal.dat", "99", "--json"}},
    {"weenie_export", {"weenie-export", "portal.dat"}},
    {"weenie_export_empty", {"weenie-export", "empty.dat"}},
    {"weenie_export_output_new_dirs", {"weenie-export", "portal.dat", "-o", "out/deep/w.json"}},
    {"weenie_export_output_stdout", {"weenie-export", "empty.dat", "-o", "-"}},
    {"weenie_export_output_is_input", {"weenie-export", "portal.dat", "-o", "portal.dat"}},
    {"weenie_export_namespace_ignored", {"weenie-export", "empty.dat", "--namespace", ""}},
};

TEST(WeenieCommands, Json) {
  // Uses the same fixture as the text goldens, so both tables describe one image.
  run_golden_cases<Fixture>(kJson);
}

}  // namespace
}  // namespace tessary::cli_test
