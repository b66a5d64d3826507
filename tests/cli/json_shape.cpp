/*
 * Checks the structure, not the values, of the JSON dat-tool prints: for runs given --json, and
 * for weenie-export writing to standard output. expect_json_shape takes the command from the first
 * argument, parses standard output and hands it to a checker for that command. The checkers demand
 * exact member names in exact order, which ordered_json keeps as printed, along with types such as
 * unsigned numbers, strings or null for particular members, and ascending order for number-keyed
 * maps and weenie tables. Failures go through GoogleTest under a trace naming the arguments.
 */
#include "json_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace tessary::cli_test {

namespace {

using Json = nlohmann::ordered_json;
using Keys = std::initializer_list<std::string_view>;

// The member names are compared as a sequence, so a missing, extra or reordered member each fails;
// the ASSERT leaves only this helper, and the caller keeps checking.
void expect_keys(const Json& j, Keys keys, std::string_view what) {
  ASSERT_TRUE(j.is_object()) << what << ": " << j.dump();
  std::vector<std::string> got;
  for (const auto& [key, value] : j.items())
    got.push_back(key);
  EXPECT_EQ(got, std::vector<std::string>(keys.begin(), keys.end())) << what;
}

void expect_unsigned(const Json& j, Keys keys, std::string_view what) {
  // at() throws for a missing member, so absence ends the test with an exception rather than a
  // failed expectation.
  for (std::string_view key : keys)
    EXPECT_TRUE(j.at(std::string(key)).is_number_unsigned()) << what << "." << key;
}

// Map members named by decimal numbers, in ascending numeric order, each value passing `is_value`.
template <typename IsValue>
void expect_number_keyed(const Json& j, IsValue is_value, std::string_view what) {
  ASSERT_TRUE(j.is_object()) << what;
  std::optional<uint64_t> last;
  for (const auto& [key, value] : j.items()) {
    // An empty key is stopped here, before stoull would throw on it.
    ASSERT_FALSE(key.empty()) << what;
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << what << ": " << key;
    const uint64_t number = std::stoull(key);
    // Keys are compared as numbers and must strictly increase: "2" then "10" passes, though string
    // order would put "10" first, and a repeated key fails.
    EXPECT_TRUE(!last || *last < number) << what << ": " << key << " out of order";
    last = number;
    EXPECT_TRUE(is_value(value)) << what << "." << key << ": " << value.dump();
  }
}

const Keys kDatEntry = {"id",     "type",  "type_label", "size",
                        "offset", "flags", "timestamp",  "version"};
const Keys kTsyEntry = {"namespace", "id",     "type",  "type_label", "size",
                        "comp_size", "offset", "flags", "compressed", "pruned"};

std::vector<std::string_view> with_found(Keys keys) {
  std::vector<std::string_view> out = {"found"};
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

void expect_entry(const Json& j, bool found) {
  // Archive entries are told apart from the other kind by their "namespace" member, and each kind
  // has its own exact member order.
  const bool archive = j.contains("namespace");
  const Keys& keys = archive ? kTsyEntry : kDatEntry;
  // info prints "found" ahead of the entry's members; list lines carry no "found".
  if (found) {
    const std::vector<std::string_view> all = with_found(keys);
    std::vector<std::string> got;
    for (const auto& [key, value] : j.items())
      got.push_back(key);
    EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.end()));
  } else {
    expect_keys(j, keys, "list entry");
  }
  expect_unsigned(j, {"id", "type", "size", "offset", "flags"}, "entry");
  EXPECT_TRUE(j.at("type_label").is_string());
}

