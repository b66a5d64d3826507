#pragma once
// The DAT reader's walks, shared by the strict reader (which stops at the first fault) and the
// integrity check (which reports each fault and goes on): block chains and the directory tree.
// Faults are values naming where they happened; each caller words them its own way.

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessary/common/byte_source.hpp"
#include "tessary/common/region_set.hpp"
#include "tessary/dat/containers/dat.hpp"

namespace tessary::dat_walk {

// Bytes someone else already holds, and who, as a fault names them ("another resource").
struct Taken {
  const RegionSet* set;
  const char* by;
};

// Where a block chain went wrong.
struct ChainFault {
  enum class Kind {
    Loop,     // the chain came back to bytes it read
    Shared,   // it reached bytes in one of the Taken sets (`by` says whose)
    Outside,  // a block, or the rest after the last block, lies past the end of the file
    Io,       // the file could not be read
  };
  Kind kind;
  uint64_t at = 0;
  const char* by = "";
  IoError io = {};
};

// Where a chain read in parts goes on: at the block at `offset`, or, once the chain's last block
// has been met, straight on from `offset` (the last block holds all that is left). `started` once
// its first part has been read.
struct ChainPosition {
  uint64_t offset = 0;
  bool contiguous = false;
  bool started = false;
};

// Follows block chains. Bytes read ahead in one go serve the blocks that lie among them, so a
// chain whose blocks are consecutive (as a node's usually are) costs one read, not one per block:
// reading each directory node ahead saves 67% of `meta` on a million-entry cell file (bench
// cell_1m.dat). Tests: DatFile.NodeBlocksAreFoundWhereverTheChainPutsThem and the other directory
// tests check the walk against the entries the plain writer put in, blocks in order or not.
class ChainReader {
 public:
  // With a `window`, blocks are read through it: at a chain's start, and wherever the chain runs
  // on past the bytes read ahead, up to `window` bytes of what the rest of the chain would span
  // were its blocks consecutive are read in one go. A chain that jumps about is read block by
  // block, so no block costs a whole window.
  ChainReader(const ByteSource& source, uint32_t block_size, size_t window = 0)
      : source_(source), file_length_(source.size()), block_size_(block_size), window_(window) {}

  // Reads up to `size` bytes from `offset` (fewer at the end of the file) for later chain reads.
  // A failure here only leaves the reads to the file, which report it in their own terms.
  void read_ahead(uint64_t offset, size_t size);
  // Whether the bytes read ahead hold [offset, offset + size).
  bool holds(uint64_t offset, uint64_t size) const {
    return offset >= ahead_at_ && offset - ahead_at_ <= ahead_size_ &&
           size <= ahead_size_ - (offset - ahead_at_);
  }
  // The bytes a chain of `size` bytes spans from its first block when its blocks follow one
  // another, up to its last byte.
  uint64_t contiguous_span(uint64_t size) const;

