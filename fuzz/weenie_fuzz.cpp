// A weenie record, then its JSON form, which a decoded template must always have.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tessary/dat/records/weenie.hpp"
#include "tessary/tools/record_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto record = Weenie::unpack({data, size});
  if (!record) {
    fuzz::describe(record.error());
    return 0;
  }
  JsonWriter w([](std::string_view) {});
  w.begin_object();
  write_weenie_members(w, *record);
  w.end_object();
  if (!w.finish()) std::abort();
  return 0;
}
