#include "tessary/dat/containers/dat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "dat_walk.hpp"
#include "tessary/common/region_set.hpp"
#include "tessary/dat/containers/file_source.hpp"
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

DatResult<std::unique_ptr<ByteSource>> open_file_source(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(DatError::path_error(path, std::move(file).error()));
  return TRY(ByteSource::from_file(std::move(*file), path));
}

DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path) {
  return open(TRY(open_file_source(path)), std::nullopt);
}

DatResult<DatDatabase> DatDatabase::open(std::unique_ptr<ByteSource> source) {
  return open(std::move(source), std::nullopt);
}

DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path, DatFileType keep) {
  return open(TRY(open_file_source(path)), keep);
}

DatResult<DatDatabase> DatDatabase::open(std::unique_ptr<ByteSource> source,
                                         std::optional<DatFileType> keep) {
  return without_exhaustion([&]() -> DatResult<DatDatabase> {
    DatDatabase db = TRY(open_header(std::move(source)));
    TRY(db.read_directory(nullptr, keep));
    return db;
  });
}

DatResult<DatDatabase> DatDatabase::open_header(std::unique_ptr<ByteSource> source) {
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
    return db;
  });
}

namespace {

// Whose chain is followed, as its errors name it: "06000001", "directory node 0001F000".
struct ChainOwner {
  const char* kind;  // "" for a resource by id; otherwise what the number is
  uint32_t id;
};

// The strict reader's words for a chain fault.
DatError chain_error(const dat_walk::ChainFault& f, ChainOwner owner) {
  using Kind = dat_walk::ChainFault::Kind;
  switch (f.kind) {
    case Kind::Loop:
      return DatError::corruption(fmt::format("block chain of {}{:08X} loops at offset {:08X}",
                                              owner.kind, owner.id, f.at));
    case Kind::Shared:
      return DatError::corruption(
          fmt::format("stored bytes of {}{:08X} at offset {:08X} were already read for another {}",
                      owner.kind, owner.id, f.at, *owner.kind ? "node" : "resource"));
    case Kind::Outside:
      return IoError::unexpected_eof();
    case Kind::Io:
      break;
  }
  return f.io;
}

// The strict reader's words for a directory fault; the order faults are never raised here.
DatError node_error(const dat_walk::NodeFault& f) {
  using Kind = dat_walk::NodeFault::Kind;
  switch (f.kind) {
    case Kind::TooDeep:
      return DatError::corruption(
          fmt::format("DAT directory is nested deeper than {} levels", DatDatabase::kMaxDepth));
    case Kind::Again:
      return DatError::corruption(
          fmt::format("DAT directory node {:08X} is referenced more than once", f.node));
    case Kind::Chain:
      return chain_error(f.chain, {"directory node ", f.node});
    default:
      break;
  }
  return *f.error;
}

}  // namespace

DatResult<std::vector<uint8_t>> DatDatabase::read_chain(std::optional<uint32_t> id, uint32_t offset,
                                                        uint32_t size,
                                                        RegionSet* read_before) const {
  // One read per window for a chain whose blocks follow one another, as most do, instead of one
  // per block: this saves half of `diff` of the bench portal DAT against itself (2.0 s to 1.0 s of
  // CPU).
  dat_walk::ChainReader reader(*source_, header_.block_size, kChainWindow);
  std::vector<uint8_t> out;
  TRY(read_chain(reader, id, offset, size, out, read_before));
  return out;
}

DatResult<std::span<uint8_t>> DatDatabase::read_chain(dat_walk::ChainReader& reader,
                                                      std::optional<uint32_t> id, uint32_t offset,
                                                      uint32_t size, std::vector<uint8_t>& out,
                                                      RegionSet* read_before) const {
  if (size == 0) return std::span<uint8_t>();
  // Refused before allocating: no chain holds more bytes than the file.
  if (size > source_->size()) return std::unexpected(IoError::unexpected_eof());
  // Only grown: what it held is overwritten, never cleared first.
  if (out.size() < size) out.resize(size);
  const std::span<uint8_t> chain(out.data(), size);
  const ChainOwner owner = id ? ChainOwner{"", *id} : ChainOwner{"resource at ", offset};
  const dat_walk::Taken others{read_before, "another resource"};
  // The bytes read are kept even when the chain fails part way: a second chain through the same
  // bytes must not cost that read again.
  auto read = reader.read(offset, chain, read_before,
                          read_before ? std::span(&others, 1) : std::span<const dat_walk::Taken>());
  if (!read) return std::unexpected(chain_error(read.error(), owner));
  return chain;
}

