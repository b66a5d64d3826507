// A weenie table: decoded, and read as the export reads it, which must fail alike; then the
// weenie-export document the export lays out, which must be the one written call by call from the
// decoded table.
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "tessary/dat/records/weenie.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/tools/weenie_export.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::span<const uint8_t> bytes(data, size);
  auto record = WeenieTable::unpack(bytes);
  WeenieTableView view;
  if (view.read(bytes).has_value() != record.has_value()) std::abort();
  if (!record) {
    fuzz::describe(record.error());
    return 0;
  }
  std::string document;
  WeenieExportWriter writer([&document](std::string_view piece) { document += piece; });
  writer.add_table(record->table_id, std::nullopt, view);
  if (!writer.finish() || writer.weenies() != record->entries.size()) std::abort();
  if (document != testsupport::weenie_export_by_calls(record->table_id, std::nullopt, *record))
    std::abort();
  return 0;
}
