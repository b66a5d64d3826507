#pragma once
// The client's DAT container: header at 0x140, fixed-size blocks chained by a 4-byte link, and a
// B-tree directory of 1716-byte nodes that is read whole at open into a table of every entry (or of
// every entry of one type) in ascending id order.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tessary/common/byte_source.hpp"
#include "tessary/common/large_alloc.hpp"
#include "tessary/common/record.hpp"
#include "tessary/common/region_set.hpp"
#include "tessary/dat/containers/pieces.hpp"
#include "tessary/dat/error.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary {

namespace dat_walk {
struct DirectoryHooks;
class ChainReader;
}  // namespace dat_walk

struct DatHeader {
  static constexpr const char* kName = "DatHeader";
  static constexpr uint64_t kOffset = 0x140;
  static constexpr size_t kSize = 80;

  uint32_t magic = 0;
  uint32_t block_size = 0;
  uint32_t file_size = 0;
  uint32_t dataset = 0;
  uint32_t subset = 0;
  uint32_t free_head = 0;
  uint32_t free_tail = 0;
  uint32_t free_count = 0;
  uint32_t root_offset = 0;
  uint32_t new_lru = 0;
  uint32_t old_lru = 0;
  uint32_t use_lru = 0;
  uint32_t master_map_id = 0;
  uint32_t engine_version = 0;
  uint32_t game_version = 0;
  std::array<uint8_t, 16> version_string{};
  uint32_t version_minor = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& h, Field&& field) {
    field("magic", h.magic);
    field("block_size", h.block_size);
    field("file_size", h.file_size);
    field("dataset", h.dataset);
    field("subset", h.subset);
    field("free_head", h.free_head);
    field("free_tail", h.free_tail);
    field("free_count", h.free_count);
    field("root_offset", h.root_offset);
    field("new_lru", h.new_lru);
    field("old_lru", h.old_lru);
    field("use_lru", h.use_lru);
    field("master_map_id", h.master_map_id);
    field("engine_version", h.engine_version);
    field("game_version", h.game_version);
    field("version_string", h.version_string);
    field("version_minor", h.version_minor);
  }
};

struct DatFileEntry {
  static constexpr const char* kName = "DatFileEntry";
  static constexpr size_t kSize = 24;

  uint32_t bit_flags = 0;  // bit 0: stored LRS-compressed
  uint32_t id = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t timestamp = 0;
  uint32_t version = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& e, Field&& field) {
    field("bit_flags", e.bit_flags);
    field("id", e.id);
    field("offset", e.offset);
    field("size", e.size);
    field("timestamp", e.timestamp);
    field("version", e.version);
  }

  bool compressed() const { return bit_flags & 1; }
  DatFileType file_type_in_dat(DatasetKind kind) const {
    return ::tessary::file_type_in_dat(id, kind);
  }
};

// A directory node: 62 branch offsets, an entry count, then the entries; its bytes are a block
// chain like a resource's.
struct DatDirectoryNode {
  static constexpr uint32_t kSize = 1716;
  static constexpr uint32_t kBranches = 62;
  static constexpr uint32_t kMaxEntries = 61;
  static constexpr size_t kEntriesAt = 4 * kBranches + 4;

  std::array<uint32_t, kBranches> branches{};
  std::vector<DatFileEntry> entries;

  // More entries than the node holds fail on the first that does not fit, naming its field.
  static DatDirectoryNode read(Cursor& c);
  bool leaf() const { return branches[0] == 0; }
};

// A million entries are some 24 MB, filled as soon as they are made: they live in large pages,
// which saves 23% of `meta` and 13% of `list` on a million-entry cell file (bench cell_1m.dat).
using DatEntryTable = std::vector<DatFileEntry, LargeAllocator<DatFileEntry>>;

class DatDatabase {
 public:
  // Real directories are a handful of levels deep; anything deeper is damage.
  static constexpr int kMaxDepth = 64;
  static constexpr uint32_t kMinBlockSize = 8;
  // A resource's blocks are read in pieces of up to this many bytes where they follow one
  // another, not one read per block.
  static constexpr size_t kChainWindow = size_t{1} << 20;

  // Opens the file, reads the header and the whole directory. The only constructors.
  static DatResult<DatDatabase> open(const std::filesystem::path& path);
  static DatResult<DatDatabase> open(std::unique_ptr<ByteSource> source);
  // The same, keeping in entries() only the resources of type `keep` by the file's classification
  // (file_type_in_dat with the header's dataset): exactly the entries of that type in the table
  // open() makes, so of an id held more than once the same one. The whole directory is still
  // walked and checked, and opening fails where and as open() fails. For a command that reads
  // one kind of resource from a large file: the table of the others is never made.
  static DatResult<DatDatabase> open(const std::filesystem::path& path, DatFileType keep);
  static DatResult<DatDatabase> open(std::unique_ptr<ByteSource> source,
                                     std::optional<DatFileType> keep);

  const DatHeader& header() const { return header_; }
  const ByteSource& source() const { return *source_; }

  // Every directory entry (of the type kept, when opened to keep one), ascending by id, each id
  // once. Where the directory holds an id more than once, the entry kept is the one a depth-first
  // walk in pre-order (a node's own entries before its children, children left to right) meets
  // last.
  std::span<const DatFileEntry> entries() const { return entries_; }
  size_t file_count() const { return entries_.size(); }
  // The entry of `id`, or null.
  const DatFileEntry* find(uint32_t id) const;