DatResult<std::vector<uint8_t>> DatDatabase::read_file_data(uint32_t offset, uint32_t size) const {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    return read_chain(std::nullopt, offset, size, nullptr);
  });
}

DatResult<void> DatDatabase::read_directory(dat_walk::DirectoryHooks* hooks,
                                            std::optional<DatFileType> keep) {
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
  dat_walk::DirectoryWalker walker(*this, entries_, walk_order,
                                   hooks ? hooks->tolerate : dat_walk::DirectoryWalker::Tolerate(),
                                   hooks ? hooks->taken : std::span<const dat_walk::Taken>(),
                                   keep);
  if (auto walked = walker.walk(header_.root_offset); !walked)
    return std::unexpected(node_error(walked.error()));
  if (hooks) hooks->directory = walker.directory();
  if (!walker.ascending()) dat_walk::sort_keeping_last(entries_, walk_order);
  return {};
}

const DatFileEntry* DatDatabase::find(uint32_t id) const {
  auto it = std::ranges::lower_bound(entries_, id, {}, &DatFileEntry::id);
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

DatResult<std::vector<uint8_t>> DatDatabase::get_stored(uint32_t id, RegionSet* read_before) const {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    const DatFileEntry* entry = find(id);
    if (!entry) return std::unexpected(DatError::not_found(id));
    return read_chain(id, entry->offset, entry->size, read_before);
  });
}

DatResult<std::vector<uint8_t>> DatDatabase::read_entry(const DatFileEntry& entry,
                                                        RegionSet* read_before) const {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    return expand(entry, TRY(read_chain(entry.id, entry.offset, entry.size, read_before)));
  });
}

namespace {

// A raw resource's chain, read a whole number of blocks' payload at a time, so each piece starts
// at a block.
class ChainPieces final : public ResourcePieces {
 public:
  ChainPieces(const ByteSource& source, uint32_t block_size, const DatFileEntry& entry)
      : reader_(source, block_size, DatDatabase::kChainWindow),
        entry_(entry),
        at_{entry.offset},
        piece_(std::min<uint64_t>(
            std::max<uint64_t>(1, kPieceSize / (block_size - 4)) * (block_size - 4), entry.size)) {}

  uint64_t size() const override { return entry_.size; }
  DatResult<std::span<const uint8_t>> next() override {
    const size_t n = std::min<uint64_t>(piece_.size(), entry_.size - given_);
    if (n == 0) return std::span<const uint8_t>();
    const std::span<uint8_t> piece(piece_.data(), n);
    if (auto read = reader_.read_part(at_, piece, nullptr, {}, given_ + n == entry_.size); !read)
      return std::unexpected(chain_error(read.error(), {"", entry_.id}));
    given_ += n;
    return piece;
  }

 private:
  dat_walk::ChainReader reader_;
  DatFileEntry entry_;
  dat_walk::ChainPosition at_;
  std::vector<uint8_t> piece_;
  uint64_t given_ = 0;
};

}  // namespace

DatResult<std::unique_ptr<ResourcePieces>> DatDatabase::read_pieces(
    const DatFileEntry& entry) const {
  return without_exhaustion([&]() -> DatResult<std::unique_ptr<ResourcePieces>> {
    if (entry.compressed()) return ResourcePieces::of(TRY(read_entry(entry)));
    // Refused before the first piece: no chain holds more bytes than the file.
    if (entry.size > source_->size()) return std::unexpected(IoError::unexpected_eof());
    return std::make_unique<ChainPieces>(*source_, header_.block_size, entry);
  });
}

