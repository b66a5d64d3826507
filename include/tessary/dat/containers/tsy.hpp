#pragma once
// The TSY archive: its layout, its reader and its writers.
//
// Layout. All integers little-endian, offsets absolute:
//   header (24 bytes) at 0 | stored entry bytes from 24 | namespace metadata | index
// The metadata (u32 count, then 40-byte records) ends exactly where the index of 60-byte entries
// begins. The index is sorted by (namespace bytes, file id); each namespace record names the
// contiguous run of index positions holding that namespace.
//
// TsyReader reads archives with positioned reads. Opening validates the header and the namespace
// metadata once; afterwards only the header, the namespace spans and the file length stay in
// memory. A lookup binary-searches the spans, then the index on disk, one 60-byte read per probe.
//
// TsyStreamWriter writes each resource's bytes as it is added (small ones
// gathered into large writes) and keeps only the index records; finish() appends metadata and
// index and rewrites the header.
// TsyWriter collects resources in memory and streams them in (namespace, file id) order, so the
// same set of resources always gives the same bytes, whatever the order they were added in.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary/common/byte_source.hpp"
#include "tessary/common/io.hpp"
#include "tessary/common/pending_file.hpp"
#include "tessary/common/record.hpp"
#include "tessary/common/region_set.hpp"
#include "tessary/dat/containers/pieces.hpp"
#include "tessary/dat/namespace.hpp"

struct ZSTD_DCtx_s;
struct ZSTD_CCtx_s;

namespace tessary {

inline constexpr std::array<uint8_t, 4> kTsyMagic = {'T', 'S', 'Y', 0};
inline constexpr uint32_t kTsyVersion = 2;
// entry_count * 60 must fit in 32 bits.
inline constexpr uint32_t kTsyMaxEntries = UINT32_MAX / 60;
inline constexpr uint64_t kTsyMaxResourceSize = UINT32_MAX;

// The records below are read with read_record and written with encode_record (record.hpp).
struct TsyHeader {
  static constexpr const char* kName = "TsyHeader";
  static constexpr size_t kSize = 24;

  std::array<uint8_t, 4> magic = kTsyMagic;
  uint32_t version = kTsyVersion;
  uint32_t entry_count = 0;
  uint64_t index_offset = 0;
  uint32_t metadata_size = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& h, Field&& field) {
    field("magic", h.magic);
    field("version", h.version);
    field("entry_count", h.entry_count);
    field("index_offset", h.index_offset);
    field("metadata_size", h.metadata_size);
  }
};

struct TsyNamespaceIndexEntry {
  static constexpr const char* kName = "TsyNamespaceIndexEntry";
  static constexpr size_t kSize = 40;

  ResourceNamespace::Bytes ns{};
  uint32_t start_index = 0;
  uint32_t entry_count = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& e, Field&& field) {
    field("namespace", e.ns);
    field("start_index", e.start_index);
    field("entry_count", e.entry_count);
  }
};

struct TsyEntry {
  static constexpr const char* kName = "TsyEntry";
  static constexpr size_t kSize = 60;
  static constexpr uint8_t kCompressed = 1;
  static constexpr uint8_t kPruned = 4;

  ResourceNamespace::Bytes ns{};
  uint32_t file_id = 0;
  uint32_t type_id = 0;  // carried for the producer, never interpreted here
  uint64_t offset = 0;
  uint32_t size = 0;       // before compression
  uint32_t comp_size = 0;  // stored length; equals size when stored raw
  uint8_t flags = 0;
  uint8_t storage_id = 0;
  uint16_t reserved = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& e, Field&& field) {
    field("namespace", e.ns);
    field("file_id", e.file_id);
    field("type_id", e.type_id);
    field("offset", e.offset);
    field("size", e.size);
    field("comp_size", e.comp_size);
    field("flags", e.flags);
    field("storage_id", e.storage_id);
    field("reserved", e.reserved);
  }

  DatResult<ResourceNamespace> namespace_id() const { return ResourceNamespace::from_bytes(ns); }
  bool compressed() const { return flags & kCompressed; }
  bool pruned() const { return flags & kPruned; }
};

struct TsyNamespaceSpan {
  ResourceNamespace ns;
  uint32_t start_index = 0;
  uint32_t entry_count = 0;
};

class TsyReader {
 public:
  static DatResult<TsyReader> open(const std::filesystem::path& path);
  // Validates the source and takes it over; on failure the source is closed.
  static DatResult<TsyReader> open(std::unique_ptr<ByteSource> source);

  const TsyHeader& header() const { return header_; }
  const std::vector<TsyNamespaceSpan>& spans() const { return spans_; }
  uint64_t file_length() const { return source_->size(); }
  const ByteSource& source() const { return *source_; }

