// meta, list, info, export, extract and weenie-find on TSY archives, and how the provider finds
// them. Each case runs in a fresh directory holding the archives below; files a run writes are
// shown in its transcript.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::counting;

using Bytes = std::vector<uint8_t>;
using testsupport::TsyBuilder;

// Written by the archive writer itself: 3 entries in eor/portal, 2 in eor/cell, one of them
// compressed and pruned, one of a type code no resource kind has.
void write_mixed(const fs::path& p) {
  auto w = TsyStreamWriter::create(*File::create(p), true);
  // The arguments are namespace, id, type code and contents; the codes 6, 10 and 14 repeat the top
  // byte of their ids.
  EXPECT_TRUE(w->add("eor/portal", 0x0600127D, 6, counting(40)));
  EXPECT_TRUE(w->add("eor/portal", 0x0A000001, 10, counting(40, 0x10)));
  // 3000 identical bytes through add_pruned make this the compressed and pruned entry;
  // tsy_export_namespace exports it.
  EXPECT_TRUE(w->add_pruned("eor/portal", 0x0E000002, 14, Bytes(3000, 'z')));
  EXPECT_TRUE(w->add("eor/cell", 0xA9B4FFFF, 7, counting(12)));
  EXPECT_TRUE(w->add("eor/cell", 0xA9B40100, 0xFE01, counting(5)));
  // finish takes the writer by move and its result is checked like each add's, so a failed finish
  // fails the fixture instead of leaving a partial archive unnoticed.
  EXPECT_TRUE(TsyStreamWriter::finish(std::move(*w)));
}

// The same two ids in whichever namespace is given: cell.tsy puts 0x0600127D under eor/cell, which
// tsy_info_single_namespace and tsy_export_default_name look up without --namespace.
void write_single(const fs::path& p, const char* ns) {
  auto w = TsyStreamWriter::create(*File::create(p), true);
  EXPECT_TRUE(w->add_pruned(ns, 0x0600127D, 6, Bytes(500, 'j')));
  EXPECT_TRUE(w->add(ns, 0x0A000001, 10, counting(40, 0x10)));
  EXPECT_TRUE(TsyStreamWriter::finish(std::move(*w)));
}

Bytes weenie_archive() {
  using testsupport::WeenieBuilder;
  using testsupport::WeenieTableBuilder;
  // 0x0E000007 holds this lantern of class 16 in both eor/cell and eor/portal, so a scan of every
  // namespace meets it in each; 0x0E000001 has the table type 14 but bytes that are not a table.
  const WeenieBuilder lantern{.class_id = 16, .weenie_type = 1, .strings = {{1, "Lantern"}}};
  TsyBuilder b;
  b.add("eor/cell", 0x0E000007, WeenieTableBuilder{.entries = {{16, lantern}}}.bytes(), 0, {}, 14);
  b.add("eor/portal", 0x0E000001, "not a table", 0, {}, 14);
  b.add("eor/portal", 0x0E000007, WeenieTableBuilder{.entries = {{16, lantern}}}.bytes(), 0, {},
        14);
  b.add("eor/portal", 0x0E000008, WeenieTableBuilder{.entries = {{16, lantern}}}.bytes(), 0, {},
        6);  // not of the table type: never scanned
  return b.build();
}

// One entry per line of damage.
Bytes damaged() {
  TsyBuilder b;
  b.add("eor/portal", 1, "fine");
  // Entry 2's offset is moved past the end of the archive after adding; tsy_export_out_of_bounds
  // reads it.
  b.add("eor/portal", 2, "x").entries().back().offset = 5000;
  // Flagged compressed with a declared size of 100, but its bytes are plain text;
  // tsy_export_damaged_frame reads it.
  b.add("eor/portal", 3, "short frame", TsyEntry::kCompressed, 100);
  b.add("eor/portal", 4, "y").entries().back().ns[31] = 'q';  // invalid namespace field
  // Entry 5 is sound, so the transcripts show what each command does with entries after the
  // damage.
  b.add("eor/portal", 5, "after");
  // One span record for eor/portal covers all five entries, entry 4's spoilt field among them.
  b.records({{testsupport::ns_bytes("eor/portal"), 0, 5}});
  return b.build();
}