void expect_meta(const Json& j) {
  // file_count is checked before the branch, so both providers must give it as an unsigned number.
  expect_unsigned(j, {"file_count"}, "meta");
  if (j.at("provider") == "TSY") {
    expect_keys(
        j, {"provider", "file_count", "version", "index_offset", "metadata_size", "namespaces"},
        "meta");
    for (const Json& ns : j.at("namespaces"))
      expect_keys(ns, {"label", "entries"}, "meta namespace");
    return;
  }
  expect_keys(
      j, {"provider",      "file_count",     "magic",        "block_size",     "dataset",
          "namespace",     "file_size",      "subset",       "free_head",      "free_tail",
          "free_count",    "root_offset",    "new_lru",      "old_lru",        "use_lru",
          "master_map_id", "engine_version", "game_version", "version_string", "version_minor"},
      "meta");
  // The version string must be exactly 32 lowercase hexadecimal digits.
  const std::string version = j.at("version_string");
  EXPECT_EQ(version.size(), 32u);
  EXPECT_EQ(version.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(j.at("namespace").is_string() || j.at("namespace").is_null());
}

void expect_properties(const Json& j) {
  // Seven maps, each keyed by decimal property ids, and each checked for its own value type.
  expect_keys(j, {"int", "int64", "bool", "float", "string", "data_id", "instance_id"},
              "properties");
  const auto is_int = [](const Json& v) { return v.is_number_integer(); };
  const auto is_unsigned = [](const Json& v) { return v.is_number_unsigned(); };
  expect_number_keyed(j.at("int"), is_int, "int");
  expect_number_keyed(j.at("int64"), is_int, "int64");
  expect_number_keyed(
      j.at("bool"), [](const Json& v) { return v.is_boolean(); }, "bool");
  expect_number_keyed(
      j.at("float"), [](const Json& v) { return v.is_number_float() || v.is_null(); }, "float");
  expect_number_keyed(
      j.at("string"), [](const Json& v) { return v.is_string(); }, "string");
  expect_number_keyed(j.at("data_id"), is_unsigned, "data_id");
  expect_number_keyed(j.at("instance_id"), is_unsigned, "instance_id");
}

// The members after file_id (weenie) or table and namespace (weenie-export).
void expect_template_members(const Json& j) {
  expect_unsigned(j, {"class_id", "weenie_type"}, "weenie");
  EXPECT_TRUE(j.at("name").is_string() || j.at("name").is_null());
  EXPECT_TRUE(j.at("icon_id").is_number_unsigned() || j.at("icon_id").is_null());
  expect_properties(j.at("properties"));
}

void expect_weenie(const Json& j) {
  // A weenie that failed to decode prints only its file_id and the error.
  if (j.contains("error")) return expect_keys(j, {"file_id", "error"}, "weenie");
  expect_keys(j, {"file_id", "class_id", "weenie_type", "name", "icon_id", "properties"}, "weenie");
  expect_template_members(j);
}

// Tables in ascending (namespace, table id) order, unlabelled first.
template <typename Items>
void expect_table_order(const Items& items, std::string_view what) {
  // In tuple comparison std::nullopt sorts before any string, so unlabelled tables come first;
  // `<=` lets several items share a table. (null, 5) then ("a", 1) passes, ("a", 1) then (null, 9)
  // fails.
  std::optional<std::tuple<std::optional<std::string>, uint64_t>> last;
  for (const Json& item : items) {
    const Json& ns = item.at("namespace");
    std::tuple<std::optional<std::string>, uint64_t> here = {
        ns.is_null() ? std::nullopt : std::optional<std::string>(ns.get<std::string>()),
        item.at("table").get<uint64_t>()};
    EXPECT_TRUE(!last || *last <= here) << what << " out of order: " << item.dump();
    last = here;
  }
}

void expect_weenie_find(const Json& j) {
  expect_keys(j, {"wcid", "tables_scanned", "hits"}, "weenie-find");
  for (const Json& hit : j.at("hits"))
    expect_keys(hit, {"table", "namespace", "class_id", "weenie_type", "name"}, "hit");
  expect_table_order(j.at("hits"), "hits");
}

void expect_weenie_export(const Json& j) {
  expect_keys(j, {"weenies", "tables", "skipped"}, "weenie-export");
  for (const Json& w : j.at("weenies")) {
    expect_keys(w,
                {"table", "namespace", "class_id", "weenie_type", "name", "icon_id", "properties"},
                "exported weenie");
    expect_template_members(w);
  }
  expect_table_order(j.at("weenies"), "weenies");
}

void expect_frame(const Json& j) {
  expect_keys(j.at("origin"), {"x", "y", "z"}, "origin");
  expect_keys(j.at("orientation"), {"w", "x", "y", "z"}, "orientation");
}

void expect_landblock(const Json& j) {
  // Both grids must have exactly 81 values, whatever else the landblock holds.
  expect_keys(j, {"id", "has_objects", "terrain", "height", "info"}, "landblock");
  EXPECT_EQ(j.at("terrain").size(), 81u);
  EXPECT_EQ(j.at("height").size(), 81u);
  const Json& info = j.at("info");
  // A null info ends the check, so objects, buildings and restrictions are looked at only when
  // info is present.
  if (info.is_null()) return;
  expect_keys(info, {"id", "num_cells", "pack_mask", "objects", "buildings", "restriction_table"},
              "info");
  for (const Json& o : info.at("objects")) {
    expect_keys(o, {"id", "origin", "orientation"}, "object");
    expect_frame(o);
  }
  for (const Json& b : info.at("buildings")) {
    expect_keys(b, {"model_id", "origin", "orientation", "num_leaves", "portals"}, "building");
    expect_frame(b);
    for (const Json& p : b.at("portals"))
      expect_keys(p, {"flags", "other_cell_id", "other_portal_id", "stab_list"}, "portal");
  }
  const Json& restrictions = info.at("restriction_table");
  // A null restriction table is accepted; otherwise it is a map keyed by ascending decimal ids.
  if (!restrictions.is_null())
    expect_number_keyed(
        restrictions, [](const Json& v) { return v.is_number_unsigned(); }, "restriction_table");
}

bool has(const std::vector<std::string>& args, std::string_view arg) {
  // Only whole arguments match, so "--json=x" does not count as "--json".
  return std::find(args.begin(), args.end(), arg) != args.end();
}

void expect_verify(const Json& j) {
  expect_keys(j, {"path", "resources", "problems"}, "verify");
  expect_unsigned(j, {"resources"}, "verify");
  for (const Json& problem : j.at("problems")) {
    expect_keys(problem, {"id", "namespace", "what"}, "verify problem");
    // A problem's id may be null.
    EXPECT_TRUE(problem.at("id").is_number_unsigned() || problem.at("id").is_null());
    EXPECT_TRUE(problem.at("what").is_string());
  }
}

void expect_diff(const Json& j) {
  expect_keys(j, {"added", "removed", "changed", "unchanged"}, "diff");
  expect_unsigned(j, {"unchanged"}, "diff");
  for (const char* side : {"added", "removed"})
    for (const Json& r : j.at(side)) {
      expect_keys(r, {"namespace", "id", "type", "size"}, side);
      expect_unsigned(r, {"id", "type", "size"}, side);
    }
  for (const Json& r : j.at("changed")) {
    expect_keys(r, {"namespace", "id", "type_a", "type_b", "size_a", "size_b"}, "changed");
    expect_unsigned(r, {"id", "type_a", "type_b", "size_a", "size_b"}, "changed");
  }
}

// Where weenie-export's document goes: "-o X" with X other than "-" is a file.
bool export_to_stdout(const std::vector<std::string>& args) {
  // A trailing "-o" with no value is ignored. {"-o", "out.json"} gives false, while {"-o", "-"} or
  // no -o at all gives true.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if ((args[i] == "-o" || args[i] == "--output") && args[i + 1] != "-") return false;
  return true;
}

}  // namespace

