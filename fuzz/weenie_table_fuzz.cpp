// A weenie table: every record in it, then the weenie-export document of it, which a decoded
// table must always have.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tessary/dat/records/weenie.hpp"
#include "tessary/tools/weenie_export.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto record = WeenieTable::unpack({data, size});
  if (!record) {
    fuzz::describe(record.error());
    return 0;
  }
  WeenieExportWriter writer([](std::string_view) {});
  writer.add_table(record->table_id, std::nullopt, *record);
  if (!writer.finish() || writer.weenies() != record->entries.size()) std::abort();
  return 0;
}