  // Fills `out` from the chain that starts at `offset`. A chain is never followed past the
  // requested length; the last block (link 0) is read contiguously past its end. A chain that
  // comes back to bytes it read is a fault, as is one that reaches bytes of `taken`, so no chain
  // reads more than the file holds. When the chain is done, its bytes (up to the block that
  // failed, that block too when it failed for `taken`) go into `into`, when given, as one range
  // per stretch of touching bytes, each unless it overlaps one held.
  //
  // Faults are those of a walk that checks each block before reading it and stops at the first
  // that fails (for a block, the chain's own bytes are checked first, then `taken` in order), but
  // blocks that follow one another are checked as one range when the chain leaves them or ends,
  // and the chain keeps a set of its own bytes only once it jumps: 24% of the instructions of
  // `verify` of the bench cell DAT, 12% of its CPU time (0.24 s to 0.21 s, medians of 11
  // alternating runs). ChainReader.RunsFailAsBlocksDo checks faults, bytes and `into` against
  // that walk.
  std::expected<void, ChainFault> read(uint32_t offset, std::span<uint8_t> out, RegionSet* into,
                                       std::span<const Taken> taken);
  // The next out.size() bytes of a chain, from `pos`, which moves on past them; `last` for the
  // part that ends the read. Parts other than the last hold a whole number of blocks' payload
  // (block size - 4), so each starts at a block; read part by part, a chain gives what read()
  // gives at once, faults included. One chain at a time.
  std::expected<void, ChainFault> read_part(ChainPosition& pos, std::span<uint8_t> out,
                                            RegionSet* into, std::span<const Taken> taken,
                                            bool last);
  // Checks the chain of `size` bytes at `offset` as read() does, faults and `into` alike, without
  // copying its bytes out: bytes the window already read are not touched again. A chain whose
  // blocks follow one another inside the window is checked as the one run the walk would make of
  // it, its links compared in a row: 7 to 13% of `verify` of the bench cell DAT (204 to 178 and
  // 197 to 183 ms of CPU, two batches of medians of 11 alternating runs).
  std::expected<void, ChainFault> check(uint32_t offset, uint32_t size, RegionSet* into,
                                        std::span<const Taken> taken);
  // For a chain whose blocks follow one another inside the window: checks it as check() does and
  // gives where its first block's data lies in the window (valid until the window moves). For any
  // other chain: null, having done nothing.
  std::expected<const uint8_t*, ChainFault> check_in_window(uint32_t offset, uint32_t size,
                                                            RegionSet* into,
                                                            std::span<const Taken> taken);

 private:
  // Bytes of the chain being read that are not checked yet: blocks that follow one another from
  // `at`, and from `rest` (when below `end`) the bytes read on past the last block.
  struct Run {
    uint64_t at = 0;
    uint64_t end = 0;
    uint64_t rest = UINT64_MAX;
  };
  // Checks `run`, then adds what passed to `into` and, unless the chain ends with it, to its own.
  std::expected<void, ChainFault> settle(const Run& run, RegionSet* into,
                                         std::span<const Taken> taken, bool last);
  // read_part() into `out`, or with none, a check().
  std::expected<void, ChainFault> walk(ChainPosition& pos, uint8_t* out, uint32_t size,
                                       RegionSet* into, std::span<const Taken> taken, bool last);
  // Forgets the bytes of the chain before.
  void start_chain() {
    if (jumped_) own_.clear();
    jumped_ = false;
  }
  // Whether the window holds the chain of `size` bytes at `offset` with each block linking to the
  // next (the walk's one run).
  bool consecutive_in_window(uint32_t offset, uint32_t size) const;
  // Fills buf[0, size) from `offset`; with no `buf`, reads only what the window does not hold.
  std::expected<void, ChainFault> read_at(uint8_t* buf, size_t size, uint64_t offset);

  const ByteSource& source_;
  uint64_t file_length_;
  uint32_t block_size_;
  size_t window_;
  std::vector<uint8_t> ahead_;
  std::vector<uint8_t> unheld_;  // a check's bytes read past the window, never looked at
  uint64_t ahead_at_ = 0;
  uint64_t ahead_size_ = 0;
  uint64_t furthest_ = 0;  // the end of the furthest bytes read ahead
  bool streamed_ = false;  // whether the bytes read ahead are a whole window
  RegionSet own_;          // the bytes of the chain being read, in the runs it has left
  bool jumped_ = false;    // whether own_ holds any
};

// A directory fault, at the node of `node`.
struct NodeFault {
  enum class Kind {
    TooDeep,     // nested deeper than DatDatabase::kMaxDepth
    Again,       // reached a second time (a cycle or a shared subtree)
    Chain,       // its block chain: `chain` says how
    Decode,      // its bytes do not decode: `error`
    OutOfOrder,  // entry `id` does not come after `other`, the entry before it in the node
    BelowRange,  // entry `id` does not come after `other`, its parent's entry before it
    AboveRange,  // entry `id` does not come before `other`, its parent's entry after it
  };
  Kind kind;
  uint32_t node = 0;
  ChainFault chain = {ChainFault::Kind::Io};
  std::optional<DatError> error = {};
  uint32_t id = 0;
  uint32_t other = 0;
};

// Walks the directory depth first. A node's entries are decoded before its children are read, so
// faults surface in pre-order; the entries are handed on in key order (children and entries
// interleaved), which for a sound B-tree is ascending id order.
//
// Without `tolerate`, the first fault ends the walk. With it, each fault is handed to it and the
// walk goes on: a node that cannot be read is skipped with its children, and the order of the
// entries is checked (ascending within each node, each child's ids between its neighbouring
// entries), which the strict reader leaves to sorting.
//
// With `keep`, only the entries of that type (by the file's classification) are handed on; every
// node is still read and checked, and each entry keeps its place in the walk.
class DirectoryWalker {
 public:
  using Tolerate = std::function<void(const NodeFault&)>;

