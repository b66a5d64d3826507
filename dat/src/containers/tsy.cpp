#include "tessary/dat/containers/tsy.hpp"

#include <zstd.h>
#include <zstd_errors.h>
#include <algorithm>
#include <bit>
#include <cstring>

#include "tessary/common/pending_file.hpp"
#include "tessary/dat/containers/file_source.hpp"
#include "tessary/dat/log.hpp"

namespace tessary {

namespace {

DatError corruption(std::string text) {
  return DatError::corruption(std::move(text));
}

// A zstd block has a 3-byte header and yields at most 128 KiB, so a frame of n bytes can never
// produce more than this, whatever its header claims.
uint64_t zstd_output_bound(size_t frame_size) {
  return (uint64_t{frame_size} / 3 + 1) * ZSTD_BLOCKSIZE_MAX;
}

// Output that may be set aside at once for a frame. A frame (or the entry's size) promising more
// is first decoded without keeping its output, to learn what it really produces, and then into
// exactly that much: a lying size must not make a small file take gigabytes, and memory stays
// at the output, not at a buffer grown past it.
uint64_t zstd_trusted_output(size_t frame_size) {
  return std::max<uint64_t>(uint64_t{1} << 20, uint64_t{frame_size} * 32);
}

}  // namespace

void TsyReader::DctxDeleter::operator()(ZSTD_DCtx* ctx) const {
  ZSTD_freeDCtx(ctx);
}

DatResult<TsyReader> TsyReader::open(const std::filesystem::path& path) {
  return open(TRY(open_file_source(path)));
}

DatResult<TsyReader> TsyReader::open(std::unique_ptr<ByteSource> source) {
  return without_exhaustion([&]() -> DatResult<TsyReader> {
    TsyReader r = TRY(open_header(std::move(source)));
    TRY(r.read_namespace_spans());
    return r;
  });
}

DatResult<TsyReader> TsyReader::open_header(std::unique_ptr<ByteSource> source) {
  return without_exhaustion([&]() -> DatResult<TsyReader> {
    TsyReader r;
    r.source_ = std::move(source);
    std::array<uint8_t, TsyHeader::kSize> raw;
    TRY(r.source_->read_exact_at(raw, 0));
    Cursor c(raw);
    const TsyHeader h = TRY(decode_record<TsyHeader>(c));
    if (h.magic != kTsyMagic) return std::unexpected(DatError::invalid_magic("TSY"));
    if (h.version != kTsyVersion) return std::unexpected(DatError::unsupported_version(h.version));
    const uint64_t file_length = r.source_->size();

    if (h.entry_count > kTsyMaxEntries)
      return std::unexpected(corruption("TSY index size overflow"));
    const uint64_t index_size = uint64_t{h.entry_count} * TsyEntry::kSize;
    if (h.index_offset > UINT64_MAX - index_size)
      return std::unexpected(corruption("TSY index range overflow"));
    const uint64_t index_end = h.index_offset + index_size;
    if (index_end > file_length)
      return std::unexpected(corruption(
          fmt::format("TSY index extends beyond file size ({} > {})", index_end, file_length)));
    if (h.index_offset < h.metadata_size)
      return std::unexpected(corruption("TSY metadata offset underflow"));
    const uint64_t metadata_offset = h.index_offset - h.metadata_size;
    if (metadata_offset < TsyHeader::kSize)
      return std::unexpected(
          corruption(fmt::format("TSY metadata offset {} is within header area", metadata_offset)));
    if (h.entry_count > 0 && h.metadata_size == 0)
      return std::unexpected(
          corruption("TSY v2 archives with entries must include namespace metadata"));
    r.header_ = h;
    return r;
  });
}

DatResult<void> TsyReader::read_namespace_spans() {
  const uint32_t size = header_.metadata_size;
  if (size == 0) return {};
  // Within the file: the metadata ends at the index, which was checked against the file length.
  std::vector<uint8_t> block(size);
  TRY(source_->read_exact_at(block, metadata_offset()));
  Cursor c(block);
  const uint32_t count = c.u32();
  TRY(c.result());
  const uint64_t required = 4 + uint64_t{count} * TsyNamespaceIndexEntry::kSize;
  if (size != required)
    return std::unexpected(corruption(
        fmt::format("TSY metadata size mismatch: header says {}, metadata contents require {}",
                    size, required)));

  std::vector<TsyNamespaceSpan> spans;
  spans.reserve(count);
  uint32_t expected = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto rec = TRY(decode_record<TsyNamespaceIndexEntry>(c));
    const ResourceNamespace ns = TRY(ResourceNamespace::from_bytes(rec.ns));
    if (!spans.empty() && !(spans.back().ns < ns))
      return std::unexpected(corruption("TSY namespace metadata is not strictly sorted"));
    if (rec.start_index != expected)
      return std::unexpected(
          corruption(fmt::format("TSY namespace metadata is not contiguous: expected start {}, "
                                 "found {}",
                                 expected, rec.start_index)));
    if (rec.entry_count > UINT32_MAX - rec.start_index)
      return std::unexpected(corruption("TSY namespace span overflow"));
    const uint32_t end = rec.start_index + rec.entry_count;
    if (end > header_.entry_count)
      return std::unexpected(corruption(fmt::format(
          "TSY namespace span exceeds total entry count ({} > {})", end, header_.entry_count)));
    spans.push_back({ns, rec.start_index, rec.entry_count});
    expected = end;
  }
  if (expected != header_.entry_count)
    return std::unexpected(
        corruption(fmt::format("TSY namespace metadata covered {} entries but header declares {}",
                               expected, header_.entry_count)));
  spans_ = std::move(spans);
  return {};
}

