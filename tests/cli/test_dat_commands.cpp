// meta, list, info, export and extract on DAT files, and how the provider picks the file to open.
// Each case runs in a fresh directory holding the fixtures below; files a run writes are shown in
// its transcript.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "tessary/common/cursor.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::counting;

using testsupport::DatWriter;
using Bytes = std::vector<uint8_t>;

// A texture: 16 bytes of dimensions and such, the format code, then the data.
Bytes texture(uint32_t format, size_t size) {
  // The format code takes bytes 16 to 19 as a little-endian uint32, so it is written only when
  // there are at least 20 bytes. For example, texture(500, 40) stores 500 there, while texture(0,
  // 19) is too short and keeps only its counting bytes.
  Bytes b = counting(size, 0xA0);
  if (size >= 20) store_le<uint32_t>(b.data() + 16, format);
  return b;
}

Bytes portal_dat() {
  DatWriter w(1024, 1);
  w.add_file(0x0100002A, counting(300));
  w.add_file(0x0600127D, texture(500, 40));  // JPEG: 16 bytes of data after the 24-byte header
  w.add_file(0x06000010, texture(21, 32));
  w.add_file(0x06000011, texture(0, 19));
  // 23 bytes is one short of the 24-byte header, for dat_extract_jpeg_short.
  w.add_file(0x06000012, texture(500, 23));
  // Exactly the 24-byte header with no data after it, for dat_extract_jpeg_header_only.
  w.add_file(0x06000013, texture(500, 24));
  // 40, 30 and 29 bytes: the inputs of dat_extract_sound, dat_extract_sound_no_samples and
  // dat_extract_sound_short.
  w.add_file(0x0A000001, counting(40, 0x10));
  w.add_file(0x0A000002, counting(30, 0x10));
  w.add_file(0x0A000003, counting(29, 0x10));
  w.add_file(0x0D000001, counting(10));
  const std::string text = "table table table table table!";
  w.add_file(0x0E000001, testsupport::compress_lrs(text), 1);
  // dat_info_decimal_digits gives 06001270. All its characters are decimal digits, so it reads as
  // 6001270, which is this id. The 0x06001270 of dat_info_not_found is stored nowhere.
  w.add_file(0x005B9276, counting(5));  // 6001270 in decimal
  // An empty file with its own last argument, read by dat_info_flags and dat_export_empty.
  w.add_file(0x11000000, Bytes{}, 0x00010002);
  return w.finish();
}

// Each file is id & 0xFF bytes long. For example, 0xA9B4FFFF gets 255 bytes, 0xA9B40100 and
// 0xA9B40000 get none, and 0xFFFF0001 gets 1. The ids are added out of order.
Bytes cell_dat() {
  DatWriter w(256, 2);
  for (uint32_t id : {0xA9B4FFFFu, 0xA9B4FFFEu, 0xA9B40100u, 0xA9B40000u, 0xFFFF0001u})
    w.add_file(id, counting(id & 0xFF));
  return w.finish();
}

// The extra constructor argument 0x4C4C is what the foreign meta, list and diff goldens report on.
Bytes foreign_dat() {
  DatWriter w(256, 2, 0x4C4C);
  for (uint32_t id : {0x0100002Au, 0x0B000001u, 0x0B000000u, 0xA9B4FFFFu})
    w.add_file(id, counting(4));
  return w.finish();
}

Bytes other_retail_dat() {
  DatWriter w(1024, 2);
  w.add_file(0xA9B4FFFF, counting(4));
  return w.finish();
}

class Fixture : public FixtureDir {
 public:
  // Every case gets its own copy of these files, so a run that writes cannot affect the next case.
  Fixture() {
    add("portal.dat", portal_dat());
    add("cell.dat", cell_dat());
    add("foreign.dat", foreign_dat());
    add("other.dat", other_retail_dat());
    add("empty.dat", DatWriter().finish());
    add("UPPER.DAT", cell_dat());
    add("Mixed.Dat", cell_dat());
    add("data/portal.dat", portal_dat());
    add("data/portal.txt", "not a DAT file");
    add("data/notes.txt", portal_dat());  // a DAT image under another name is never opened
    // 0x150 is 336 zero bytes, the input of the dat_meta_truncated cases.
    add("short.dat", Bytes(0x150, 0));
    // alias.dat is the same file as portal.dat under another name; the onto_hard_link and
    // onto_input cases write to it.
    fs::create_hard_link(*this / "portal.dat", *this / "alias.dat");
    known("alias.dat");
  }
};

