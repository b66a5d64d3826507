// The weenie-export document laid out from templates held as lists against the same document
// written call by call from the decoded table, so that the laid-out text cannot drift from the
// documented objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessary/testsupport/record_builders.hpp"
#include "tessary/tools/weenie_export.hpp"

namespace tessary {
namespace {

using testsupport::WeenieBuilder;
using testsupport::WeenieTableBuilder;

// Reads the table image back through WeenieTableView and collects everything the export writer
// emits into one string. A failed read or finish is recorded as a test failure, but the function
// still returns the text written, so the comparison that follows also shows how the outputs
// differ.
std::string exported(const std::vector<uint8_t>& bytes, uint32_t table_id,
                     const std::optional<std::string>& ns) {
  WeenieTableView view;
  EXPECT_TRUE(view.read(bytes));
  std::string out;
  // The writer hands out its text in pieces and the lambda appends them in order, so where one
  // piece ends does not affect the comparison. The 40000-byte strings and the 300-template case
  // produce documents made of many pieces.
  WeenieExportWriter writer([&out](std::string_view piece) { out += piece; });
  writer.add_table(table_id, ns, view);
  EXPECT_TRUE(writer.finish());
  return out;
}

TEST(WeenieText, IsWhatTheWriterWrites) {
  // One template with every property kind at extreme values: the minimum int32 and int64, a bool
  // byte of 7 (any non-zero byte is true), negative zero, NaN, negative infinity, 1e300, a power
  // of two beyond 32 bits, and a class id and data id of all ones.
  const WeenieBuilder full{.class_id = 0xFFFFFFFF,
                           .weenie_type = 3,
                           .ints = {{1, std::numeric_limits<int32_t>::min()}, {9015, -1}},
                           .int64s = {{1, std::numeric_limits<int64_t>::min()}, {8, 1}},
                           .bools = {{0, 0}, {130, 7}},
                           .floats = {{0, 0.1},
                                      {1, -0.0},
                                      {2, 2.5},
                                      {3, 1e300},
                                      {4, std::nan("")},
                                      {5, -INFINITY},
                                      {6, 0x1p36}},
                           .strings = {{1, "Apple"}, {52, "A long description."}},
                           .data_ids = {{1, 1}, {8, 0xFFFFFFFF}, {8044, 5}},
                           .instance_ids = {{8008, 9}}};
  // Takes the builder by value, so each case changes its own copy and `full` stays the same for
  // the cases after it.
  const auto with = [](WeenieBuilder w, auto change) {
    change(w);
    return w;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, WeenieBuilder>> templates;
  };
  const std::string long_text(40000, 'x');
  // Each case is a list of (key, template) pairs written in the order listed; the case name is
  // printed when the two texts differ.
  const Case cases[] = {
      {"every kind, the widest numbers", {{1, full}}},
      {"no properties: no name, no icon, empty maps", {{1, WeenieBuilder{}}}},
      {"a name without an icon",
       {{1, with(full,
                 [](auto& w) {
                   w.data_ids = {{1, 1}};
                 })}}},
      {"an icon without a name",
       {{1, with(full,
                 [](auto& w) {
                   w.strings = {{2, "b"}};
                 })}}},
      {"strings to escape",
       {{1, with(full,
                 [](auto& w) {
                   // Quotes, a tab, a backslash and a control byte, each of which must be escaped
                   // in the exported text.
                   w.strings = {{1, "say \"hi\"\t\\"}, {2, "\x01"}};
                 })}}},
      {"text longer than a piece",
       {{1, with(full,
                 [&](auto& w) {
                   w.strings = {{1, long_text}, {2, long_text}};
                 })}}},
      {"decoded templates among the others",
       {{3, full},
        {1, with(full,
                 [](auto& w) {
                   // The table keys 3, 1, 2 are stored unsorted, while the reference writes
                   // templates in key order. The export therefore has to reorder them to match.
                   w.ints = {{5, 1}, {4, 2}};
                 })},
        {2, full}}},
      {"a document of many pieces",
       [&] {
         // 300 templates under keys 0 to 299, each with a class id equal to its key, giving a
         // document that spans many pieces.
         std::vector<std::pair<uint32_t, WeenieBuilder>> many;
         for (uint32_t key = 0; key < 300; ++key)
           many.emplace_back(key, with(full, [key](auto& w) { w.class_id = key; }));
         return many;
       }()},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes =
        WeenieTableBuilder{.table_id = 0x0E000001, .entries = c.templates}.bytes();
    // Decodes the same bytes a second way for the reference. value() throws if unpacking fails, so
    // the test errors out instead of comparing against an empty table.
    const WeenieTable table = WeenieTable::unpack(bytes).value();
    // Each case runs with no namespace and with one containing a quote and a slash, so both ways
    // of writing must escape the namespace identically.
    for (const std::optional<std::string>& ns :
         {std::optional<std::string>(), std::optional<std::string>("my \"mod\"/portal")})
      EXPECT_EQ(exported(bytes, 0x0E000001, ns),
                testsupport::weenie_export_by_calls(0x0E000001, ns, table))
          << c.name;
  }
}

}  // namespace
}  // namespace tessary