  // Lookup in an archive with exactly one namespace.
  DatResult<TsyEntry> find_entry(uint32_t file_id) const;
  DatResult<TsyEntry> find_entry_with_namespace_id(const ResourceNamespace& ns,
                                                   uint32_t file_id) const;
  // The index record at `index`; callers keep it below the header's entry_count.
  DatResult<TsyEntry> read_entry_at(uint32_t index) const;
  // The entry's resource bytes, decompressed when the entry is compressed. Stored bytes lie after
  // the header and before the metadata, and an entry stored raw stores exactly its size; anything
  // else is corruption. A caller reading many entries passes `read_before`, the ranges its
  // earlier reads took (this entry's is added, also when it then fails): no two entries of a
  // sound archive share stored bytes, so an entry reaching into one of those is corruption, and
  // a run reads and decodes no stored byte twice however the index points.
  DatResult<std::vector<uint8_t>> read_entry_data(const TsyEntry& entry,
                                                  RegionSet* read_before = nullptr) const;
  // The same, a piece at a time: stored bytes are read, and a zstd frame decompressed, as the
  // pieces are asked for. A frame may not need a larger window than the entry's size (nor than
  // zstd's default limit of 128 MiB), so the pieces hold no more than that and a piece.
  DatResult<std::unique_ptr<ResourcePieces>> read_pieces(const TsyEntry& entry) const;
  // One zstd frame into at most `expected_size` bytes; nothing when the frame is bad or needs
  // more room. Memory follows what the frame really produces, whatever it or the entry claims.
  std::optional<std::vector<uint8_t>> decompress_zstd(std::span<const uint8_t> frame,
                                                      uint32_t expected_size) const;

 private:
  friend class TsyIntegrity;
  struct DctxDeleter {
    void operator()(ZSTD_DCtx_s* ctx) const;
  };
  // What is wrong with where an entry's stored bytes lie, if anything.
  enum class RangeFault { None, Overflow, PastEnd, OutsideData, StoredSize };

  TsyReader() = default;
  // The header alone, checked; the namespace metadata is not read.
  static DatResult<TsyReader> open_header(std::unique_ptr<ByteSource> source);
  DatResult<void> read_namespace_spans();
  uint64_t metadata_offset() const { return header_.index_offset - header_.metadata_size; }
  RangeFault range_fault(const TsyEntry& entry) const;
  DatResult<void> check_entry_range(const TsyEntry& entry) const;
  // What the frame decodes to, without keeping it; nothing when it is bad or exceeds `capacity`.
  std::optional<uint64_t> measure_zstd(std::span<const uint8_t> frame, uint64_t capacity) const;

  std::unique_ptr<ByteSource> source_;
  TsyHeader header_;
  std::vector<TsyNamespaceSpan> spans_;
  // One decoder context for every entry read through this reader.
  mutable std::unique_ptr<ZSTD_DCtx_s, DctxDeleter> dctx_;
};

// Walks the index from position 0 in large sequential reads, for callers that visit every entry.
// It yields exactly what read_entry_at would for each position, errors included.
class TsyIndexWalker {
 public:
  explicit TsyIndexWalker(const TsyReader& reader, uint32_t chunk_entries = 4096);

  bool done() const { return next_ >= reader_.header().entry_count; }
  uint32_t position() const { return next_; }
  // Entries from position() on, up to the end of the chunk that holds it (or fewer), which are
  // then passed over. When that chunk cannot be read whole, its entries come one at a time, and
  // one that cannot be read is its error (the walk moves past it).
  DatResult<std::span<const TsyEntry>> next_chunk();
  // Neighbouring entries that share their namespace bytes.
  struct NamespaceRun {
    ResourceNamespace::Bytes ns;
    uint32_t count;
  };
  // The same walk, yielding only the runs of equal namespace bytes: entries of one namespace are
  // neighbours in a sound index, so a chunk is a run or two, compared in place and never
  // decoded. Counting a million entries by namespace this way saves 27% of `meta` on the bench's
  // million-entry archive against next_chunk. Tested against next_chunk
  // (TsyReaderTest.IndexWalkerMatchesPerEntryReads...). A run may continue in the next chunk.
  DatResult<std::span<const NamespaceRun>> next_namespace_runs();

 private:
  // The stored records from position() to the end of the chunk that holds it, then passed over.
  DatResult<std::span<const uint8_t>> next_records();

  const TsyReader& reader_;
  uint32_t chunk_entries_;
  std::vector<uint8_t> bytes_;  // records read, from position bytes_first_
  uint32_t bytes_first_ = 0;
  std::vector<TsyEntry> entries_;
  std::vector<NamespaceRun> runs_;
  uint32_t fallback_end_ = 0;  // positions below this are read one by one
  uint32_t next_ = 0;
};

inline constexpr int kTsyCompressionLevel = 3;

using NamespacedId = std::pair<ResourceNamespace, uint32_t>;

// The format's capacity: a resource below 4 GiB, at most kTsyMaxEntries entries. Checked before
// anything is written for the resource that would not fit.
DatResult<void> check_tsy_capacity(std::string_view label, uint32_t file_id, uint64_t size,
                                   size_t entries_before);

