// diff between DAT files and archives in every combination: each line kind, type changes, a DAT
// file against the archive holding the same resources, namespaces, selections, --exit-code and
// JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "harness.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::counting;

using Bytes = std::vector<uint8_t>;
using testsupport::DatWriter;

const Bytes kTable = counting(90, 7);

// The old portal file: a model, two textures, a compressed table, a sound; `reversed`, stored
// in the opposite order, so that the file order is not the order of the ids.
Bytes old_portal(bool reversed = false) {
  DatWriter w(1024, 1);
  std::vector<std::function<void()>> adds = {
      [&] { w.add_file(0x01000001, counting(600)); },
      [&] { w.add_file(0x06000001, counting(40)); },
      [&] { w.add_file(0x06000002, counting(40, 1)); },
      [&] { w.add_file(0x0E000001, testsupport::compress_lrs(kTable), 1); },
      [&] { w.add_file(0x0A000001, counting(30)); },
  };
  if (reversed) std::ranges::reverse(adds);
  for (const auto& add : adds)
    add();
  return w.finish();
}

// The new one: 06000002 removed, 06000003 added, the model grown, the table's bytes changed
// (same size, compressed both times), the sound unchanged but stored compressed now.
Bytes new_portal() {
  DatWriter w(1024, 1);
  w.add_file(0x01000001, counting(700));
  w.add_file(0x06000001, counting(40));
  w.add_file(0x06000003, counting(12));
  Bytes table = kTable;
  table[50] ^= 1;
  w.add_file(0x0E000001, testsupport::compress_lrs(table), 1);
  w.add_file(0x0A000001, testsupport::compress_lrs(counting(30)), 1);
  return w.finish();
}

// The old portal file's resources in an archive, each under its type code, compressed where it
// pays; and one more in a second namespace.
void write_old_archive(const fs::path& p, bool with_cell) {
  auto w = TsyStreamWriter::create(*File::create(p), true);
  EXPECT_TRUE(w->add("eor/portal", 0x01000001, 1, counting(600)));
  EXPECT_TRUE(w->add("eor/portal", 0x06000001, 6, counting(40)));
  EXPECT_TRUE(w->add("eor/portal", 0x06000002, 6, counting(40, 1)));
  EXPECT_TRUE(w->add("eor/portal", 0x0A000001, 10, counting(30)));
  EXPECT_TRUE(w->add("eor/portal", 0x0E000001, 14, kTable));
  if (with_cell) {
    EXPECT_TRUE(w->add("eor/cell", 0xA9B4FFFF, 0xFE, counting(20)));
  }
  EXPECT_TRUE(TsyStreamWriter::finish(std::move(*w)));
}

// The same id and bytes, another type code; and a resource of the same size with other bytes.
void write_retyped_archive(const fs::path& p) {
  auto w = TsyStreamWriter::create(*File::create(p), false);
  EXPECT_TRUE(w->add("eor/portal", 0x01000001, 1, counting(600)));
  EXPECT_TRUE(w->add("eor/portal", 0x06000001, 5, counting(40)));
  EXPECT_TRUE(w->add("eor/portal", 0x06000002, 6, counting(40, 2)));
  EXPECT_TRUE(w->add("eor/portal", 0x0A000001, 10, counting(30)));
  EXPECT_TRUE(w->add("eor/portal", 0x0E000001, 14, kTable));
  EXPECT_TRUE(TsyStreamWriter::finish(std::move(*w)));
}

Bytes foreign_dat() {
  DatWriter w(256, 7, 0x4C4C);
  w.add_file(0x01000001, counting(600));
  return w.finish();
}

class Fixture : public FixtureDir {
 public:
  Fixture() {
    add("old.dat", old_portal());
    add("old_reversed.dat", old_portal(true));
    add("new.dat", new_portal());
    add("foreign.dat", foreign_dat());
    write_old_archive(*this / "old.tsy", false);
    write_old_archive(*this / "both.tsy", true);
    write_retyped_archive(*this / "retyped.tsy");
    for (const char* name : {"old.tsy", "both.tsy", "retyped.tsy"})
      known(name);
  }
};

const GoldenTable kDiff{
    {"diff_dat_every_kind", {"diff", "old.dat", "new.dat"}},
    {"diff_dat_reversed", {"diff", "new.dat", "old.dat"}},
    // The lines come in id order whatever order the files hold the resources in.
    {"diff_dat_other_layout", {"diff", "old_reversed.dat", "new.dat"}},
    {"diff_dat_other_layout_reversed", {"diff", "new.dat", "old_reversed.dat"}},
    {"diff_dat_same_exit_code", {"diff", "old.dat", "old.dat", "--exit-code"}},
    {"diff_dat_exit_code", {"diff", "old.dat", "new.dat", "--exit-code"}},
    {"diff_dat_json", {"diff", "old.dat", "new.dat", "--json"}},
    {"diff_dat_against_archive", {"diff", "old.dat", "old.tsy", "--exit-code"}},
    {"diff_archive_against_new_dat", {"diff", "old.tsy", "new.dat"}},
    {"diff_archive_namespaces", {"diff", "old.tsy", "both.tsy"}},
    {"diff_archive_types", {"diff", "old.tsy", "retyped.tsy"}},
    {"diff_archive_types_json", {"diff", "old.tsy", "retyped.tsy", "--json"}},
    {"diff_select_type", {"diff", "old.dat", "new.dat", "--type", "texture,1"}},
    {"diff_select_range", {"diff", "old.dat", "new.dat", "--range", "0x06000000-0x06FFFFFF"}},
    {"diff_select_bad_type", {"diff", "old.dat", "new.dat", "--type", "pictures"}},
    {"diff_foreign_needs_namespace", {"diff", "foreign.dat", "old.tsy"}},
    {"diff_foreign_namespace", {"diff", "foreign.dat", "old.tsy", "--namespace", "eor/portal"}},
    {"diff_missing_input", {"diff", "old.dat", "absent.dat"}},
};

TEST(Diff, Cases) {
  run_golden_cases<Fixture>(kDiff);
}

}  // namespace
}  // namespace tessary::cli_test
