// A landblock's objects and buildings, then the landblock's JSON form, which a decoded record must
// always have.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tessary/dat/records/landblock.hpp"
#include "tessary/tools/record_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto record = LandblockInfo::unpack({data, size});
  if (!record) {
    fuzz::describe(record.error());
    return 0;
  }
  JsonWriter w([](std::string_view) {});
  write_landblock(w, CellLandblock{}, &*record);
  if (!w.finish()) std::abort();
  return 0;
}
