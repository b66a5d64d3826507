#pragma once
// The JSON forms of the inspection commands' answers: DAT headers, directory and index entries,
// object templates and landblocks, written through a JsonWriter so that a document is text made
// straight into the output, never a tree per record.
//
// Members appear in a fixed order, which is part of the documents' contract; ids, offsets and
// sizes are plain numbers, 32-bit floats are written in their own shortest form. Where a function
// writes "members", the caller has opened the object and closes it after.

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/common/json.hpp"
#include "tessary/common/row_text.hpp"
#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/dat/records/landblock.hpp"
#include "tessary/dat/records/weenie.hpp"

namespace tessary {

// magic, block_size, dataset, namespace (the retail label or null), then every other header field
// under its layout name; version_string as 32 lower-case hex digits.
void write_dat_header_members(JsonWriter& w, const DatHeader& header);

// Directory entries of one DAT file as objects: id, type (the code the id names in this dataset),
// type_label (its label), size, offset, flags, timestamp, version. Written as rows of prepared
// shapes, with each type's label quoted once, for listings of a million entries.
class DatEntryJson {
 public:
  explicit DatEntryJson(DatasetKind kind);
  // With "found": true in front when `found` (info's form).
  void write(JsonWriter& w, const DatFileEntry& e, bool found = false);

 private:
  DatasetKind kind_;
  JsonRowShape rows_[2];  // without and with "found"
  absl::flat_hash_map<DatFileType, JsonString> labels_;
};

// The objects of DatEntryJson without "found", compact, one per line: the lines of a listing,
// appended straight to a buffer, each type's code and label with the members around them made
// once. Against DatEntryJson through a compact JsonWriter, this saves 16% of `list --json` on
// the bench's million-entry cell DAT (91.7 to 76.7 ms of CPU, medians of 9 alternating runs, with
// RowText inlined). Tested against that writer (DatEntryLines.AreTheWritersLines).
class DatEntryLines {
 public:
  explicit DatEntryLines(DatasetKind kind);
  void append(fmt::memory_buffer& buf, const DatFileEntry& e);

 private:
  DatasetKind kind_;
  std::vector<RowPiece> members_;  // the text before each member: brace or comma, name, colon
  std::optional<DatFileType> type_;
  RowPiece type_text_;  // from the type's comma through the size's colon
  absl::flat_hash_map<DatFileType, RowPiece> types_;
};

// Archive index entries as objects: namespace, id, type (the stored code), type_label (the label
// of a known code, "Unknown" otherwise), size, comp_size, offset, flags, compressed, pruned.
class TsyEntryJson {
 public:
  TsyEntryJson();
  // `ns` is the entry's own label, which the caller has checked.
  void write(JsonWriter& w, const TsyEntry& e, const ResourceNamespace& ns, bool found = false);

 private:
  JsonRowShape rows_[2];  // without and with "found"
  // The values that repeat from entry to entry go as runs (see JsonRowRun), each made once: the
  // namespace (with "found" before it), the type code and label, the flags and the two flag bits.
  // Entries of one namespace are neighbours, and archives hold runs of one type and one flags
  // value, so the last run of each kind is kept at hand.
  std::optional<ResourceNamespace> ns_;
  std::optional<JsonRowRun> ns_run_;
  bool ns_found_ = false;
  absl::flat_hash_map<uint32_t, JsonRowRun> types_[2];  // by type code, without and with "found"
  absl::flat_hash_map<uint32_t, JsonRowRun> flags_[2];  // by flags, likewise
  JsonRowRun* last_type_run_ = nullptr;
  uint32_t last_type_ = 0;
  JsonRowRun* last_flags_run_ = nullptr;
  uint32_t last_flags_ = 0;
  bool last_found_ = false;
};

// The objects of TsyEntryJson without "found", compact, one per line: the lines of a listing,
// appended straight to a buffer. The text that repeats from line to line is made once: the
// namespace with the members around it, the type code and label, the flags and the two flag
// bits. Against TsyEntryJson through a compact JsonWriter, this saves 28% of `list --json` on the
// bench's million-entry archive (68.3 to 49.0 ms CPU, medians of 15 alternating runs). Tested
// against that writer (TsyEntryLines.AreTheWritersLines).
class TsyEntryLines {
 public:
  TsyEntryLines();
  // The label of the entries appended from now on, which the caller has checked; the caller
  // tells each change, being the one that compares every entry's namespace bytes anyway.
  void start_namespace(const ResourceNamespace& ns);
  // Before the first entry, start_namespace is called.
  void append(fmt::memory_buffer& buf, const TsyEntry& e);

 private:
  std::vector<std::string> members_;  // the text before each member: brace or comma, name, colon
  RowPiece ns_text_;  // through the id's colon
  std::optional<uint32_t> type_;
  RowPiece type_text_;  // from the type's comma through the size's colon
  absl::flat_hash_map<uint32_t, RowPiece> types_;
  std::array<RowPiece, 256> flags_texts_;  // from the flags' comma through the closing brace
};

// A template's class_id, weenie_type, name (string 1, or null), icon_id (data id 8, or null) and
// properties: the seven maps int, int64, bool, float, string, data_id, instance_id, each keyed by
// the property number as a decimal string in ascending order, empty ones included.
void write_weenie_members(JsonWriter& w, const Weenie& weenie);
// The same after table (the id of the table holding the template) and namespace (its label, or
// null): a template of the weenie-export document.
void write_table_weenie_members(JsonWriter& w, uint32_t table_id,
                                const std::optional<std::string>& ns, const Weenie& weenie);
// The same for a template held as its lists: the same text as the template decoded.
void write_table_weenie_members(JsonWriter& w, uint32_t table_id,
                                const std::optional<std::string>& ns,
                                const WeenieTableView::Lists& weenie);

// A landblock as one object: id, has_objects, terrain and height (81 numbers each, in stored
// order), and info: null without a static-object record, else its id, num_cells, pack_mask,
// objects, buildings (with their portals) and restriction_table (null, or keys as decimal strings
// in ascending order).
void write_landblock(JsonWriter& w, const CellLandblock& terrain, const LandblockInfo* info);

}  // namespace tessary