DatResult<TsyEntry> TsyReader::find_entry(uint32_t file_id) const {
  if (spans_.size() == 1) return find_entry_with_namespace_id(spans_.front().ns, file_id);
  if (spans_.empty()) return std::unexpected(DatError::not_found(file_id));
  return std::unexpected(DatError::other(
      "TSY v2 archive contains multiple namespaces; explicit namespace lookup is required"));
}

DatResult<TsyEntry> TsyReader::find_entry_with_namespace_id(const ResourceNamespace& ns,
                                                            uint32_t file_id) const {
  auto span = std::lower_bound(
      spans_.begin(), spans_.end(), ns,
      [](const TsyNamespaceSpan& s, const ResourceNamespace& n) { return s.ns < n; });
  if (span == spans_.end() || span->ns != ns || span->entry_count == 0)
    return std::unexpected(DatError::not_found(file_id));
  // The index is sorted by file id within a span; the entry's own namespace field is not
  // compared, the span alone decides membership.
  uint32_t lo = span->start_index;
  uint32_t hi = span->start_index + span->entry_count - 1;
  while (lo <= hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const TsyEntry entry = TRY(read_entry_at(mid));
    if (entry.file_id == file_id) return entry;
    if (entry.file_id < file_id) {
      lo = mid + 1;
    } else {
      if (mid == span->start_index) break;
      hi = mid - 1;
    }
  }
  return std::unexpected(DatError::not_found(file_id));
}

DatResult<TsyEntry> TsyReader::read_entry_at(uint32_t index) const {
  std::array<uint8_t, TsyEntry::kSize> raw;
  TRY(source_->read_exact_at(raw, header_.index_offset + uint64_t{index} * TsyEntry::kSize));
  Cursor c(raw);
  return TRY(decode_record<TsyEntry>(c));
}

TsyReader::RangeFault TsyReader::range_fault(const TsyEntry& entry) const {
  if (entry.offset > UINT64_MAX - entry.comp_size) return RangeFault::Overflow;
  const uint64_t end = entry.offset + entry.comp_size;
  if (end > file_length()) return RangeFault::PastEnd;
  // Stored bytes lie between the header and the metadata. An empty entry may sit right at the
  // metadata's start, where the writer leaves the next offset.
  const uint64_t index_end = header_.index_offset + uint64_t{header_.entry_count} * TsyEntry::kSize;
  if (entry.offset < TsyHeader::kSize || (entry.offset < index_end && end > metadata_offset()))
    return RangeFault::OutsideData;
  if (!entry.compressed() && entry.comp_size != entry.size) return RangeFault::StoredSize;
  return RangeFault::None;
}

