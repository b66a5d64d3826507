// The TSY archive's integrity check: the reader's own checks of the metadata, the index and each
// entry, run so that each fault is reported and the check goes on.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "tessary/dat/containers/file_source.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/dat/containers/verify.hpp"

namespace tessary {

// A friend of TsyReader: it opens the header alone and reads the metadata tolerantly.
class TsyIntegrity {
 public:
  TsyIntegrity(TsyReader reader, const IntegrityCheck& check)
      : reader_(std::move(reader)), check_(check) {}

  static DatResult<IntegrityTotals> run(std::unique_ptr<ByteSource> source,
                                        const IntegrityCheck& check) {
    return without_exhaustion([&]() -> DatResult<IntegrityTotals> {
      TsyIntegrity v(TRY(TsyReader::open_header(std::move(source))), check);
      v.metadata();
      v.index();
      return v.totals_;
    });
  }

 private:
  // An entry's namespace and id, as its problems name it.
  struct Named {
    std::string label;
    uint32_t id = 0;
  };

  void report(std::string ns, std::optional<uint32_t> id, std::string where, std::string what) {
    ++totals_.problems;
    check_.problem(IntegrityProblem{std::move(ns), id, std::move(where), std::move(what)});
  }
  void report(const Named& e, std::string what) { report(e.label, e.id, {}, std::move(what)); }

  // Bad metadata is reported once; the index is then checked without its spans.
  void metadata() {
    if (auto spans = reader_.read_namespace_spans(); !spans) {
      std::string text;
      for (const std::string& part : spans.error().chain())
        text += (text.empty() ? "" : ": ") + part;
      report({}, {}, "namespace metadata", std::move(text));
      spans_ok_ = false;
    }
  }

  void index() {
    const uint32_t total = reader_.header().entry_count;
    totals_.resources = total;
    if (check_.progress) check_.progress(0, total);
    for (TsyIndexWalker walker(reader_); !walker.done();) {
      const uint32_t first = walker.position();
      auto chunk = walker.next_chunk();
      if (!chunk) {
        report({}, {}, fmt::format("index entry {}", first),
               fmt::format("cannot be read: {}", chunk.error().message()));
        continue;
      }
      for (uint32_t i = 0; i < chunk->size(); ++i) {
        entry((*chunk)[i], first + i);
        if (check_.progress) check_.progress(first + i + 1, total);
      }
    }
  }

  void entry(const TsyEntry& e, uint32_t position) {
    auto ns = e.namespace_id();
    if (!ns) {
      report({}, {}, fmt::format("index entry {}", position), ns.error().message());
      previous_.reset();
      return;
    }
    const Named named{std::string(ns->as_str()), e.file_id};
    order(e, named);
    span(e, named, position);
    if (const uint8_t unknown = e.flags & ~(TsyEntry::kCompressed | TsyEntry::kPruned))
      report(named, fmt::format("flag bits {:02X} are not defined", unknown));
    data(e, named);
  }

  // Sorted and unique by (namespace bytes, id).
  void order(const TsyEntry& e, const Named& named) {
    const auto key = std::pair(e.ns, e.file_id);
    if (previous_ && key == *previous_)
      report(named, "is in the index more than once");
    else if (previous_ && key < *previous_)
      report(named, fmt::format("is out of order in the index, after {}:{:08X}", previous_label_,
                                previous_->second));
    previous_ = key;
    previous_label_ = named.label;
  }

  // The metadata's span holding this position must be this entry's namespace; one report a span.
  void span(const TsyEntry& e, const Named& named, uint32_t position) {
    if (!spans_ok_) return;
    const auto& spans = reader_.spans();
    while (span_ < spans.size() && position >= spans[span_].start_index + spans[span_].entry_count)
      ++span_;
    if (span_ >= spans.size() || spans[span_].ns.bytes() == e.ns || span_reported_ == span_ + 1)
      return;
    span_reported_ = span_ + 1;
    report({}, {}, "namespace metadata",
           fmt::format("index entry {} ({}:{:08X}) lies in the span of {}", position, named.label,
                       named.id, spans[span_].ns.as_str()));
  }

  // Where the stored bytes lie, that no other entry uses them, and what they decode to.
  void data(const TsyEntry& e, const Named& named) {
    using Fault = TsyReader::RangeFault;
    switch (reader_.range_fault(e)) {
      case Fault::None:
        break;
      case Fault::Overflow:
      case Fault::PastEnd:
        return report(named, fmt::format("stored bytes at offset {} + {} run past the end of the "
                                         "file ({} bytes)",
                                         e.offset, e.comp_size, reader_.file_length()));
      case Fault::OutsideData:
        return report(named, fmt::format("stored bytes at offset {} + {} lie outside the data "
                                         "area ({} to {})",
                                         e.offset, e.comp_size, TsyHeader::kSize,
                                         reader_.metadata_offset()));
      case Fault::StoredSize:
        return report(named, fmt::format("is not compressed, but its stored size {} is not its "
                                         "size {}",
                                         e.comp_size, e.size));
    }
    if (auto shared = stored_.add(e.offset, e.comp_size))
      return report(named, fmt::format("stored bytes at offset {} are also used by another entry",
                                       *shared));
    bytes_.resize(e.comp_size);
    if (auto read = reader_.source().read_exact_at(bytes_, e.offset); !read)
      return report(named, fmt::format("cannot be read: {}", read.error().message));
    if (!e.compressed()) return;
    const auto decoded = reader_.decompress_zstd(bytes_, e.size);
    if (!decoded)
      report(named, fmt::format("compressed data is not a frame that decodes within its size of "
                                "{} bytes",
                                e.size));
    else if (decoded->size() != e.size)
      report(named, fmt::format("compressed data decodes to {} bytes, not its size of {}",
                                decoded->size(), e.size));
  }

  TsyReader reader_;
  const IntegrityCheck& check_;
  IntegrityTotals totals_;
  bool spans_ok_ = true;
  size_t span_ = 0;            // the span holding the entry being checked
  size_t span_reported_ = 0;   // one past the last span reported
  std::optional<std::pair<ResourceNamespace::Bytes, uint32_t>> previous_;
  std::string previous_label_;
  RegionSet stored_;           // every entry's stored bytes so far
  std::vector<uint8_t> bytes_;  // the entry being checked
};

DatResult<IntegrityTotals> verify_tsy(std::unique_ptr<ByteSource> source,
                                      const IntegrityCheck& check) {
  return TsyIntegrity::run(std::move(source), check);
}

DatResult<IntegrityTotals> verify_tsy(const std::filesystem::path& path,
                                      const IntegrityCheck& check) {
  return verify_tsy(TRY(open_file_source(path)), check);
}

}  // namespace tessary