// Namespaces that are not neighbours in the index, under one span: every entry is counted under
// its own namespace field, however often it changes.
Bytes interleaved() {
  TsyBuilder b;
  // Odd ids go to eor/portal and even ones to eor/cell: 1, 3 and 5 against 2 and 4, so the counts
  // by namespace field are 3 and 2 although the span names only eor/portal.
  for (uint32_t id = 1; id <= 5; ++id)
    b.add(id % 2 != 0 ? "eor/portal" : "eor/cell", id, "x");
  b.records({{testsupport::ns_bytes("eor/portal"), 0, 5}});
  return b.build();
}

class Fixture : public FixtureDir {
 public:
  Fixture() {
    write_mixed(*this / "mixed.tsy");
    write_single(*this / "cell.tsy", "eor/cell");
    add("empty.tsy", TsyBuilder().build());
    add("weenies.tsy", weenie_archive());
    add("damaged.tsy", damaged());
    add("interleaved.tsy", interleaved());
    // One byte cut from the end of a one-entry archive, for tsy_meta_index_beyond_file.
    Bytes beyond = TsyBuilder().add("eor/portal", 1, "x").build();
    beyond.pop_back();
    add("beyond.tsy", beyond);
    // data/portal.dat and data/portal.tsy sit side by side with the same id, so a run naming
    // data/portal shows from its output which of the two the provider opened.
    testsupport::DatWriter dat;
    dat.add_file(0x0600127D, "from the DAT file");
    add("data/portal.dat", dat.finish());
    write_single(*this / "data/portal.tsy", "eor/portal");
    write_single(*this / "UPPER.TSY", "eor/portal");
    // A well-formed archive under a .txt name, and a .tsy name over plain text, so the provider
    // cases separate the extension from the contents.
    add("notes.txt", TsyBuilder().build());
    add("text.tsy", "a text file, not an archive\n");
    // known is called for exactly the four files the archive writer produced; the others were
    // placed by add.
    for (const char* name : {"mixed.tsy", "cell.tsy", "data/portal.tsy", "UPPER.TSY"})
      known(name);
  }
};

// tsy_info_empty_namespace passes an empty string to --namespace, which differs from leaving the
// option out.
const GoldenTable kInspection{
    {"tsy_meta_mixed", {"meta", "mixed.tsy"}},
    {"tsy_meta_empty", {"meta", "empty.tsy"}},
    {"tsy_meta_damaged_entry", {"meta", "damaged.tsy"}},
    {"tsy_meta_interleaved_namespaces", {"meta", "interleaved.tsy"}},
    {"tsy_list_interleaved_namespaces", {"list", "interleaved.tsy"}},
    {"tsy_meta_index_beyond_file", {"meta", "beyond.tsy"}},
    {"tsy_list_mixed", {"list", "mixed.tsy"}},
    {"tsy_list_empty", {"list", "empty.tsy"}},
    {"tsy_list_damaged_entry", {"list", "damaged.tsy"}},
    {"tsy_info_single_namespace", {"info", "cell.tsy", "0x0600127D"}},
    {"tsy_info_plain_entry", {"info", "mixed.tsy", "0xA9B4FFFF", "--namespace", "eor/cell"}},
    {"tsy_info_multiple_namespaces", {"info", "mixed.tsy", "0x0600127D"}},
    {"tsy_info_namespace_absent", {"info", "mixed.tsy", "0x0600127D", "--namespace", "eor/x"}},
    {"tsy_info_id_absent", {"info", "mixed.tsy", "0x0600127E", "--namespace", "eor/portal"}},
    {"tsy_info_empty_namespace", {"info", "cell.tsy", "0x0600127D", "--namespace", ""}},
    {"tsy_info_empty_archive", {"info", "empty.tsy", "1"}},
};

TEST(TsyCommands, Inspection) {
  run_golden_cases<Fixture>(kInspection);
}