DatResult<void> TsyReader::check_entry_range(const TsyEntry& entry) const {
  switch (range_fault(entry)) {
    case RangeFault::None:
      return {};
    case RangeFault::Overflow:
      return std::unexpected(
          corruption(fmt::format("Entry offset overflow for 0x{:08X}: offset {} + "
                                 "comp_size {}",
                                 entry.file_id, entry.offset, entry.comp_size)));
    case RangeFault::PastEnd:
      return std::unexpected(corruption(fmt::format(
          "Entry range out of bounds for 0x{:08X}: offset {} + comp_size {} > file_len {}",
          entry.file_id, entry.offset, entry.comp_size, file_length())));
    case RangeFault::OutsideData:
      return std::unexpected(corruption(fmt::format(
          "Entry range overlaps the archive header, metadata or index for 0x{:08X}: offset {} + "
          "comp_size {}",
          entry.file_id, entry.offset, entry.comp_size)));
    case RangeFault::StoredSize:
      break;
  }
  return std::unexpected(
      corruption(fmt::format("Stored size mismatch for 0x{:08X}: expected {}, got {}",
                             entry.file_id, entry.size, entry.comp_size)));
}

DatResult<std::vector<uint8_t>> TsyReader::read_entry_data(const TsyEntry& entry,
                                                           RegionSet* read_before) const {
  return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
    TRY(check_entry_range(entry));
    // Taken before reading, so that entries sharing bytes that fail to read or decode do not cost
    // that work again either.
    if (read_before)
      if (auto shared = read_before->add(entry.offset, entry.comp_size))
        return std::unexpected(corruption(fmt::format(
            "Entry range already read for another entry for 0x{:08X}: offset {} + comp_size {} "
            "reaches offset {}",
            entry.file_id, entry.offset, entry.comp_size, *shared)));
    std::vector<uint8_t> stored(entry.comp_size);
    TRY(source_->read_exact_at(stored, entry.offset));
    if (!entry.compressed()) return stored;
    auto data = decompress_zstd(stored, entry.size);
    if (!data) return std::unexpected(DatError::decompression_failed(entry.file_id));
    if (data->size() != entry.size)
      return std::unexpected(
          corruption(fmt::format("Decompressed size mismatch for 0x{:08X}: expected {}, got {}",
                                 entry.file_id, entry.size, data->size())));
    return std::move(*data);
  });
}

namespace {

// An entry stored raw, read as the pieces are asked for.
class StoredPieces final : public ResourcePieces {
 public:
  StoredPieces(const ByteSource& source, const TsyEntry& entry)
      : source_(source), entry_(entry), piece_(std::min<size_t>(kPieceSize, entry.size)) {}
  uint64_t size() const override { return entry_.size; }
  DatResult<std::span<const uint8_t>> next() override {
    const size_t n = std::min<uint64_t>(piece_.size(), entry_.size - given_);
    const std::span<uint8_t> piece(piece_.data(), n);
    TRY(source_.read_exact_at(piece, entry_.offset + given_));
    given_ += n;
    return piece;
  }

 private:
  const ByteSource& source_;
  TsyEntry entry_;
  std::vector<uint8_t> piece_;
  uint64_t given_ = 0;
};

// A zstd frame, read and decompressed as the pieces are asked for. A frame asking for a window
// larger than the entry's whole size (which encoders writing a stream of unknown length do) is
// decoded whole instead, as the whole read decodes it, into no more than it really produces.
class ZstdPieces final : public ResourcePieces {
 public:
  ZstdPieces(const TsyReader& reader, const ByteSource& source, const TsyEntry& entry,
             ZSTD_DCtx* dctx)
      : reader_(reader),
        source_(source),
        entry_(entry),
        dctx_(dctx),
        in_(std::min<size_t>(kPieceSize, entry.comp_size)),
        piece_(kPieceSize) {}
  ~ZstdPieces() override { ZSTD_freeDCtx(dctx_); }
  uint64_t size() const override { return entry_.size; }

