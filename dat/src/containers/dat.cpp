#include "tessary/dat/containers/dat.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <utility>

#include "tessary/common/region_set.hpp"
#include "tessary/dat/containers/lrs.hpp"

namespace tessary {

DatDirectoryNode DatDirectoryNode::read(Cursor& c) {
  DatDirectoryNode n;
  for (uint32_t& branch : n.branches)
    branch = c.u32();
  const uint32_t count = c.u32();
  n.entries.reserve(c.capacity_for(count, DatFileEntry::kSize));
  for (uint32_t i = 0; i < count; ++i) {
    const auto entry = read_record<DatFileEntry>(c);
    if (!c.ok()) break;
    n.entries.push_back(entry);
  }
  return n;
}

DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(DatError::path_error(path, std::move(file).error()));
  return open(TRY(ByteSource::from_file(std::move(*file), path)));
}

DatResult<DatDatabase> DatDatabase::open(std::unique_ptr<ByteSource> source) {
  return without_exhaustion([&]() -> DatResult<DatDatabase> {
    DatDatabase db;
    db.source_ = std::move(source);
    const uint64_t length = db.source_->size();

    // The header is decoded field by field from what the file holds, so a short file names the
    // first field that runs out.
    uint8_t raw[DatHeader::kSize];
    const uint64_t available =
        length > DatHeader::kOffset
            ? std::min<uint64_t>(DatHeader::kSize, length - DatHeader::kOffset)
            : 0;
    TRY(db.source_->read_exact_at(std::span(raw, available), DatHeader::kOffset));
    Cursor cursor(std::span<const uint8_t>(raw, available));
    db.header_ = TRY(decode_record<DatHeader>(cursor));

    if (db.header_.block_size < kMinBlockSize)
      return std::unexpected(DatError::corruption(
          fmt::format("DAT block size {} leaves no room for a block link and payload (minimum {})",
                      db.header_.block_size, kMinBlockSize)));
    TRY(db.read_directory());
    return db;
  });
}

namespace {

// Whose chain is followed, as its errors name it: "06000001", "directory node 0001F000".
struct ChainOwner {
  const char* kind;  // "" for a resource by id; otherwise what the number is
  uint32_t id;
};

// Follows block chains. Bytes read ahead in one go serve the blocks that lie among them, so a
// chain whose blocks are consecutive (as a node's usually are) costs one read, not one per block:
// reading each directory node ahead saves 67% of `meta` on a million-entry cell file (bench
// cell_1m.dat). Tests: DatFile.NodeBlocksAreFoundWhereverTheChainPutsThem and the other directory
// tests check the walk against the entries the plain writer put in, blocks in order or not.
class ChainReader {
 public:
  // With a `window`, blocks are read through it: each read that misses it first reads up to
  // `window` bytes of what the chain would span were its blocks consecutive, as they are in a
  // file written in one go.
  ChainReader(const ByteSource& source, uint32_t block_size, size_t window = 0)
      : source_(source), file_length_(source.size()), block_size_(block_size), window_(window) {}

  // Reads up to `size` bytes from `offset` (fewer at the end of the file) for later chain reads.
  // A failure here only leaves the reads to the file, which report it in their own terms.
  void read_ahead(uint64_t offset, size_t size) {
    ahead_at_ = offset;
    ahead_size_ = offset < file_length_ ? std::min<uint64_t>(size, file_length_ - offset) : 0;
    ahead_.resize(std::max(ahead_.size(), ahead_size_));
    if (!source_.read_exact_at(std::span(ahead_.data(), ahead_size_), offset)) ahead_size_ = 0;
  }

  // Fills `out` from the chain that starts at `offset`. A chain is never followed past the
  // requested length; the last block (link 0) is read contiguously past its end. Every byte read
  // goes into `blocks`, fresh for each chain: a chain that comes back to bytes it read is
  // corruption, as is one that reaches bytes in `read_before` (other chains' bytes, when the
  // caller keeps them). So no chain reads more than the file holds.
  DatResult<void> read(uint32_t offset, std::span<uint8_t> out, ChainOwner owner, RegionSet& blocks,
                       const RegionSet* read_before) {
    // Every byte of a chain lies in the file, so a larger size cannot be satisfied.
    if (out.size() > file_length_) return std::unexpected(IoError::unexpected_eof());
    const Claims claims{owner, blocks, read_before};
    const uint32_t size = static_cast<uint32_t>(out.size());
    const uint32_t payload = block_size_ - 4;
    uint32_t written = 0;
    while (written < size) {
      const uint32_t remaining = size - written;
      const uint32_t chunk = std::min(payload, remaining);
      uint8_t link_bytes[4];
      // The data starts at offset + 4 in 32-bit arithmetic.
      const uint32_t data_at = uint32_t(offset + 4);
      if (offset > UINT32_MAX - 4) {
        TRY(claims.take(offset, 4));
        TRY(claims.take(data_at, chunk));
      } else {
        TRY(claims.take(offset, uint64_t{4} + chunk));
      }
      // Only at the chain's start and where it runs on past the bytes read ahead: a chain that
      // jumps about is read block by block, so no block costs a whole window.
      const bool runs_on = written == 0 || offset == ahead_at_ + ahead_size_;
      if (window_ != 0 && runs_on && !ahead(offset, 4)) {
        // The rest of the chain, its links included, were its blocks consecutive.
        const uint64_t span = uint64_t{remaining} + uint64_t{4} * (remaining / payload + 1);
        read_ahead(offset, static_cast<size_t>(std::min<uint64_t>(span, window_)));
      }
      TRY(read_at(link_bytes, offset));
      TRY(read_at(out.subspan(written, chunk), data_at));
      const uint32_t link = load_le<uint32_t>(link_bytes);
      if (link == 0) {
        // The last block holds all that is left, contiguously, even past its own end.
        if (remaining > chunk) {
          const uint64_t rest_at = uint64_t{data_at} + chunk;
          TRY(claims.take(rest_at, remaining - chunk));
          TRY(read_at(out.subspan(written + chunk), rest_at));
        }
        return {};
      }
      written += chunk;
      offset = link;
    }
    return {};
  }