// As JSON: no part of a document before a damaged entry, except list's lines before it.
const GoldenTable kJson{
    {"tsy_meta_mixed_json", {"meta", "mixed.tsy", "--json"}},
    {"tsy_meta_damaged_entry_json", {"meta", "damaged.tsy", "--json"}},
    {"tsy_list_mixed_json", {"list", "mixed.tsy", "--json"}},
    {"tsy_list_damaged_entry_json", {"list", "damaged.tsy", "--json"}},
    {"tsy_list_interleaved_namespaces_json", {"list", "interleaved.tsy", "--json"}},
    {"tsy_info_json", {"info", "mixed.tsy", "0xA9B4FFFF", "--namespace", "eor/cell", "--json"}},
    {"tsy_info_id_absent_json",
     {"info", "mixed.tsy", "0x0600127E", "--namespace", "eor/portal", "--json"}},
    {"tsy_weenie_find_hits_json", {"weenie-find", "weenies.tsy", "16", "--json"}},
    {"tsy_weenie_export", {"weenie-export", "weenies.tsy"}},
    {"tsy_weenie_export_namespace", {"weenie-export", "weenies.tsy", "--namespace", "eor/cell"}},
    {"tsy_weenie_export_namespace_absent",
     {"weenie-export", "weenies.tsy", "--namespace", "eor/x"}},
    {"tsy_weenie_export_namespace_invalid", {"weenie-export", "weenies.tsy", "--namespace", ""}},
};

TEST(TsyCommands, Json) {
  run_golden_cases<Fixture>(kJson);
}

// mixed.tsy has 0x0600127D only in eor/portal but holds two namespaces, and
// tsy_export_multiple_namespaces gives no --namespace; tsy_export_onto_input names the archive
// being read as the output.
const GoldenTable kExportAndExtract{
    {"tsy_export_default_name", {"export", "cell.tsy", "0x0600127D"}},
    {"tsy_export_namespace", {"export", "mixed.tsy", "0x0E000002", "--namespace", "eor/portal"}},
    {"tsy_export_output",
     {"export", "mixed.tsy", "0xA9B40100", "--namespace", "eor/cell", "-o", "x.bin"}},
    {"tsy_export_multiple_namespaces", {"export", "mixed.tsy", "0x0600127D"}},
    {"tsy_export_onto_input", {"export", "cell.tsy", "0x0600127D", "-o", "cell.tsy"}},
    {"tsy_export_out_of_bounds", {"export", "damaged.tsy", "2"}},
    {"tsy_export_damaged_frame", {"export", "damaged.tsy", "3"}},
    {"tsy_extract_no_namespace_in_name", {"extract", "cell.tsy", "0x0A000001"}},
    {"tsy_extract_texture", {"extract", "cell.tsy", "0x0600127D"}},
};

TEST(TsyCommands, ExportAndExtract) {
  run_golden_cases<Fixture>(kExportAndExtract);
}

// data/portal names neither file exactly, and data/missing.tsy exists in no form.
const GoldenTable kProvider{
    {"tsy_provider_archive_beside_name_wins", {"meta", "data/portal"}},
    {"tsy_provider_explicit_dat", {"export", "data/portal.dat", "0x0600127D"}},
    {"tsy_provider_upper_case_extension", {"meta", "UPPER.TSY"}},
    {"tsy_provider_not_an_archive", {"meta", "text.tsy"}},
    {"tsy_provider_missing_archive", {"list", "data/missing.tsy"}},
    {"tsy_provider_other_extension_never_opened", {"meta", "notes.txt"}},
};

TEST(TsyCommands, ProviderFindsArchives) {
  run_golden_cases<Fixture>(kProvider);
}

// Class 16 is the lantern in weenies.tsy; no entry carries class 17.
const GoldenTable kWeenieFind{
    {"tsy_weenie_find_hits", {"weenie-find", "weenies.tsy", "16"}},
    {"tsy_weenie_find_none", {"weenie-find", "weenies.tsy", "17"}},
};

TEST(TsyCommands, WeenieFindScansTableEntriesOfEveryNamespace) {
  run_golden_cases<Fixture>(kWeenieFind);
}

}  // namespace
}  // namespace tessary::cli_test