void expect_json_shape(const std::vector<std::string>& args, const RunResult& r) {
  // No arguments means no command, so there is nothing to check.
  if (args.empty()) return;
  const std::string& command = args.front();
  const bool exporting = command == "weenie-export" && export_to_stdout(args);
  // Other commands are checked only when --json is among the arguments.
  if (!has(args, "--json") && !exporting) return;
  SCOPED_TRACE(testing::Message() << "JSON of dat-tool " << testing::PrintToString(args));
  if (command == "list") {
    // list prints one JSON object per line; empty output checks nothing.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      expect_entry(Json::parse(line), false);
    return;
  }
  // Their answer is the status too: problems found (1) or differences (3) come with the whole
  // document.
  if (command == "verify" && r.status <= 1 && !r.out.empty())
    return expect_verify(Json::parse(r.out));
  // Status 3 reports differences and still prints the whole document, as 0 does.
  if (command == "diff" && (r.status == 0 || r.status == 3)) return expect_diff(Json::parse(r.out));
  // No partial document: a failed run prints none.
  if (r.status != 0) {
    EXPECT_EQ(r.out, "");
    return;
  }
  // parse throws on malformed text, failing the test with the parser's message.
  const Json j = Json::parse(r.out);
  if (command == "meta") return expect_meta(j);
  if (command == "info") {
    // A lookup that found nothing prints only "found" and "id".
    if (j.at("found") == false) return expect_keys(j, {"found", "id"}, "info");
    return expect_entry(j, true);
  }
  if (command == "weenie") return expect_weenie(j);
  if (command == "weenie-find") return expect_weenie_find(j);
  if (command == "weenie-export") return expect_weenie_export(j);
  if (command == "landblock") return expect_landblock(j);
  // A command with JSON output but no checker fails, so a new command cannot go unchecked.
  ADD_FAILURE() << "no JSON shape known for " << command;
}

}  // namespace tessary::cli_test