 private:
  struct Claims {
    ChainOwner owner;
    RegionSet& blocks;
    const RegionSet* read_before;

    // Marks [at, at + size) as read by this chain, before it is read.
    DatResult<void> take(uint64_t at, uint64_t size) const {
      if (auto again = blocks.add(at, size))
        return std::unexpected(DatError::corruption(fmt::format(
            "block chain of {}{:08X} loops at offset {:08X}", owner.kind, owner.id, *again)));
      if (read_before)
        if (auto shared = read_before->overlap(at, size))
          return std::unexpected(DatError::corruption(
              fmt::format("stored bytes of {}{:08X} at offset {:08X} were already read for "
                          "another {}",
                          owner.kind, owner.id, *shared, *owner.kind ? "node" : "resource")));
      return {};
    }
  };

  // Whether [offset, offset + size) lies in the bytes read ahead.
  bool ahead(uint64_t offset, size_t size) const {
    return offset >= ahead_at_ && offset - ahead_at_ <= ahead_size_ &&
           size <= ahead_size_ - (offset - ahead_at_);
  }

  IoResult<void> read_at(std::span<uint8_t> buf, uint64_t offset) const {
    if (!ahead(offset, buf.size())) return source_.read_exact_at(buf, offset);
    std::copy_n(ahead_.data() + (offset - ahead_at_), buf.size(), buf.data());
    return {};
  }

  const ByteSource& source_;
  uint64_t file_length_;
  uint32_t block_size_;
  size_t window_;
  std::vector<uint8_t> ahead_;
  uint64_t ahead_at_ = 0;
  uint64_t ahead_size_ = 0;
};

}  // namespace

DatResult<std::vector<uint8_t>> DatDatabase::read_chain(std::optional<uint32_t> id, uint32_t offset,
                                                        uint32_t size,
                                                        RegionSet* read_before) const {
  if (size == 0) return std::vector<uint8_t>{};
  // Refused before allocating: no chain holds more bytes than the file.
  if (size > source_->size()) return std::unexpected(IoError::unexpected_eof());
  std::vector<uint8_t> out(size);
  RegionSet blocks;
  const ChainOwner owner = id ? ChainOwner{"", *id} : ChainOwner{"resource at ", offset};
  auto read = ChainReader(*source_, header_.block_size, kChainWindow)
                  .read(offset, out, owner, blocks, read_before);
  // Kept even when the chain fails part way: a second chain through the same bytes must not cost
  // that read again.
  if (read_before) read_before->add_all(blocks);
  TRY(std::move(read));
  return out;
}

DatResult<std::vector<uint8_t>> DatDatabase::read_file_data(uint32_t offset, uint32_t size) const {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    return read_chain(std::nullopt, offset, size, nullptr);
  });
}

namespace {

// Walks the directory depth first. A node's entries are decoded before its children are read, so
// errors surface in pre-order; the entries are handed on in key order (children and entries
// interleaved), which for a sound B-tree is ascending id order.
class Walker {
 public:
  Walker(const DatDatabase& db, DatEntryTable& out, std::vector<uint32_t>& walk_order)
      : db_(db), out_(out), walk_order_(walk_order), reader_(db.source(), db.header().block_size) {}

  bool ascending() const { return ascending_; }

