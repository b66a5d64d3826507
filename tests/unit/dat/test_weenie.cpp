/*
 * Tests the decoding of weenie records and weenie tables built by the test builders: the fixed
 * 26-byte empty layout, string padding measured from the start of the table resource, the key
 * rules that drop or replace list entries, and a table keeping the later of two entries with one
 * key. Each truncation must fail with the same two-message read-error chain. WeenieTableView is
 * checked against WeenieTable: for each key in ascending order, it yields raw lists or a decoded
 * template that must match the table's entry, and on every cut prefix it succeeds or fails with
 * the table, with the same error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "tessary/dat/records/weenie.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary {
namespace {

using testsupport::WeenieBuilder;
using testsupport::WeenieTableBuilder;

// Weenie failures carry the bare decode error: no field context.
void expect_end_of_data(const DatResult<Weenie>& r) {
  // The chain holds the outer read error wrapping the inner message, and nothing more.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(),
            (std::vector<std::string>{"Binary read error: failed to fill whole buffer",
                                      "failed to fill whole buffer"}));
}

TEST(Weenie, EmptyTemplateIsTwentySixBytes) {
  const std::vector<uint8_t> bytes = WeenieBuilder{.class_id = 0x10, .weenie_type = 3}.bytes();
  // 26 bytes is 12 bytes of class id, type and four unread bytes, followed by seven 2-byte list
  // counts.
  ASSERT_EQ(bytes.size(), 26u);
  const Weenie w = Weenie::unpack(bytes).value();
  EXPECT_EQ(w.class_id, 0x10u);
  EXPECT_EQ(w.weenie_type, 3u);
  EXPECT_TRUE(w.properties.ints.empty());
  EXPECT_FALSE(w.name());
  EXPECT_FALSE(w.icon_id());

  // Prefixes that cut the fixed part (0, 8, 11), end right before the counts (12) or cut the last
  // count (25) all fail.
  for (size_t n : {0, 8, 11, 12, 25})
    expect_end_of_data(Weenie::unpack(std::span(bytes).first(n)));
}

TEST(Weenie, StringPaddingPositions) {
  // First four lists empty: the string count is at 20, key 22-25, length 26-27, text 28-32,
  // padding 33-35, and the data id count at 36.
  std::vector<uint8_t> bytes = {
      1,    0, 0, 0, 2, 0, 0,    0,    0xEE, 0xEE, 0xEE, 0xEE,  // class id, type, unread
      0,    0, 0, 0, 0, 0, 0,    0,                             // int, int64, bool, float counts
      1,    0, 1, 0, 0, 0, 5,    0,    'A',  'p',  'p',  'l',  'e', 0xCC, 0xCC, 0xCC,  // one string
      1,    0, 8, 0, 0, 0, 0x34, 0x12, 0,    6,  // one data id
      0,    0,                                   // instance ids
      0xFF,                                      // trailing, ignored
  };
  std::vector<uint8_t> built =
      WeenieBuilder{
          .class_id = 1, .weenie_type = 2, .strings = {{1, "Apple"}}, .data_ids = {{8, 0x06001234}}}
          .bytes();
  std::fill(built.begin() + 8, built.begin() + 12, 0xEE);  // neither is read
  // The builder's padding is overwritten with the hand-made filler so the two byte vectors can be
  // compared whole.
  std::fill(built.begin() + 33, built.begin() + 36, 0xCC);
  built.resize(built.size() + 1, 0xFF);
  EXPECT_EQ(built, bytes) << "the builder pads as the file does";

  Cursor c(bytes);
  const Weenie w = Weenie::unpack_from_reader(c).value();
  // Reading stops after the instance id count at 46 and 47, leaving the trailing 0xFF unread.
  EXPECT_EQ(c.pos(), 48u);
  EXPECT_EQ(w.name(), "Apple");
  EXPECT_EQ(w.icon_id(), 0x06001234u);

  // The padding after the last string is part of the record: without it the next count is short.
  expect_end_of_data(Weenie::unpack(std::span(bytes).first(37)));
}

// The ints show the rules: key 5 appears twice and only its later value 7 stays, while 391 is not
// kept, leaving one entry. A bool value of 2 reads as true, and of three strings one entry stays,
// with name() still empty.
TEST(Weenie, EveryListDecodesThroughTheRawKeyRules) {
  const Weenie w = Weenie::unpack(WeenieBuilder{.ints = {{5, -1}, {391, 1}, {5, 7}},
                                                .int64s = {{1, int64_t{1} << 40}},
                                                .bools = {{1, 2}, {2, 0}},
                                                .floats = {{0, 0.5}},
                                                .strings = {{1, "Apple"}, {3, "x"}, {1, ""}},
                                                .data_ids = {{8, 0}, {9, 4}},
                                                .instance_ids = {{1, 9}, {46, 9}}}
                                      .bytes())
                       .value();
  const WorldObjectProperties& p = w.properties;
  ASSERT_EQ(p.ints.size(), 1u);
  EXPECT_EQ(p.ints.begin()->second, 7);
  EXPECT_EQ(p.int64s.begin()->second, int64_t{1} << 40);
  EXPECT_TRUE(p.bools.at(*PropertyBool::from_repr(1)));
  EXPECT_FALSE(p.bools.at(*PropertyBool::from_repr(2)));
  EXPECT_EQ(p.floats.begin()->second, 0.5);
  EXPECT_EQ(p.strings.size(), 1u);
  EXPECT_FALSE(w.name());
  EXPECT_FALSE(w.icon_id());
  EXPECT_EQ(p.data_ids.size(), 1u);
  EXPECT_EQ(p.instance_ids.size(), 1u);
}

TEST(Weenie, StringRunningPastTheEndFails) {
  std::vector<uint8_t> bytes = WeenieBuilder{.strings = {{1, "Apple"}}}.bytes();
  bytes.resize(30);  // the length promises 5 bytes, 2 are there
  expect_end_of_data(Weenie::unpack(bytes));
}

TEST(WeenieTable, Cases) {
  const WeenieBuilder apple{.class_id = 0x10, .weenie_type = 1, .strings = {{1, "Apple"}}};
  const WeenieBuilder pear{.class_id = 0x11, .weenie_type = 2, .strings = {{1, "Pear"}}};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t entries;
  };
  std::vector<uint8_t> seven(7, 0);
  std::vector<uint8_t> truncated = WeenieTableBuilder{.entries = {{0x10, apple}}}.bytes();
  truncated.pop_back();
  // An 8-byte header alone is an empty table, and 7 bytes fail. A count larger than the entries
  // that follow fails with the read error, even 0xFFFF with no bytes at all.
  const Case cases[] = {
      {"8 bytes, no entries", WeenieTableBuilder{}.bytes(), true, 0},
      {"7 bytes", seven, false, 0},
      {"count beyond the bytes", WeenieTableBuilder{.entries = {{0x10, apple}}, .count = 2}.bytes(),
       false, 0},
      {"huge count, no bytes", WeenieTableBuilder{.count = 0xFFFF}.bytes(), false, 0},
      {"last weenie cut short", truncated, false, 0},
      {"two entries", WeenieTableBuilder{.entries = {{0x10, apple}, {0x11, pear}}}.bytes(), true,
       2},
      {"duplicate key", WeenieTableBuilder{.entries = {{0x10, apple}, {0x10, pear}}}.bytes(), true,
       1},
  };
  for (const Case& c : cases) {
    auto t = WeenieTable::unpack(c.bytes);
    ASSERT_EQ(t.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(t.error().chain(),
                (std::vector<std::string>{"Binary read error: failed to fill whole buffer",
                                          "failed to fill whole buffer"}))
          << c.name;
      continue;
    }
    EXPECT_EQ(t->entries.size(), c.entries) << c.name;
  }

  const WeenieTable dup =
      WeenieTable::unpack(
          WeenieTableBuilder{.table_id = 0x0E000007, .entries = {{0x10, apple}, {0x10, pear}}}
              .bytes())
          .value();
  // table_id comes from the table's own header.
  EXPECT_EQ(dup.table_id, 0x0E000007u);
  ASSERT_NE(dup.find(0x10), nullptr);
  EXPECT_EQ(dup.find(0x10)->name(), "Pear") << "the later entry wins";
  EXPECT_EQ(dup.find(0x10)->class_id, 0x11u) << "the key is the table's, not the class id";
  EXPECT_EQ(dup.find(0x11), nullptr);
}

TEST(WeenieTable, StringPaddingIsRelativeToTheTableResource) {
  // The first weenie is 31 bytes long, so the second starts at 47, off the 4-byte grid; a decoder
  // that padded relative to the record would misplace every field after the string.
  const WeenieBuilder odd{.class_id = 1, .bools = {{1, 1}}};
  const WeenieBuilder named{.class_id = 2, .strings = {{1, "Pear"}}, .data_ids = {{8, 0x0600ABCD}}};
  // The first weenie spans 12 to 42 after the 8-byte header and its key, and the second's key sits
  // at 43 to 46. If padding were measured from the record, the text would end at offset 32,
  // already aligned, and the data id count would be read at 79. Measured from the resource, 79 is
  // padded up to 80.
  const std::vector<uint8_t> bytes = WeenieTableBuilder{.entries = {{1, odd}, {2, named}}}.bytes();
  // Second weenie: string count at 47 + 20 = 67, text 75-78, padding 79, data ids at 80.
  ASSERT_EQ(bytes.size(), 80u + 2 + 8 + 2);
  EXPECT_EQ(bytes[80], 1);
  const WeenieTable t = WeenieTable::unpack(bytes).value();
  EXPECT_EQ(t.find(2)->name(), "Pear");
  EXPECT_EQ(t.find(2)->icon_id(), 0x0600ABCDu);
}

// A template of the view against the same template of the decoded table: every member, every
// property in order.
uint32_t key_number(uint32_t key) {
  // Template lists may carry raw numbers or typed keys; both overloads reduce a key to the number
  // the decoded map gives through repr().
  return key;
}
template <typename Kind>
uint32_t key_number(PropertyKey<Kind> key) {
  return key.repr();
}

template <typename Lists, typename Map>
void expect_same_list(const Lists& lists, const Map& map, const char* kind) {
  // Sizes are compared first, then both are walked in step, so order as well as contents must
  // agree, with the map's iteration order as the reference.
  ASSERT_EQ(lists.size(), map.size()) << kind;
  auto it = map.begin();
  for (const auto& [key, value] : lists) {
    EXPECT_EQ(key_number(key), it->first.repr()) << kind;
    EXPECT_EQ(value, it->second) << kind << " " << key_number(key);
    ++it;
  }
}

template <typename Template>
void expect_same(const Template& w, const Weenie& decoded) {
  // Only these members and the seven property lists are used, so the same check serves a decoded
  // Weenie and WeenieTableView::Lists alike.
  EXPECT_EQ(w.class_id, decoded.class_id);
  EXPECT_EQ(w.weenie_type, decoded.weenie_type);
  EXPECT_EQ(w.name(), decoded.name());
  EXPECT_EQ(w.icon_id(), decoded.icon_id());
  const WorldObjectProperties& p = decoded.properties;
  expect_same_list(w.properties.ints, p.ints, "int");
  expect_same_list(w.properties.int64s, p.int64s, "int64");
  expect_same_list(w.properties.bools, p.bools, "bool");
  expect_same_list(w.properties.floats, p.floats, "float");
  expect_same_list(w.properties.strings, p.strings, "string");
  expect_same_list(w.properties.data_ids, p.data_ids, "data_id");
  expect_same_list(w.properties.instance_ids, p.instance_ids, "instance_id");
}

TEST(WeenieTableView, HoldsWhatTheTableHolds) {
  // This template holds extreme integer values, a key past a bool value of 1, and a string with
  // quotes; bare has no properties at all.
  const WeenieBuilder full{.class_id = 7,
                           .weenie_type = 3,
                           .ints = {{1, -5}, {390, 7}, {8007, 1}},
                           .int64s = {{1, INT64_MIN}, {8, INT64_MAX}},
                           .bools = {{0, 0}, {1, 9}},
                           .floats = {{0, 0.1}, {171, -2.5}},
                           .strings = {{1, "Apple"}, {16, "A \"quoted\" word"}},
                           .data_ids = {{1, 2}, {8, 0x06001234}},
                           .instance_ids = {{45, 1}}};
  const WeenieBuilder bare{.class_id = 8};
  struct Case {
    const char* name;
    WeenieTableBuilder table;
    std::vector<bool> as_lists;  // per template, in key order
  };
  std::vector<Case> cases = {
      {"every rule kept, table keys out of order",
       {.entries = {{0x20, full}, {0x10, bare}, {0x15, full}}},
       {true, true, true}},
      {"a table key twice: the later",
       {.entries = {{0x10, full}, {0x11, bare}, {0x10, bare}}},
       {true, true}},
  };
  // One rule broken each: the template is decoded, and the one after it still held as lists.
  const std::pair<const char*, WeenieBuilder> broken[] = {
      {"property keys out of order", {.ints = {{9, 1}, {3, 2}}}},
      {"a property key twice", {.data_ids = {{8, 1}, {8, 2}}}},
      {"a key of no kind's set", {.bools = {{1, 1}, {131, 1}}}},
      {"an empty string", {.strings = {{1, ""}}}},
      {"a zero data id", {.data_ids = {{8, 0}}}},
      {"a zero instance id", {.instance_ids = {{1, 0}}}},
      {"text beyond ASCII", {.strings = {{1, "Caf\xE9"}}}},
  };
  for (const auto& [name, w] : broken)
    cases.push_back({name, {.entries = {{1, w}, {2, full}}}, {false, true}});
  WeenieTableView view;
  // One view reads every case in turn, so the key count and flags checked after each read show
  // nothing carried over from the case before.
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = c.table.bytes();
    const WeenieTable table = WeenieTable::unpack(bytes).value();
    ASSERT_TRUE(view.read(bytes)) << c.name;
    std::vector<uint32_t> keys;
    std::vector<bool> as_lists;
    view.for_each([&](uint32_t key, const auto& w) {
      keys.push_back(key);
      // The callback is generic: w is either WeenieTableView::Lists or a decoded weenie, told
      // apart with is_same_v, and either way it is compared with the table's entry for that key.
      as_lists.push_back(std::is_same_v<std::remove_cvref_t<decltype(w)>, WeenieTableView::Lists>);
      ASSERT_NE(table.find(key), nullptr) << c.name;
      expect_same(w, *table.find(key));
    });
    // Keys come out ascending even when the table stores them out of order, and a repeated table
    // key is yielded once.
    EXPECT_TRUE(std::ranges::is_sorted(keys)) << c.name;
    EXPECT_EQ(keys.size(), table.entries.size()) << c.name;
    EXPECT_EQ(as_lists, c.as_lists) << c.name;
  }

  // Cut anywhere, the view fails where the table does, with the same error.
  const std::vector<uint8_t> bytes = WeenieTableBuilder{.entries = {{1, full}, {2, bare}}}.bytes();
  // Every prefix from 0 bytes up to one byte short is tried; view and table must both succeed or
  // both fail, and when failing their error chains must be equal.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const auto cut = std::span(bytes).first(n);
    const auto table = WeenieTable::unpack(cut);
    const auto viewed = view.read(cut);
    ASSERT_EQ(viewed.has_value(), table.has_value()) << n;
    if (!table) {
      EXPECT_EQ(viewed.error().chain(), table.error().chain()) << n;
    }
  }
}

}  // namespace
}  // namespace tessary
