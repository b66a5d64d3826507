// A TSY archive read as a run reads it: every entry through one record of the bytes read, each
// twice. Whatever the index says, the stored bytes behind the successful reads add up to no more
// than the file holds, and a second read of an entry never succeeds.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tessary/dat/containers/tsy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto reader = TsyReader::open(ByteSource::from_memory({data, size}));
  if (!reader) {
    fuzz::describe(reader.error());
    return 0;
  }
  RegionSet read;
  uint64_t stored = 0;
  for (int pass = 0; pass < 2; ++pass) {
    TsyIndexWalker walker(*reader);
    while (!walker.done()) {
      auto chunk = walker.next_chunk();
      if (!chunk) {
        fuzz::describe(chunk.error());
        continue;
      }
      for (const TsyEntry& entry : *chunk) {
        auto bytes = reader->read_entry_data(entry, &read);
        if (!bytes) {
          fuzz::describe(bytes.error());
          continue;
        }
        if (pass == 1 && entry.comp_size > 0) std::abort();
        stored += entry.comp_size;
        if (stored > size) std::abort();
      }
    }
  }
  return 0;
}
