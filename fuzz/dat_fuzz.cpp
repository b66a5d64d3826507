// A DAT file: open (header and the whole directory walk), then retrieval of every entry, whole
// and a piece at a time.
#include "fuzz_input.hpp"
#include "tessary/dat/containers/dat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto db = DatDatabase::open(ByteSource::from_memory({data, size}));
  if (!db) {
    fuzz::describe(db.error());
    return 0;
  }
  for (const DatFileEntry& entry : db->entries()) {
    auto bytes = db->read_entry(entry);
    if (!bytes) fuzz::describe(bytes.error());
    fuzz::check_pieces(bytes, db->read_pieces(entry));
  }
  return 0;
}