  DirectoryWalker(const DatDatabase& db, DatEntryTable& out, std::vector<uint32_t>& walk_order,
                  Tolerate tolerate = {}, std::span<const Taken> taken = {},
                  std::optional<DatFileType> keep = std::nullopt)
      : db_(db),
        out_(out),
        walk_order_(walk_order),
        reader_(db.source(), db.header().block_size),
        tolerate_(std::move(tolerate)),
        keep_(keep),
        kind_(dataset_kind(db.header())) {
    node_taken_.push_back({&directory_, "another directory node"});
    node_taken_.insert(node_taken_.end(), taken.begin(), taken.end());
  }
  DirectoryWalker(const DirectoryWalker&) = delete;
  DirectoryWalker& operator=(const DirectoryWalker&) = delete;

  // Whether the entries came out in ascending id order, each once.
  bool ascending() const { return ascending_; }
  // The bytes of every node read.
  const RegionSet& directory() const { return directory_; }

  std::expected<void, NodeFault> walk(uint32_t root) { return node(root, 0, {}, {}); }

 private:
  std::expected<void, NodeFault> node(uint32_t offset, int depth, std::optional<uint32_t> after,
                                      std::optional<uint32_t> before);
  std::expected<void, NodeFault> fault(NodeFault f);
  // The first entry of a node out of order, or outside what its parent allows.
  std::optional<NodeFault> order_fault(uint32_t offset, const DatDirectoryNode& n,
                                       std::optional<uint32_t> after,
                                       std::optional<uint32_t> before) const;
  void emit(const DatFileEntry& e, uint32_t walk_position);

  const DatDatabase& db_;
  DatEntryTable& out_;
  std::vector<uint32_t>& walk_order_;  // the pre-order position of each entry in out_
  ChainReader reader_;
  Tolerate tolerate_;
  std::optional<DatFileType> keep_;
  DatasetKind kind_;
  std::vector<Taken> node_taken_;  // bytes a node must not use: other nodes' and the caller's
  absl::flat_hash_set<uint32_t> visited_;
  // The bytes of every node read so far: a block that belongs to two nodes is corruption, and
  // without that check thousands of nodes could be made of one chain's blocks.
  RegionSet directory_;
  // One node is decoded at a time, so one buffer serves the whole walk.
  std::array<uint8_t, DatDirectoryNode::kSize> bytes_{};
  uint32_t next_in_walk_ = 0;
  bool ascending_ = true;
};

// A tolerant directory read: each fault goes to `tolerate`, and no node may use bytes of `taken`.
// The bytes of every node read come back in `directory`.
struct DirectoryHooks {
  DirectoryWalker::Tolerate tolerate;
  std::span<const Taken> taken;
  RegionSet directory;
};

// For a directory whose key order is not ascending (damage, or ids held twice): sorted by id, and
// of an id held more than once the entry met last in pre-order.
void sort_keeping_last(DatEntryTable& entries, const std::vector<uint32_t>& walk_order);

}  // namespace tessary::dat_walk
