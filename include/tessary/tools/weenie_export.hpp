#pragma once
// The weenie-export document: every template of the weenie tables given to it, as
//   {"weenies": [...], "tables": N, "skipped": K}
// written as the tables are added, so that it is never held whole; the counts come last for that
// reason. Each weenie is the object of write_table_weenie_members: its table id and namespace
// label (null on a DAT file) in front of write_weenie_members'.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tessary/common/json.hpp"
#include "tessary/common/row_text.hpp"
#include "tessary/dat/records/weenie.hpp"

namespace tessary {

// The text of a template held as lists, laid out at once from pieces made for the depth the
// document writes templates at: the same text as write_table_weenie_members' calls in the pretty
// layout (WeenieText.IsWhatTheWriterWrites), for a copy per piece and the numbers in place of a
// writer call per member and value. That saves 12% of `weenie-export` on the bench's 100,000
// templates (76.9 to 68.0 ms, medians of 9 alternating runs on one core).
class WeenieText {
 public:
  // For templates written as elements of an array `depth` containers deep.
  explicit WeenieText(size_t depth);

  // The table the next templates come from; its namespace label, if any, must be UTF-8.
  void start_table(uint32_t table_id, const std::optional<std::string>& ns);
  // The most bytes write() takes for `weenie`, or none where its text cannot be laid out from the
  // pieces (a string to escape).
  std::optional<size_t> room(const WeenieTableView::Lists& weenie) const;
  // The template's text, where room() gave a size.
  void write(RowText& text, const WeenieTableView::Lists& weenie) const;

 private:
  template <typename Value>
  RowText write_list(RowText text, size_t kind, WeenieTableView::List<Value> list) const;

  size_t depth_;
  std::optional<RowPiece> head_;  // from the brace through class_id's name, for the table
  RowPiece weenie_type_;          // comma, line break, indentation, name, colon, blank
  RowPiece name_;
  RowPiece icon_id_;
  std::array<RowPiece, 7> opens_;  // the text before each list's members, its brace included
  RowPiece first_member_;          // line break, indentation and quotation mark
  RowPiece member_;                // the same after a comma
  RowPiece list_close_;            // line break, indentation, brace
  RowPiece close_;                 // the closing braces of properties and of the template
  size_t fixed_room_ = 0;          // the pieces and numbers of every template
};

class WeenieExportWriter {
 public:
  // Opens the document; pieces go to `sink` as the writer's buffer fills.
  explicit WeenieExportWriter(JsonWriter::Sink sink);

  // Every template of one table, in ascending order of the table's keys. The caller adds tables in
  // the document's order (namespace, then table id).
  void add_table(uint32_t table_id, const std::optional<std::string>& ns,
                 const WeenieTableView& table);
  // A table that could not be read or decoded: only counted.
  void skip_table() { ++skipped_; }

  uint64_t weenies() const { return weenies_; }
  uint64_t tables() const { return tables_; }
  uint64_t skipped() const { return skipped_; }

  // Writes the counts and closes the document (no final line break); the writer's error, if any.
  std::expected<void, std::string> finish();

 private:
  JsonWriter w_;
  WeenieText text_;
  uint64_t weenies_ = 0;
  uint64_t tables_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace tessary
