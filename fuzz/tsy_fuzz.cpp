// A TSY archive: open, then every index entry by walk and by lookup, and its data, whole and a
// piece at a time.
#include "fuzz_input.hpp"
#include "tessary/dat/containers/tsy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto reader = TsyReader::open(ByteSource::from_memory({data, size}));
  if (!reader) {
    fuzz::describe(reader.error());
    return 0;
  }
  // A small chunk makes the walker cross chunk borders and fall back on short indexes.
  TsyIndexWalker walker(*reader, 3);
  while (!walker.done()) {
    auto chunk = walker.next_chunk();
    if (!chunk) {
      fuzz::describe(chunk.error());
      continue;
    }
    for (const TsyEntry& entry : *chunk) {
      auto bytes = reader->read_entry_data(entry);
      if (!bytes) fuzz::describe(bytes.error());
      fuzz::check_pieces(bytes, reader->read_pieces(entry));
      if (auto found = reader->find_entry(entry.file_id); !found) fuzz::describe(found.error());
      for (const TsyNamespaceSpan& span : reader->spans())
        if (auto found = reader->find_entry_with_namespace_id(span.ns, entry.file_id); !found)
          fuzz::describe(found.error());
    }
  }
  return 0;
}
