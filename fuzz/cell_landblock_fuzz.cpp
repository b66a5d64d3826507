// A landblock's terrain record.
#include "fuzz_input.hpp"
#include "tessary/dat/records/landblock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  // A decode failure only has its message built by fuzz::describe; a successful record is dropped.
  if (auto record = CellLandblock::unpack({data, size}); !record) fuzz::describe(record.error());
  return 0;
}