  DatResult<std::span<const uint8_t>> next() override {
    if (whole_) return whole_->next();
    size_t produced = 0;
    while (produced < piece_.size() && !frame_done_) {
      if (in_buffer_.pos == in_buffer_.size && read_ < entry_.comp_size) {
        const size_t n = std::min<uint64_t>(in_.size(), entry_.comp_size - read_);
        TRY(source_.read_exact_at(std::span(in_.data(), n), entry_.offset + read_));
        in_buffer_ = {in_.data(), n, 0};
        read_ += n;
      }
      ZSTD_outBuffer out{piece_.data() + produced, piece_.size() - produced, 0};
      const size_t left = ZSTD_decompressStream(dctx_, &out, &in_buffer_);
      if (ZSTD_getErrorCode(left) == ZSTD_error_frameParameter_windowTooLarge && given_ == 0) {
        whole_ = ResourcePieces::of(TRY(reader_.read_entry_data(entry_)));
        return whole_->next();
      }
      if (ZSTD_isError(left))
        return std::unexpected(DatError::decompression_failed(entry_.file_id));
      produced += out.pos;
      const bool input_done = in_buffer_.pos == in_buffer_.size && read_ == entry_.comp_size;
      if (left == 0) {
        // One frame is the whole entry, as the whole read takes it: bytes after it are damage.
        if (!input_done) return std::unexpected(DatError::decompression_failed(entry_.file_id));
        frame_done_ = true;
      }
      // With all input given, a call that hands on nothing means the decoder holds nothing more.
      if (out.pos == 0 && input_done) break;
    }
    given_ += produced;
    // More than the entry claims is what the whole read refuses as a frame needing more room.
    if (given_ > entry_.size)
      return std::unexpected(DatError::decompression_failed(entry_.file_id));
    if (produced == 0) {
      if (!frame_done_) return std::unexpected(DatError::decompression_failed(entry_.file_id));
      if (given_ != entry_.size)
        return std::unexpected(DatError::corruption(
            fmt::format("Decompressed size mismatch for 0x{:08X}: expected {}, got {}",
                        entry_.file_id, entry_.size, given_)));
    }
    return std::span<const uint8_t>(piece_.data(), produced);
  }

 private:
  const TsyReader& reader_;
  const ByteSource& source_;
  TsyEntry entry_;
  ZSTD_DCtx* dctx_;
  std::unique_ptr<ResourcePieces> whole_;  // the frame decoded whole, when it is
  std::vector<uint8_t> in_;
  ZSTD_inBuffer in_buffer_{nullptr, 0, 0};
  uint64_t read_ = 0;  // stored bytes read so far
  std::vector<uint8_t> piece_;
  uint64_t given_ = 0;
  bool frame_done_ = false;
};

}  // namespace

DatResult<std::unique_ptr<ResourcePieces>> TsyReader::read_pieces(const TsyEntry& entry) const {
  return without_exhaustion([&]() -> DatResult<std::unique_ptr<ResourcePieces>> {
    TRY(check_entry_range(entry));
    if (!entry.compressed()) return std::make_unique<StoredPieces>(*source_, entry);
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    if (!dctx) return std::unexpected(DatError::decompression_failed(entry.file_id));
    // No window larger than the whole output is of use, so none is set aside for a frame that
    // claims one (such a frame is decoded whole instead).
    // 10 and 27 are zstd's smallest window log and its decoder's default limit.
    const int window_log =
        std::clamp(static_cast<int>(std::bit_width(uint64_t{entry.size})), 10, 27);
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, window_log);
    return std::make_unique<ZstdPieces>(*this, *source_, entry, dctx);
  });
}

