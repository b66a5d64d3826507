#pragma once
// A portal DAT of 5,000 weenie tables of 20 templates each (about 20 MB), shared by the
// weenie-find benchmark and the generated weenies DAT that weenie-export is timed on.

#include <cstdint>
#include <string>
#include <vector>

#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary::bench {

inline constexpr uint32_t kWeenieTables = 5000;
inline constexpr uint32_t kWeeniesPerTable = 20;

// A template with about the properties of a typical client one.
inline testsupport::WeenieBuilder typical_weenie(uint32_t wcid) {
  testsupport::WeenieBuilder w{.class_id = wcid, .weenie_type = wcid % 70};
  for (uint32_t k = 1; k <= 12; ++k)
    w.ints.emplace_back(k * 7, static_cast<int32_t>(wcid + k));
  w.int64s = {{1, 1000}};
  w.bools = {{1, 1}, {11, 0}, {13, 1}};
  w.floats = {{1, 0.5}, {39, 1.0}, {54, 2.5}};
  w.strings = {{1, "Template " + std::to_string(wcid)}, {16, "A long description of the thing."}};
  w.data_ids = {{1, 0x02000000 + wcid}, {8, 0x06000000 + wcid}, {22, 0x34000001}};
  w.instance_ids = {{2, 0x50000001}};
  return w;
}

// The DAT file's bytes: tables 0x0E010000 on, class ids 1 to 100,000.
inline std::vector<uint8_t> build_weenie_portal() {
  testsupport::DatWriter w(1024, 1);
  for (uint32_t t = 0; t < kWeenieTables; ++t) {
    testsupport::WeenieTableBuilder table{.table_id = 0x0E010000 + t};
    for (uint32_t i = 0; i < kWeeniesPerTable; ++i) {
      const uint32_t wcid = t * kWeeniesPerTable + i + 1;
      table.entries.emplace_back(wcid, typical_weenie(wcid));
    }
    w.add_file(0x0E010000 + t, table.bytes());
  }
  return w.finish();
}

}  // namespace tessary::bench