DatResult<std::vector<uint8_t>> DatDatabase::get_file(uint32_t id, RegionSet* read_before) const {
  const DatFileEntry* entry = find(id);
  if (!entry) return std::unexpected(DatError::not_found(id));
  return read_entry(*entry, read_before);
}

std::vector<uint8_t> DatDatabase::expand(const DatFileEntry& entry, std::vector<uint8_t> stored) {
  if (!entry.compressed()) return stored;
  return decompress_lrs(stored);
}

// Against a chain reader, a window and a buffer made (and cleared) for each resource, one reader
// per side saves 73% of the instructions of `diff` of the bench portal DAT against its changed copy
// (2.99 G to 0.79 G, callgrind) and 10% of its CPU time (0.50 s to 0.45 s, medians of 11
// alternating runs pinned to one core).
DatStoredReader::DatStoredReader(const DatDatabase& db)
    : db_(db),
      chain_(std::make_unique<dat_walk::ChainReader>(db.source(), db.header().block_size,
                                                     DatDatabase::kChainWindow)) {}

DatStoredReader::~DatStoredReader() = default;

DatResult<std::span<const uint8_t>> DatStoredReader::stored(const DatFileEntry& entry,
                                                            RegionSet* read_before) {
  return without_exhaustion([&]() -> DatResult<std::span<const uint8_t>> {
    return std::span<const uint8_t>(
        TRY(db_.read_chain(*chain_, entry.id, entry.offset, entry.size, bytes_, read_before)));
  });
}

DatResult<StoredView> DatStoredReader::view(const DatFileEntry& entry, RegionSet* read_before) {
  return without_exhaustion([&]() -> DatResult<StoredView> {
    // Empty chains and chains larger than the file fail or pass as stored() has them.
    if (entry.size != 0 && entry.size <= db_.source().size()) {
      const dat_walk::Taken others{read_before, "another resource"};
      auto in_window = chain_->check_in_window(
          entry.offset, entry.size, read_before,
          read_before ? std::span(&others, 1) : std::span<const dat_walk::Taken>());
      if (!in_window) return std::unexpected(chain_error(in_window.error(), {"", entry.id}));
      const uint32_t block_size = db_.header().block_size;
      if (*in_window) return StoredView{*in_window, entry.size, block_size - 4, block_size};
    }
    const std::span<const uint8_t> bytes = TRY(stored(entry, read_before));
    const auto size = static_cast<uint32_t>(bytes.size());
    return StoredView{bytes.data(), size, size, size};
  });
}

std::vector<uint8_t> StoredView::bytes() const {
  std::vector<uint8_t> out(size);
  for (uint32_t done = 0; done < size; done += piece)
    std::copy_n(first + done / piece * stride, std::min(piece, size - done), out.data() + done);
  return out;
}

bool same_bytes(const StoredView& a, const StoredView& b) {
  if (a.size != b.size) return false;
  // Each side's place, and the bytes left in its piece.
  const uint8_t* pa = a.first;
  const uint8_t* pb = b.first;
  uint32_t left_a = std::min(a.piece, a.size);
  uint32_t left_b = std::min(b.piece, b.size);
  for (uint32_t done = 0; done < a.size;) {
    const uint32_t n = std::min(left_a, left_b);
    if (std::memcmp(pa, pb, n) != 0) return false;
    done += n;
    pa += n;
    pb += n;
    left_a -= n;
    left_b -= n;
    if (done == a.size) break;
    if (left_a == 0) {
      pa += a.stride - a.piece;
      left_a = std::min(a.piece, a.size - done);
    }
    if (left_b == 0) {
      pb += b.stride - b.piece;
      left_b = std::min(b.piece, b.size - done);
    }
  }
  return true;
}

DatResult<std::vector<uint8_t>> DatStoredReader::resource(const DatFileEntry& entry,
                                                          RegionSet* read_before) {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    const std::span<const uint8_t> bytes = TRY(stored(entry, read_before));
    return DatDatabase::expand(entry, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  });
}

}  // namespace tessary