std::optional<std::vector<uint8_t>> TsyReader::decompress_zstd(std::span<const uint8_t> frame,
                                                               uint32_t expected_size) const {
  uint64_t capacity = std::min<uint64_t>(expected_size, zstd_output_bound(frame.size()));
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN) {
    if (declared > expected_size) return std::nullopt;
    capacity = std::min<uint64_t>(capacity, declared);
  }
  if (!dctx_) {
    dctx_.reset(ZSTD_createDCtx());
    if (!dctx_) return std::nullopt;
  }
  if (capacity > zstd_trusted_output(frame.size())) {
    const auto produced = measure_zstd(frame, capacity);
    if (!produced) return std::nullopt;
    capacity = *produced;
  }
  std::vector<uint8_t> out(capacity);
  const size_t n =
      ZSTD_decompressDCtx(dctx_.get(), out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) return std::nullopt;
  out.resize(n);
  return out;
}

std::optional<uint64_t> TsyReader::measure_zstd(std::span<const uint8_t> frame,
                                                uint64_t capacity) const {
  ZSTD_DCtx* dctx = dctx_.get();
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
  std::vector<uint8_t> window(ZSTD_BLOCKSIZE_MAX);
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  uint64_t produced = 0;
  for (;;) {
    ZSTD_outBuffer o{window.data(), window.size(), 0};
    const size_t consumed_before = in.pos;
    const size_t left = ZSTD_decompressStream(dctx, &o, &in);
    if (ZSTD_isError(left)) return std::nullopt;
    produced += o.pos;
    // More than the entry allows.
    if (produced > capacity) return std::nullopt;
    // 0 ends a frame; further input is a further frame, as for one-shot decoding.
    if (left == 0 && in.pos == in.size) return produced;
    // Stuck: the frame is cut short.
    if (in.pos == consumed_before && o.pos == 0) return std::nullopt;
  }
}

TsyIndexWalker::TsyIndexWalker(const TsyReader& reader, uint32_t chunk_entries)
    : reader_(reader), chunk_entries_(std::max<uint32_t>(chunk_entries, 1)) {}

DatResult<std::span<const uint8_t>> TsyIndexWalker::next_records() {
  const uint32_t pos = next_;
  const uint64_t at = reader_.header().index_offset + uint64_t{pos} * TsyEntry::kSize;
  // A chunk that cannot be read is retried entry by entry, so output and errors match
  // per-entry reads exactly.
  if (pos < fallback_end_) {
    ++next_;
    bytes_.resize(TsyEntry::kSize);
    bytes_first_ = pos;
    TRY(reader_.source().read_exact_at(bytes_, at));
    return std::span<const uint8_t>(bytes_);
  }
  if (pos < bytes_first_ || pos - bytes_first_ >= bytes_.size() / TsyEntry::kSize) {
    const uint32_t count = std::min(chunk_entries_, reader_.header().entry_count - pos);
    bytes_.resize(size_t{count} * TsyEntry::kSize);
    bytes_first_ = pos;
    if (!reader_.source().read_exact_at(bytes_, at)) {
      bytes_.clear();
      fallback_end_ = pos + count;
      return next_records();
    }
  }
  const auto count = static_cast<uint32_t>(bytes_.size() / TsyEntry::kSize) - (pos - bytes_first_);
  next_ = pos + count;
  return std::span<const uint8_t>(bytes_).subspan(size_t{pos - bytes_first_} * TsyEntry::kSize,
                                                  size_t{count} * TsyEntry::kSize);
}

DatResult<std::span<const TsyEntry>> TsyIndexWalker::next_chunk() {
  const std::span<const uint8_t> records = TRY(next_records());
  // Decoded in place: a record built elsewhere and copied in stalls on every copy. This saves
  // 12-14% of `list` on the bench's million-entry archive against push_back(read_record(c));
  // tested against read_entry_at (TsyReaderTest.IndexWalkerMatchesPerEntryReads...).
  Cursor c(records);
  entries_.resize(records.size() / TsyEntry::kSize);  // every field is overwritten below
  for (TsyEntry& e : entries_)
    read_record_into(c, e);
  return entries_;
}

