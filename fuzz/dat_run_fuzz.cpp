// A DAT file read as a run reads it: every resource through one record of the bytes read, each
// twice. Whatever the directory and the links say, what the successful reads return adds up to
// no more than the file holds, and a second read of a resource never succeeds.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tessary/dat/containers/dat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto db = DatDatabase::open(ByteSource::from_memory({data, size}));
  if (!db) {
    fuzz::describe(db.error());
    return 0;
  }
  RegionSet read;
  uint64_t stored = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (const DatFileEntry& entry : db->entries()) {
      auto bytes = db->get_file(entry.id, &read);
      if (!bytes) {
        fuzz::describe(bytes.error());
        continue;
      }
      if (pass == 1 && entry.size > 0) std::abort();
      stored += entry.size;
      if (stored > size) std::abort();
    }
  return 0;
}