  // Assembles `size` bytes of the chain that starts at `offset`. A chain is never followed past
  // the requested length; the last block (link 0) is read contiguously past its end. A chain that
  // comes back to bytes it has read is corruption: "block chain of … loops at offset …".
  DatResult<std::vector<uint8_t>> read_file_data(uint32_t offset, uint32_t size) const;

  // The whole resource, LRS-expanded when bit 0 of its flags is set. A caller reading many
  // resources passes `read_before`, the bytes its earlier reads took (this read's are added, also
  // when it fails): no two resources of a sound file share stored bytes, so reaching one of those
  // is corruption, and a run reads no byte of the file twice however the directory points.
  DatResult<std::vector<uint8_t>> get_file(uint32_t id, RegionSet* read_before = nullptr) const;
  // The same for an entry of entries(), without looking its id up.
  DatResult<std::vector<uint8_t>> read_entry(const DatFileEntry& entry,
                                             RegionSet* read_before = nullptr) const;
  // The same, a piece at a time: a resource stored raw is read from the file as the pieces are
  // asked for, one stored compressed is read and expanded whole first (its expanded size is
  // known only then).
  DatResult<std::unique_ptr<ResourcePieces>> read_pieces(const DatFileEntry& entry) const;
  // The resource's bytes as stored, not expanded: two resources stored alike expand alike.
  DatResult<std::vector<uint8_t>> get_stored(uint32_t id, RegionSet* read_before = nullptr) const;
  // Stored bytes as get_file gives them: LRS-expanded when the entry says they are compressed.
  static std::vector<uint8_t> expand(const DatFileEntry& entry, std::vector<uint8_t> stored);

 private:
  friend class DatIntegrity;

  DatDatabase() = default;
  // The header alone; the directory is not read.
  static DatResult<DatDatabase> open_header(std::unique_ptr<ByteSource> source);
  // Without hooks the first fault fails the read; with them, see dat_walk::DirectoryHooks. With
  // `keep`, only the entries of that type go into the table.
  DatResult<void> read_directory(dat_walk::DirectoryHooks* hooks = nullptr,
                                 std::optional<DatFileType> keep = std::nullopt);
  friend class DatStoredReader;
  // The chain of resource `id` (or, without one, the chain at `offset`, as errors name it).
  DatResult<std::vector<uint8_t>> read_chain(std::optional<uint32_t> id, uint32_t offset,
                                             uint32_t size, RegionSet* read_before) const;
  // The same through `reader`, into the first `size` bytes of `out` (grown to hold them).
  DatResult<std::span<uint8_t>> read_chain(dat_walk::ChainReader& reader,
                                           std::optional<uint32_t> id, uint32_t offset,
                                           uint32_t size, std::vector<uint8_t>& out,
                                           RegionSet* read_before) const;

  std::unique_ptr<ByteSource> source_;
  DatHeader header_;
  DatEntryTable entries_;
};

// A resource's stored bytes where a reader holds them: `size` bytes in pieces of `piece` bytes
// (the last may be shorter), each starting `stride` bytes after the one before; one piece when
// `piece` is the size. Valid while what it was read from is.
struct StoredView {
  const uint8_t* first = nullptr;
  uint32_t size = 0;
  uint32_t piece = 0;
  uint32_t stride = 0;

  std::vector<uint8_t> bytes() const;
};

// Whether two views hold the same bytes, compared piece against piece where they meet.
bool same_bytes(const StoredView& a, const StoredView& b);

// Reads resources as stored, one after another, through one chain reader and into one buffer,
// both kept from one resource to the next instead of made (and cleared) for each (what that saves
// is noted at its definition). Errors and `read_before` are those of DatDatabase::get_stored
// (DatFile.StoredReaderGivesWhatGetStoredGives).
class DatStoredReader {
 public:
  explicit DatStoredReader(const DatDatabase& db);
  ~DatStoredReader();
  DatStoredReader(const DatStoredReader&) = delete;
  DatStoredReader& operator=(const DatStoredReader&) = delete;

  // The entry's bytes as stored, valid until the next read.
  DatResult<std::span<const uint8_t>> stored(const DatFileEntry& entry, RegionSet* read_before);
  // The whole resource, as DatDatabase::read_entry gives it.
  DatResult<std::vector<uint8_t>> resource(const DatFileEntry& entry, RegionSet* read_before);
  // The entry's bytes as stored() gives them, errors and `read_before` alike, valid until the
  // next read. Where the reader's window, read for the resources before it, holds the chain with
  // its blocks one after another, the view is of the window and nothing is copied; otherwise of
  // the buffer stored() fills. For `diff`, which compares most of two files resource by resource:
  // 14% of `diff` of the bench portal DAT against its changed copy (290 to 250 ms of CPU, medians
  // of 11 alternating runs).
  DatResult<StoredView> view(const DatFileEntry& entry, RegionSet* read_before);

 private:
  const DatDatabase& db_;
  std::unique_ptr<dat_walk::ChainReader> chain_;
  std::vector<uint8_t> bytes_;
};

}  // namespace tessary