DatResult<std::span<const TsyIndexWalker::NamespaceRun>> TsyIndexWalker::next_namespace_runs() {
  constexpr size_t kAt = field_offset<TsyEntry>("namespace");
  constexpr size_t kSize = sizeof(ResourceNamespace::Bytes);
  const std::span<const uint8_t> records = TRY(next_records());
  runs_.clear();
  const uint8_t* run = nullptr;
  for (size_t at = kAt; at < records.size(); at += TsyEntry::kSize) {
    const uint8_t* ns = records.data() + at;
    if (run && std::memcmp(run, ns, kSize) == 0) {
      ++runs_.back().count;
      continue;
    }
    run = ns;
    runs_.push_back({{}, 1});
    std::memcpy(runs_.back().ns.data(), ns, kSize);
  }
  return runs_;
}

namespace {

constexpr const char* kLogTarget = "tessary_dat::archive";
constexpr size_t kWriteBuffer = 8 * 1024;
// Stored bytes of small resources leave in writes of this size; larger ones go out directly. One
// write per resource made writes most of `convert` of the bench's cell_1m.dat (a million
// resources of a few hundred bytes): gathered, the command takes a third less CPU time (3.3 s
// against 2.2 s, three runs each), and tsy-pack of the bench's pack/ the same (three runs each,
// with and without -c).
constexpr size_t kDataBuffer = 1 << 20;

// Record writes report I/O failures as record errors, as the record reader does.
DatError record_write_error(IoError e) {
  return DatError(DecodeError::end_of_data(std::move(e.message)));
}

// Metadata and index leave through an 8 KiB buffer. A record that cannot be written is a record
// error; the final flush is a plain I/O error.
class BufferedRecords {
 public:
  explicit BufferedRecords(File& file) : file_(file) { buf_.reserve(kWriteBuffer); }

  template <size_t N>
  DatResult<void> put(const std::array<uint8_t, N>& record) {
    if (buf_.size() + N > kWriteBuffer) {
      if (auto w = drain(); !w) return std::unexpected(record_write_error(std::move(w).error()));
    }
    buf_.insert(buf_.end(), record.begin(), record.end());
    return {};
  }
  DatResult<void> flush() {
    TRY(drain());
    return {};
  }

 private:
  IoResult<void> drain() {
    auto w = file_.write_all(buf_);
    buf_.clear();
    return w;
  }

  File& file_;
  std::vector<uint8_t> buf_;
};

bool by_namespaced_id(const TsyEntry& a, const TsyEntry& b) {
  return std::tie(a.ns, a.file_id) < std::tie(b.ns, b.file_id);
}

}  // namespace

DatResult<void> check_tsy_capacity(std::string_view label, uint32_t file_id, uint64_t size,
                                   size_t entries_before) {
  if (size > kTsyMaxResourceSize)
    return std::unexpected(DatError::other(
        fmt::format("Resource {}:0x{:08X} is {} bytes; a TSY archive holds at most {} bytes per "
                    "resource",
                    label, file_id, size, kTsyMaxResourceSize)));
  if (entries_before >= kTsyMaxEntries)
    return std::unexpected(DatError::other(
        fmt::format("Resource {}:0x{:08X} does not fit: a TSY archive holds at most {} entries",
                    label, file_id, kTsyMaxEntries)));
  return {};
}

void TsyStreamWriter::CctxDeleter::operator()(ZSTD_CCtx* ctx) const {
  ZSTD_freeCCtx(ctx);
}