  DatResult<void> node(uint32_t offset, int depth) {
    if (offset == 0) return {};
    if (depth >= DatDatabase::kMaxDepth)
      return std::unexpected(DatError::corruption(
          fmt::format("DAT directory is nested deeper than {} levels", DatDatabase::kMaxDepth)));
    // A node reached twice is a cycle or a shared subtree; either would make the walk repeat
    // itself, exponentially so when many branches share a node.
    if (!visited_.insert(offset).second)
      return std::unexpected(DatError::corruption(
          fmt::format("DAT directory node {:08X} is referenced more than once", offset)));
    reader_.read_ahead(offset, node_span());
    node_blocks_.clear();
    TRY(reader_.read(offset, bytes_, {"directory node ", offset}, node_blocks_, &directory_));
    directory_.add_all(node_blocks_);
    Cursor c(bytes_);
    const DatDirectoryNode n = DatDirectoryNode::read(c);
    TRY(c.result());
    const uint32_t first = next_in_walk_;
    next_in_walk_ += static_cast<uint32_t>(n.entries.size());
    if (n.leaf()) {
      for (uint32_t i = 0; i < n.entries.size(); ++i)
        emit(n.entries[i], first + i);
      return {};
    }
    const uint32_t children = std::min<uint32_t>(n.entries.size(), DatDirectoryNode::kBranches - 1);
    for (uint32_t i = 0; i <= children; ++i) {
      TRY(node(n.branches[i], depth + 1));
      if (i < n.entries.size()) emit(n.entries[i], first + i);
    }
    return {};
  }

 private:
  // The bytes of a node whose blocks all follow one another, up to its last byte: a huge block
  // size must not turn the read-ahead into a read of the rest of the file.
  uint64_t node_span() const {
    const uint64_t block = db_.header().block_size;
    const uint64_t payload = block - 4;
    const uint64_t full_blocks = (DatDirectoryNode::kSize - 1) / payload;
    return full_blocks * block + 4 + (DatDirectoryNode::kSize - full_blocks * payload);
  }

  void emit(const DatFileEntry& e, uint32_t walk_position) {
    if (!out_.empty() && e.id <= out_.back().id) ascending_ = false;
    out_.push_back(e);
    walk_order_.push_back(walk_position);
  }

  const DatDatabase& db_;
  DatEntryTable& out_;
  std::vector<uint32_t>& walk_order_;  // the pre-order position of each entry in out_
  ChainReader reader_;
  absl::flat_hash_set<uint32_t> visited_;
  // The bytes of every node read so far: a block that belongs to two nodes is corruption, and
  // without that check thousands of nodes could be made of one chain's blocks.
  RegionSet directory_;
  RegionSet node_blocks_;
  // One node is decoded at a time, so one buffer serves the whole walk.
  std::array<uint8_t, DatDirectoryNode::kSize> bytes_{};
  uint32_t next_in_walk_ = 0;
  bool ascending_ = true;
};

// For a directory whose key order is not ascending (damage, or ids held twice): sorted by id, and
// of an id held more than once the entry met last in pre-order.
void sort_keeping_last(DatEntryTable& entries, const std::vector<uint32_t>& walk_order) {
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::ranges::sort(order, [&](uint32_t a, uint32_t b) {
    return std::pair(entries[a].id, walk_order[a]) < std::pair(entries[b].id, walk_order[b]);
  });
  DatEntryTable sorted;
  sorted.reserve(entries.size());
  for (size_t i = 0; i < order.size(); ++i)
    if (i + 1 == order.size() || entries[order[i + 1]].id != entries[order[i]].id)
      sorted.push_back(entries[order[i]]);
  entries.swap(sorted);
}

}  // namespace

DatResult<void> DatDatabase::read_directory() {
  // Reserved for as many entries as the file could hold in sound (non-overlapping) nodes:
  // reserved address space costs nothing until written, and a million-entry table is never
  // regrown.
  const uint64_t payload = header_.block_size - 4;
  const uint64_t node_bytes =
      (DatDirectoryNode::kSize + payload - 1) / payload * header_.block_size;
  entries_.reserve(
      std::min<uint64_t>(source_->size() / node_bytes * DatDirectoryNode::kMaxEntries, 1u << 24));
  std::vector<uint32_t> walk_order;
  walk_order.reserve(entries_.capacity());
  Walker walker(*this, entries_, walk_order);
  TRY(walker.node(header_.root_offset, 0));
  if (!walker.ascending()) sort_keeping_last(entries_, walk_order);
  return {};
}

const DatFileEntry* DatDatabase::find(uint32_t id) const {
  auto it = std::ranges::lower_bound(entries_, id, {}, &DatFileEntry::id);
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

DatResult<std::vector<uint8_t>> DatDatabase::get_file(uint32_t id, RegionSet* read_before) const {
  const DatFileEntry* entry = find(id);
  if (!entry) return std::unexpected(DatError::not_found(id));
  return read_entry(*entry, read_before);
}

DatResult<std::vector<uint8_t>> DatDatabase::read_entry(const DatFileEntry& entry,
                                                        RegionSet* read_before) const {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    auto stored = TRY(read_chain(entry.id, entry.offset, entry.size, read_before));
    if (!entry.compressed()) return stored;
    return decompress_lrs(stored);
  });
}

}  // namespace tessary
