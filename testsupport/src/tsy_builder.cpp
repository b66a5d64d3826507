/*
 * Assembles archive images for tests. add copies each stored payload into a data area and records
 * an index entry whose offset assumes the data area starts right after the header. build then lays
 * out the header, data, namespace metadata, index entries and any trailing bytes, in that order.
 * It derives the header's index offset and metadata size from those pieces unless overrides
 * replace them. Records and metadata are derived from the entries unless set explicitly, and
 * add_entry appends an entry with no data, so its fields are used exactly as given.
 */
#include "tessary/testsupport/tsy_builder.hpp"

#include <algorithm>
#include <cstring>

namespace tessary::testsupport {

// Copies the label into a zero-filled fixed array and cuts it at the array's size; a shorter label
// leaves the remaining bytes zero.
ResourceNamespace::Bytes ns_bytes(std::string_view label) {
  ResourceNamespace::Bytes out{};
  std::memcpy(out.data(), label.data(), std::min(label.size(), out.size()));
  return out;
}

std::vector<uint8_t> zstd_rle_frame(uint32_t blocks, uint32_t block_size) {
  std::vector<uint8_t> f = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x50};
  for (uint32_t i = 0; i < blocks; ++i) {
    // Each block header packs the size above the three low bits, sets bit 1, and sets bit 0 only
    // on the final block: blocks 2 and size 4 give 34 and then 35, each written as three
    // little-endian bytes followed by one 'r' byte.
    const uint32_t header = block_size << 3 | 1u << 1 | (i + 1 == blocks ? 1u : 0u);
    f.insert(f.end(), {uint8_t(header), uint8_t(header >> 8), uint8_t(header >> 16), 'r'});
  }
  return f;
}

TsyBuilder& TsyBuilder::add(std::string_view ns, uint32_t file_id, std::span<const uint8_t> stored,
                            uint8_t flags, std::optional<uint32_t> size, uint32_t type_id) {
  TsyEntry e;
  e.ns = ns_bytes(ns);
  e.file_id = file_id;
  e.type_id = type_id;
  // Offsets count from the start of the image, because build writes the header before the data
  // area.
  e.offset = TsyHeader::kSize + data_.size();
  e.comp_size = static_cast<uint32_t>(stored.size());
  // Without an explicit size, the entry claims its stored length as its size.
  e.size = size.value_or(e.comp_size);
  e.flags = flags;
  data_.insert(data_.end(), stored.begin(), stored.end());
  entries_.push_back(e);
  return *this;
}

TsyBuilder& TsyBuilder::add(std::string_view ns, uint32_t file_id, std::string_view stored,
                            uint8_t flags, std::optional<uint32_t> size, uint32_t type_id) {
  return add(ns, file_id, std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()),
             flags, size, type_id);
}

TsyBuilder& TsyBuilder::add_entry(const TsyEntry& entry) {
  entries_.push_back(entry);
  return *this;
}

TsyBuilder& TsyBuilder::records(std::vector<TsyNamespaceIndexEntry> records) {
  records_ = std::move(records);
  return *this;
}

TsyBuilder& TsyBuilder::metadata(std::vector<uint8_t> raw) {
  metadata_ = std::move(raw);
  return *this;
}

TsyBuilder& TsyBuilder::trailing(std::string_view bytes) {
  trailing_ = bytes;
  return *this;
}

std::vector<uint8_t> TsyBuilder::build() const {
  std::vector<TsyNamespaceIndexEntry> records;
  if (records_) {
    records = *records_;
  } else {
    // Merges consecutive entries that share a namespace into one record holding the first index
    // and a count. Entries a, a, b, a give three records, (a,0,2), (b,2,1) and (a,3,1), because
    // only neighbours are merged.
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      if (records.empty() || records.back().ns != entries_[i].ns)
        records.push_back({entries_[i].ns, i, 0});
      ++records.back().entry_count;
    }
  }
  std::vector<uint8_t> meta;
  if (metadata_) {
    meta = *metadata_;
  } else {
    // Default metadata is a 32-bit record count followed by each encoded record.
    meta.resize(4);
    store_le(meta.data(), static_cast<uint32_t>(records.size()));
    for (const auto& r : records) {
      const auto bytes = encode_record(r);
      meta.insert(meta.end(), bytes.begin(), bytes.end());
    }
  }

  TsyHeader h;
  h.entry_count = static_cast<uint32_t>(entries_.size());
  // The index follows the header, the data area and the metadata, which is where the entries are
  // appended below.
  h.index_offset = TsyHeader::kSize + data_.size() + meta.size();
  h.metadata_size = static_cast<uint32_t>(meta.size());
  // Overrides are applied after the derived values, so a test can produce a header that disagrees
  // with the actual layout.
  h.magic = overrides_.magic.value_or(h.magic);
  h.version = overrides_.version.value_or(h.version);
  h.entry_count = overrides_.entry_count.value_or(h.entry_count);
  h.index_offset = overrides_.index_offset.value_or(h.index_offset);
  h.metadata_size = overrides_.metadata_size.value_or(h.metadata_size);

  std::vector<uint8_t> out;
  auto append = [&out](std::span<const uint8_t> bytes) {
    const size_t at = out.size();
    out.resize(at + bytes.size());
    // memcpy is skipped for empty spans, whose data pointer may be null.
    if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
  };
  append(encode_record(h));
  append(data_);
  append(meta);
  for (const TsyEntry& e : entries_)
    append(encode_record(e));
  append(std::span(reinterpret_cast<const uint8_t*>(trailing_.data()), trailing_.size()));
  return out;
}

}  // namespace tessary::testsupport