DatResult<TsyStreamWriter> TsyStreamWriter::create(File file, bool compress) {
  TsyStreamWriter w(std::move(file), compress);
  // The header is rewritten at the end: a file that cannot seek (a pipe) is refused before
  // anything reaches it.
  TRY(w.file_.position());
  const TsyHeader placeholder;  // magic and version, everything else zero
  if (auto written = w.file_.write_all(encode_record(placeholder)); !written)
    return std::unexpected(record_write_error(std::move(written).error()));
  w.offset_ = TsyHeader::kSize;
  return w;
}

void TsyStreamWriter::reserve(size_t entries) {
  entries_.reserve(entries);
}

DatResult<void> TsyStreamWriter::write_entry(std::string_view label, uint32_t file_id,
                                             uint32_t type_id, std::span<const uint8_t> bytes,
                                             bool pruned) {
  return without_exhaustion([&]() -> DatResult<void> {
    const ResourceNamespace ns = TRY(ResourceNamespace::create(label));
    TRY(check_tsy_capacity(label, file_id, bytes.size(), entries_.size()));
    if (!first_time({ns.bytes(), file_id}))
      return std::unexpected(DatError::duplicate_namespaced_id(std::string(label), file_id));

    uint8_t flags = pruned ? TsyEntry::kPruned : 0;
    const std::span<const uint8_t> stored = maybe_compress(label, file_id, bytes, flags);
    const uint64_t offset = offset_;
    TRY(put_data(stored));

    TsyEntry e;
    e.ns = ns.bytes();
    e.file_id = file_id;
    e.type_id = type_id;
    e.offset = offset;
    e.size = static_cast<uint32_t>(bytes.size());
    e.comp_size = static_cast<uint32_t>(stored.size());
    e.flags = flags;
    entries_.push_back(e);
    return {};
  });
}

bool TsyStreamWriter::first_time(const Key& key) {
  if (in_order_) {
    if (!last_ || *last_ < key) {
      last_ = key;
      return true;
    }
    in_order_ = false;
    seen_.reserve(entries_.capacity());
    seen_.insert(*last_);
    for (const TsyEntry& e : entries_)
      seen_.insert({e.ns, e.file_id});
  }
  return seen_.insert(key).second;
}

DatResult<void> TsyStreamWriter::put_data(std::span<const uint8_t> bytes) {
  if (pending_.size() + bytes.size() > kDataBuffer) TRY(drain_data());
  if (bytes.size() >= kDataBuffer)
    TRY(file_.write_all(bytes));
  else
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  offset_ += bytes.size();
  return {};
}

DatResult<void> TsyStreamWriter::drain_data() {
  auto written = file_.write_all(pending_);
  pending_.clear();
  TRY(std::move(written));
  return {};
}

std::span<const uint8_t> TsyStreamWriter::maybe_compress(std::string_view label, uint32_t file_id,
                                                         std::span<const uint8_t> bytes,
                                                         uint8_t& flags) {
  // No frame is shorter than nothing.
  if (!compress_ || bytes.empty()) return bytes;
  if (!cctx_) {
    cctx_.reset(ZSTD_createCCtx());
    if (!cctx_) {
      log::warn(kLogTarget, "Compression failed for {}:0x{:08X}: {}", label, file_id,
                "cannot allocate a compression context");
      return bytes;
    }
    ZSTD_CCtx_setParameter(cctx_.get(), ZSTD_c_compressionLevel, kTsyCompressionLevel);
  }
  // Room for one byte less than the input: a frame that does not fit is not worth storing.
  frame_ = std::vector<uint8_t>(bytes.size() - 1);
  const size_t n =
      ZSTD_compress2(cctx_.get(), frame_.data(), frame_.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(n)) {
    if (ZSTD_getErrorCode(n) != ZSTD_error_dstSize_tooSmall)
      log::warn(kLogTarget, "Compression failed for {}:0x{:08X}: {}", label, file_id,
                ZSTD_getErrorName(n));
    return bytes;
  }
  flags |= TsyEntry::kCompressed;
  return std::span<const uint8_t>(frame_.data(), n);
}

