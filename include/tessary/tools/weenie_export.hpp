#pragma once
// The weenie-export document: every template of the weenie tables given to it, as
//   {"weenies": [...], "tables": N, "skipped": K}
// written as the tables are added, so that it is never held whole; the counts come last for that
// reason. Each weenie is the object of write_table_weenie_members: its table id and namespace
// label (null on a DAT file) in front of write_weenie_members'.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tessary/common/json.hpp"
#include "tessary/dat/records/weenie.hpp"

namespace tessary {

class WeenieExportWriter {
 public:
  // Opens the document; pieces go to `sink` as the writer's buffer fills.
  explicit WeenieExportWriter(JsonWriter::Sink sink);

  // Every template of one decoded table, in ascending order of the table's keys. The caller adds
  // tables in the document's order (namespace, then table id).
  void add_table(uint32_t table_id, const std::optional<std::string>& ns, const WeenieTable& table);
  // A table that could not be read or decoded: only counted.
  void skip_table() { ++skipped_; }

  uint64_t weenies() const { return weenies_; }
  uint64_t tables() const { return tables_; }
  uint64_t skipped() const { return skipped_; }

  // Writes the counts and closes the document (no final line break); the writer's error, if any.
  std::expected<void, std::string> finish();

 private:
  JsonWriter w_;
  uint64_t weenies_ = 0;
  uint64_t tables_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace tessary
