// A DAT file: open (header and the whole directory walk), then retrieval of every entry, whole
// and a piece at a time, and its stored bytes read and viewed in file order, which must agree.
#include <algorithm>
#include <cstdlib>
#include <vector>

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
  std::vector<DatFileEntry> in_file_order(db->entries().begin(), db->entries().end());
  std::ranges::sort(in_file_order, {}, &DatFileEntry::offset);
  DatStoredReader reader(*db), viewer(*db);
  RegionSet read, viewed;
  for (const DatFileEntry& entry : in_file_order) {
    auto stored = reader.stored(entry, &read);
    auto view = viewer.view(entry, &viewed);
    if (stored.has_value() != view.has_value()) std::abort();
    if (stored && !std::ranges::equal(*stored, view->bytes())) std::abort();
    if (!stored && stored.error().chain() != view.error().chain()) std::abort();
  }
  return 0;
}