DatResult<void> TsyStreamWriter::finish(TsyStreamWriter w) {
  if (!w.in_order_) std::sort(w.entries_.begin(), w.entries_.end(), by_namespaced_id);

  TRY(w.drain_data());
  const uint64_t metadata_offset = w.offset_;
  {
    std::vector<TsyNamespaceIndexEntry> spans;
    for (uint32_t i = 0; i < w.entries_.size(); ++i) {
      if (spans.empty() || spans.back().ns != w.entries_[i].ns)
        spans.push_back({w.entries_[i].ns, i, 0});
      ++spans.back().entry_count;
    }
    BufferedRecords out(w.file_);
    std::array<uint8_t, 4> count;
    store_le(count.data(), static_cast<uint32_t>(spans.size()));
    TRY(out.put(count));
    for (const TsyNamespaceIndexEntry& s : spans)
      TRY(out.put(encode_record(s)));
    TRY(out.flush());
  }

  const uint64_t index_offset = TRY(w.file_.position());
  {
    BufferedRecords out(w.file_);
    for (const TsyEntry& e : w.entries_)
      TRY(out.put(encode_record(e)));
    TRY(out.flush());
  }

  TsyHeader header;
  header.entry_count = static_cast<uint32_t>(w.entries_.size());
  header.index_offset = index_offset;
  header.metadata_size = static_cast<uint32_t>(index_offset - metadata_offset);
  TRY(w.file_.seek(0));
  if (auto written = w.file_.write_all(encode_record(header)); !written)
    return std::unexpected(record_write_error(std::move(written).error()));
  TRY(w.file_.close());
  return {};
}

DatResult<void> TsyWriter::insert(std::string_view label, uint32_t file_id, uint32_t type_id,
                                  std::vector<uint8_t> bytes, bool pruned) {
  return without_exhaustion([&]() -> DatResult<void> {
    const ResourceNamespace ns = TRY(ResourceNamespace::create(label));
    TRY(check_tsy_capacity(label, file_id, bytes.size(), entries_.size()));
    auto [it, inserted] = entries_.try_emplace({ns, file_id});
    if (!inserted)
      return std::unexpected(DatError::duplicate_namespaced_id(std::string(label), file_id));
    it->second = {type_id, std::move(bytes), pruned};
    return {};
  });
}

DatResult<TsyFileWriter> TsyFileWriter::create(const std::filesystem::path& path, bool compress) {
  auto pending = TRY(PendingFile::create_beside(path));
  auto stream = TRY(TsyStreamWriter::create(pending.take_file(), compress));
  return TsyFileWriter(std::move(pending), std::move(stream));
}

DatResult<void> TsyFileWriter::finish(TsyFileWriter writer) {
  TRY(TsyStreamWriter::finish(std::move(writer.stream_)));
  TRY(writer.pending_.commit());
  return {};
}

DatResult<void> TsyWriter::write(TsyWriter writer, const std::filesystem::path& path) {
  auto file = TRY(TsyFileWriter::create(path, writer.compress));
  TRY(stream_into(std::move(writer), file.stream()));
  return TsyFileWriter::finish(std::move(file));
}

DatResult<void> TsyWriter::write_to(TsyWriter writer, File file) {
  auto stream = TRY(TsyStreamWriter::create(std::move(file), writer.compress));
  TRY(stream_into(std::move(writer), stream));
  return TsyStreamWriter::finish(std::move(stream));
}

DatResult<void> TsyWriter::stream_into(TsyWriter writer, TsyStreamWriter& stream) {
  // Each resource's bytes are released as soon as they are written, so memory only shrinks.
  std::vector<std::pair<NamespacedId, Stored>> sorted;
  sorted.reserve(writer.entries_.size());
  for (auto& [key, value] : writer.entries_)
    sorted.emplace_back(key, std::move(value));
  writer.entries_ = {};
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, value] : sorted) {
    TRY(stream.write_entry(key.first.as_str(), key.second, value.type_id, value.bytes,
                           value.pruned));
    value.bytes = {};
  }
  return {};
}

}  // namespace tessary