class TsyStreamWriter {
 public:
  // Takes over `file`, positioned at its start, and writes the placeholder header. A file that
  // cannot seek fails here, before any byte is written.
  static DatResult<TsyStreamWriter> create(File file, bool compress);

  // Room for the index records (and, should they arrive out of order, the duplicate check) of
  // `entries` resources, for a caller that knows how many come: memory then holds them once,
  // never regrown.
  void reserve(size_t entries);

  DatResult<void> add(std::string_view label, uint32_t file_id, uint32_t type_id,
                      std::span<const uint8_t> bytes) {
    return write_entry(label, file_id, type_id, bytes, false);
  }
  DatResult<void> add_pruned(std::string_view label, uint32_t file_id, uint32_t type_id,
                             std::span<const uint8_t> bytes) {
    return write_entry(label, file_id, type_id, bytes, true);
  }
  DatResult<void> write_entry(std::string_view label, uint32_t file_id, uint32_t type_id,
                              std::span<const uint8_t> bytes, bool pruned);

  // Writes metadata, index and the final header, and closes the file.
  static DatResult<void> finish(TsyStreamWriter writer);

 private:
  struct CctxDeleter {
    void operator()(ZSTD_CCtx_s* ctx) const;
  };

  TsyStreamWriter(File file, bool compress) : file_(std::move(file)), compress_(compress) {}
  // The stored bytes and flags bit for `bytes`: a zstd frame when it is strictly shorter.
  std::span<const uint8_t> maybe_compress(std::string_view label, uint32_t file_id,
                                          std::span<const uint8_t> bytes, uint8_t& flags);
  // Appends stored bytes at offset_.
  DatResult<void> put_data(std::span<const uint8_t> bytes);
  DatResult<void> drain_data();

  using Key = std::pair<ResourceNamespace::Bytes, uint32_t>;
  // Whether `key` was not written before; it counts as written from here on.
  bool first_time(const Key& key);

  File file_;
  bool compress_;
  uint64_t offset_ = 0;           // where the next stored bytes go: the file position once drained
  std::vector<uint8_t> pending_;  // stored bytes not yet written, below kDataBuffer
  std::vector<TsyEntry> entries_;
  // While keys arrive in index order (as convert and tsy-pack give them), a new key need only come
  // after the last, and the index needs no sorting: seen_ is filled, and the index sorted, only
  // once a key arrives out of order. Against a set filled and an index sorted for every archive,
  // this saves 37% of `convert` of the bench cell DAT (1.95 s to 1.22 s of CPU, medians of 7
  // alternating runs pinned to one core).
  // TsyWriterTest.StreamWriterRefusesAndOrdersAsASetOfKeysDoes checks both paths against a plain
  // set of the keys.
  bool in_order_ = true;
  std::optional<Key> last_;
  absl::flat_hash_set<Key> seen_;
  // One encoder context for every resource of the archive.
  std::unique_ptr<ZSTD_CCtx_s, CctxDeleter> cctx_;
  std::vector<uint8_t> frame_;  // the current resource's frame
};

// A TsyStreamWriter into a file beside `path` that takes its place only once finished (see
// PendingFile): a failed or interrupted write leaves an existing `path` as it was.
class TsyFileWriter {
 public:
  static DatResult<TsyFileWriter> create(const std::filesystem::path& path, bool compress);

  TsyStreamWriter& stream() { return stream_; }
  // Finishes the archive and puts it in place.
  static DatResult<void> finish(TsyFileWriter writer);

 private:
  TsyFileWriter(PendingFile pending, TsyStreamWriter stream)
      : pending_(std::move(pending)), stream_(std::move(stream)) {}

  PendingFile pending_;
  TsyStreamWriter stream_;
};

class TsyWriter {
 public:
  bool compress = true;

  DatResult<void> add(std::string_view label, uint32_t file_id, uint32_t type_id,
                      std::vector<uint8_t> bytes) {
    return insert(label, file_id, type_id, std::move(bytes), false);
  }
  DatResult<void> insert(std::string_view label, uint32_t file_id, uint32_t type_id,
                         std::vector<uint8_t> bytes, bool pruned);
  size_t size() const { return entries_.size(); }

  // Writes the archive to `path` through a temporary file beside it that replaces `path` only
  // once complete; on failure `path` is left as it was.
  static DatResult<void> write(TsyWriter writer, const std::filesystem::path& path);
  // Streams the archive into `file`, positioned at its start, and closes it.
  static DatResult<void> write_to(TsyWriter writer, File file);

 private:
  // Adds every resource to `stream` in (namespace, file id) order.
  static DatResult<void> stream_into(TsyWriter writer, TsyStreamWriter& stream);

  struct Stored {
    uint32_t type_id = 0;
    std::vector<uint8_t> bytes;
    bool pruned = false;
  };
  absl::flat_hash_map<NamespacedId, Stored> entries_;
};

}  // namespace tessary