// Three id spellings reach 0x0600127D: with 0x, as bare hex digits (the D makes them hex), and as
// a leading-zero form without letters.
const GoldenTable kInspection{
    {"dat_meta_portal", {"meta", "portal.dat"}},
    {"dat_meta_cell", {"meta", "cell.dat"}},
    {"dat_meta_other_retail", {"meta", "other.dat"}},
    {"dat_meta_foreign", {"meta", "foreign.dat"}},
    {"dat_meta_truncated", {"meta", "short.dat"}},
    {"dat_list_portal", {"list", "portal.dat"}},
    {"dat_list_cell", {"list", "cell.dat"}},
    {"dat_list_foreign", {"list", "foreign.dat"}},
    {"dat_list_empty", {"list", "empty.dat"}},
    {"dat_info_hex_prefix", {"info", "portal.dat", "0x0600127D"}},
    {"dat_info_hex_digits", {"info", "portal.dat", "0600127D"}},
    {"dat_info_decimal_digits", {"info", "portal.dat", "06001270"}},
    {"dat_info_flags", {"info", "portal.dat", "0x11000000", "--namespace", ""}},
    {"dat_info_cell", {"info", "cell.dat", "0xA9B40100"}},
    {"dat_info_not_found", {"info", "portal.dat", "0x06001270"}},
    {"dat_info_bad_id", {"info", "portal.dat", "0x1G"}},
};

TEST(DatCommands, Inspection) {
  run_golden_cases<Fixture>(kInspection);
}

const GoldenTable kJson{
    {"dat_meta_portal_json", {"meta", "portal.dat", "--json"}},
    {"dat_meta_foreign_json", {"meta", "foreign.dat", "--json"}},
    {"dat_meta_truncated_json", {"meta", "short.dat", "--json"}},
    {"dat_list_portal_json", {"list", "portal.dat", "--json"}},
    {"dat_list_cell_json", {"list", "cell.dat", "--json"}},
    {"dat_list_empty_json", {"list", "empty.dat", "--json"}},
    {"dat_info_json", {"info", "portal.dat", "0x11000000", "--json"}},
    {"dat_info_not_found_json", {"info", "portal.dat", "0x06001270", "--json"}},
};

TEST(DatCommands, Json) {
  run_golden_cases<Fixture>(kJson);
}

// The default-name case spells the id in lower case without its leading zero.
const GoldenTable kExport{
    {"dat_export_default_name", {"export", "portal.dat", "0x600127d"}},
    {"dat_export_output", {"export", "portal.dat", "0x0100002A", "-o", "model.raw"}},
    {"dat_export_compressed", {"export", "portal.dat", "0x0E000001", "--namespace", ""}},
    {"dat_export_empty", {"export", "portal.dat", "0x11000000"}},
    {"dat_export_missing_directory", {"export", "portal.dat", "0x0100002A", "-o", "out/x.bin"}},
    {"dat_export_not_found", {"export", "portal.dat", "0x0100002B"}},
    {"dat_export_onto_input", {"export", "portal.dat", "0x0100002A", "-o", "portal.dat"}},
    {"dat_export_onto_hard_link", {"export", "portal.dat", "0x0100002A", "--output", "alias.dat"}},
};

TEST(DatCommands, Export) {
  run_golden_cases<Fixture>(kExport);
}

const GoldenTable kExtract{
    {"dat_extract_model", {"extract", "portal.dat", "0x0100002A"}},
    {"dat_extract_jpeg", {"extract", "portal.dat", "0x0600127D"}},
    {"dat_extract_jpeg_output", {"extract", "portal.dat", "0x0600127D", "-o", "pic.png"}},
    {"dat_extract_jpeg_header_only", {"extract", "portal.dat", "0x06000013"}},
    {"dat_extract_texture_not_jpeg", {"extract", "portal.dat", "0x06000010"}},
    {"dat_extract_texture_short", {"extract", "portal.dat", "0x06000011"}},
    {"dat_extract_jpeg_short", {"extract", "portal.dat", "0x06000012"}},
    {"dat_extract_sound", {"extract", "portal.dat", "0x0A000001"}},
    {"dat_extract_sound_no_samples", {"extract", "portal.dat", "0x0A000002", "-o", "s.raw"}},
    {"dat_extract_sound_short", {"extract", "portal.dat", "0x0A000003"}},
    {"dat_extract_other_kind", {"extract", "portal.dat", "0x0D000001"}},
    {"dat_extract_compressed", {"extract", "portal.dat", "0x0E000001"}},
    {"dat_extract_not_found", {"extract", "portal.dat", "0x0A000009"}},
    {"dat_extract_onto_input", {"extract", "portal.dat", "0x0A000001", "-o", "alias.dat"}},
    {"dat_extract_raw_onto_input", {"extract", "portal.dat", "0x0D000001", "-o", "portal.dat"}},
};

TEST(DatCommands, Extract) {
  run_golden_cases<Fixture>(kExtract);
}

// meta and info are run on the same images under upper-case, mixed-case, missing and other
// extensions.
const GoldenTable kProvider{
    {"provider_upper_case_extension", {"meta", "UPPER.DAT"}},
    {"provider_mixed_case_extension", {"meta", "Mixed.Dat"}},
    {"provider_no_extension_finds_dat", {"meta", "data/portal"}},
    {"provider_other_extension_finds_dat", {"meta", "data/portal.txt"}},
    {"provider_other_extension_never_opened", {"meta", "data/notes.txt"}},
    {"provider_quoted_path", {"meta", "we\"ird\\name.txt"}},
    {"provider_missing_dat", {"info", "data/missing.dat", "1"}},
};

TEST(DatCommands, ProviderChoosesTheFileByItsName) {
  run_golden_cases<Fixture>(kProvider);
}

}  // namespace
}  // namespace tessary::cli_test
