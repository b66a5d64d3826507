// A DAT file: open (header and the whole directory walk), then retrieval of every entry.
#include "fuzz_input.hpp"
#include "tessary/dat/containers/dat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto db = DatDatabase::open(ByteSource::from_memory({data, size}));
  if (!db) {
    fuzz::describe(db.error());
    return 0;
  }
  for (const DatFileEntry& entry : db->entries())
    if (auto bytes = db->get_file(entry.id); !bytes) fuzz::describe(bytes.error());
  return 0;
}
