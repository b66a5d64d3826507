// Archive reader: every structural check with its message, lookups and their probes, entry reads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zstd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "tessary/dat/containers/tsy.hpp"
#include "tessary/testsupport/tsy_builder.hpp"
#include "tsy_files.hpp"

namespace tessary {
namespace {

using testsupport::ns_bytes;
using testsupport::TsyBuilder;

// Compresses at level 3 into a buffer of ZSTD_compressBound size, then shrinks it to the length
// ZSTD_compress reports. Error codes are not checked, so only valid inputs belong here.
std::vector<uint8_t> zstd_frame(std::span<const uint8_t> data) {
  std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// Positioned reads this process made, from the kernel's own count.
uint64_t read_calls() {
  // Linux exposes per-process I/O counters here. The syscr line counts read-type system calls, and
  // 0 is returned if it is absent.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return 0;
}

// Fixture on top of TsyFiles, whose write(...) puts bytes in a file and returns its path for
// TsyReader::open.
class TsyReaderTest : public TsyFiles {
 protected:
  DatResult<TsyReader> open(const TsyBuilder& b) { return TsyReader::open(write(b.build())); }
  // A failed open is reported with its message, but the result is still dereferenced. Use this
  // only where the archive must open.
  TsyReader open_ok(const TsyBuilder& b) {
    auto r = open(b);
    EXPECT_TRUE(r) << r.error().message();
    return std::move(*r);
  }
  // Read calls made by `f`, net of those that reading the counter itself costs.
  uint64_t count_reads(const std::function<void()>& f) {
    const uint64_t a = read_calls();
    // a to b measures one call of read_calls itself. That cost is removed once from the span
    // around f, which also holds one read_calls, so only f's own reads remain.
    const uint64_t b = read_calls();
    f();
    const uint64_t c = read_calls();
    return (c - b) - (b - a);
  }
};

// Builds one namespace index record (label padded to the namespace byte width, start index,
// count). Tests use it to write metadata that disagrees with the entries.
TsyNamespaceIndexEntry rec(std::string_view ns, uint32_t start, uint32_t count) {
  return {ns_bytes(ns), start, count};
}

// Each case breaks one field of an otherwise valid builder, and the message shows which check
// fired first. Moving a check earlier or later in open would change the message of the cases it
// overlaps.
TEST_F(TsyReaderTest, OpeningChecksTheStructureInOrder) {
  const std::string eof = "IO error: failed to fill whole buffer";
  auto with = [](std::function<void(TsyBuilder&)> f) {
    TsyBuilder b;
    f(b);
    return b;
  };
  // Five entries in one namespace give the span checks below a total entry count of 5 to compare
  // against.
  auto five_entries = [](TsyBuilder& b) {
    for (uint32_t id = 1; id <= 5; ++id)
      b.add("eor/portal", id, "x");
  };
  // Metadata holding only a namespace count of 107374183. At 40 bytes per namespace record plus
  // the 4-byte count, this needs 4 + 107374183 × 40 = 4294967324 bytes, which no 32-bit metadata
  // size can match.
  std::vector<uint8_t> count_only(4);
  store_le<uint32_t>(count_only.data(), 107374183);
  // Index records are 60 bytes. With 71582789 entries the index needs 4294967340 bytes, which
  // overflows 32 bits. One fewer needs 4294967280 and passes, then fails the file-size check
  // because 28 + 4294967280 = 4294967308 exceeds the 28-byte file.
  const struct {
    const char* name;
    TsyBuilder builder;
    std::string expected;
  } cases[] = {
      {"magic", with([](TsyBuilder& b) {
         b.header().magic = {'T', 'S', 'Y', '1'};
       }),
       "Invalid magic for format: TSY"},
      {"version 1", with([](TsyBuilder& b) { b.header().version = 1; }), "Unsupported version: 1"},
      {"version 3", with([](TsyBuilder& b) { b.header().version = 3; }), "Unsupported version: 3"},
      {"index size", with([](TsyBuilder& b) { b.header().entry_count = 71582789; }),
       "Corruption detected: TSY index size overflow"},
      {"largest count", with([](TsyBuilder& b) { b.header().entry_count = 71582788; }),
       "Corruption detected: TSY index extends beyond file size (4294967308 > 28)"},
      {"index range", with([](TsyBuilder& b) {
         // An index offset near the top of 64 bits makes offset plus index length wrap, so the
         // range check must test for overflow before comparing against the file size.
         b.header().index_offset = UINT64_MAX - 10;
         b.add("n", 1, "x");
       }),
       "Corruption detected: TSY index range overflow"},
      {"index one byte past the end", with([](TsyBuilder& b) {
         b.add("eor/portal", 1, "x");
         // The file is 24 header + 1 data + 44 metadata + 60 index = 129 bytes. An index at 70
         // would end at 130, one byte past it.
         b.header().index_offset = 70;
       }),
       "Corruption detected: TSY index extends beyond file size (130 > 129)"},
      {"metadata underflow", with([](TsyBuilder& b) {
         // Metadata starts at index_offset − metadata_size. Here that is 5 − 10, which must be
         // caught as an underflow before it is used as an offset.
         b.header().index_offset = 5;
         b.header().metadata_size = 10;
       }),
       "Corruption detected: TSY metadata offset underflow"},
      {"metadata in header", with([](TsyBuilder& b) {
         b.trailing("pad");
         // 30 − 10 = 20 lies inside the 24-byte header, so the metadata would overlap it.
         b.header().index_offset = 30;
         b.header().metadata_size = 10;
       }),
       "Corruption detected: TSY metadata offset 20 is within header area"},
      {"entries without metadata", with([&](TsyBuilder& b) {
         five_entries(b);
         b.header().metadata_size = 0;
       }),
       "Corruption detected: TSY v2 archives with entries must include namespace metadata"},
      {"short metadata", with([](TsyBuilder& b) {
         // Two bytes cannot hold the 4-byte namespace count, so the read runs out before any size
         // comparison happens.
         b.metadata({1, 0});
       }),
       "Binary read error: failed to fill whole buffer"},
      {"metadata size", with([](TsyBuilder& b) {
         // The count says one namespace, which needs 4 + 40 = 44 bytes. The header says 50, and
         // extra bytes are refused as well as missing ones.
         std::vector<uint8_t> m(50);
         m[0] = 1;
         b.metadata(m);
       }),
       "Corruption detected: TSY metadata size mismatch: header says 50, metadata contents "
       "require 44"},
      {"huge namespace count", with([&](TsyBuilder& b) {
         auto m = count_only;
         m.resize(28);
         b.metadata(m);
       }),
       "Corruption detected: TSY metadata size mismatch: header says 28, metadata contents "
       "require 4294967324"},
      {"empty namespace", with([](TsyBuilder& b) {
         b.add("eor/portal", 1, "x");
         b.records({rec("", 0, 1)});
       }),
       "Invalid namespace: namespace label cannot be empty"},
      {"unsorted", with([](TsyBuilder& b) {
         // Labels must be strictly ascending, so both a descending pair and a repeated label fail
         // with the same message.
         b.add("eor/portal", 1, "x").add("eor/portal", 2, "x").add("eor/cell", 1, "x");
         b.records({rec("eor/portal", 0, 2), rec("eor/cell", 2, 1)});
       }),
       "Corruption detected: TSY namespace metadata is not strictly sorted"},
      {"repeated", with([](TsyBuilder& b) {
         b.add("eor/portal", 1, "x").add("eor/portal", 2, "x");
         b.records({rec("eor/portal", 0, 1), rec("eor/portal", 1, 1)});
       }),
       "Corruption detected: TSY namespace metadata is not strictly sorted"},
      {"gap", with([&](TsyBuilder& b) {
         five_entries(b);
         // Spans must tile the index from 0 with no holes, so a first span starting at 1 is
         // reported with the start it expected.
         b.records({rec("eor/portal", 1, 4)});
       }),
       "Corruption detected: TSY namespace metadata is not contiguous: expected start 0, found 1"},
      {"span overflow", with([&](TsyBuilder& b) {
         five_entries(b);
         // start 5 + count UINT32_MAX does not fit in 32 bits, so the sum is checked for overflow
         // before the total-count comparison.
         b.records({rec("a", 0, 5), rec("b", 5, UINT32_MAX)});
       }),
       "Corruption detected: TSY namespace span overflow"},
      {"span past count", with([&](TsyBuilder& b) {
         five_entries(b);
         b.records({rec("eor/portal", 0, 6)});
       }),
       "Corruption detected: TSY namespace span exceeds total entry count (6 > 5)"},
      {"partial cover", with([&](TsyBuilder& b) {
         five_entries(b);
         // Spans that stay within the count but end early fail on coverage (3 of 5), and an empty
         // record list is the same check with 0.
         b.records({rec("eor/portal", 0, 3)});
       }),
       "Corruption detected: TSY namespace metadata covered 3 entries but header declares 5"},
      {"no records", with([&](TsyBuilder& b) {
         five_entries(b);
         b.records({});
       }),
       "Corruption detected: TSY namespace metadata covered 0 entries but header declares 5"},
  };
  for (const auto& c : cases) {
    auto r = open(c.builder);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.expected) << c.name;
  }

  // 23 zero bytes are one short of the 24-byte header. The error chain holds the I/O context over
  // the underlying short-read message.
  auto tiny = TsyReader::open(write(std::vector<uint8_t>(23, 0)));
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().chain(), (std::vector<std::string>{eof, "failed to fill whole buffer"}));
  auto missing = TsyReader::open(path("missing.tsy"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to open file at " + path("missing.tsy").string() +
                                           ": No such file or directory (os error 2)");
}

TEST_F(TsyReaderTest, AcceptsTrailingBytesEmptySpansAndBothEmptyForms) {
  TsyBuilder trailing;
  trailing.add("eor/portal", 1, "x").trailing("extra");
  EXPECT_TRUE(open(trailing));

  TsyBuilder empty_span;
  // An empty span for "a" at start 0 is accepted next to "b" starting at 0. A lookup in "a" then
  // searches zero entries and reports not found.
  empty_span.add("b", 1, "x").records({rec("a", 0, 0), rec("b", 0, 1)});
  TsyReader r = open_ok(empty_span);
  EXPECT_EQ(r.find_entry_with_namespace_id(*ResourceNamespace::create("a"), 1).error().message(),
            "File ID 00000001 not found in provider");

  TsyBuilder no_metadata;
  // An archive whose metadata is empty and a default one with no entries both open with no spans.
  // Lookups on them report not found, with or without a namespace.
  no_metadata.metadata({});
  TsyBuilder plain;
  for (const TsyBuilder* b : {&no_metadata, &plain}) {
    TsyReader empty = open_ok(*b);
    EXPECT_TRUE(empty.spans().empty());
    EXPECT_EQ(empty.find_entry(7).error().message(), "File ID 00000007 not found in provider");
    EXPECT_EQ(empty.find_entry_with_namespace_id(*ResourceNamespace::create("eor/portal"), 7)
                  .error()
                  .kind(),
              DatError::Kind::NotFound);
  }
}

TEST_F(TsyReaderTest, LookupsNeedANamespaceOnlyWhenThereAreSeveral) {
  TsyBuilder b;
  b.add("eor/cell", 1, "c1").add("eor/cell", 2, "c2").add("eor/portal", 1, "p1");
  TsyReader two = open_ok(b);
  // With two spans an id alone is ambiguous, so find_entry refuses instead of picking a namespace.
  EXPECT_EQ(two.find_entry(1).error().message(),
            "Other error: TSY v2 archive contains multiple namespaces; explicit namespace lookup "
            "is required");
  for (auto [ns, id, data] :
       {std::tuple{"eor/cell", 2u, "c2"}, std::tuple{"eor/portal", 1u, "p1"}}) {
    auto e = two.find_entry_with_namespace_id(*ResourceNamespace::create(ns), id);
    ASSERT_TRUE(e);
    EXPECT_EQ(*two.read_entry_data(*e), bytes_of(data));
  }
  // An unknown namespace and a known namespace without that id both give the same not-found
  // message, which names only the file id.
  EXPECT_EQ(two.find_entry_with_namespace_id(*ResourceNamespace::create("eor/other"), 1)
                .error()
                .message(),
            "File ID 00000001 not found in provider");
  EXPECT_EQ(two.find_entry_with_namespace_id(*ResourceNamespace::create("eor/portal"), 2)
                .error()
                .message(),
            "File ID 00000002 not found in provider");

  TsyBuilder single;
  single.add("eor/cell", 0x10, "a").add("eor/cell", 0x20, "b");
  // With a single span, find_entry searches it without being given a namespace.
  EXPECT_EQ(open_ok(single).find_entry(0x20)->file_id, 0x20u);
}

TEST_F(TsyReaderTest, BinarySearchReadsOneRecordPerProbeAndStaysInsideTheSpan) {
  // The span of "a" starts the index and the span of "b" ends the file, so a probe outside
  // either span would fail with an I/O error or find the neighbour.
  TsyBuilder b;
  // Each namespace holds ids 5, 9 and 12 at index positions 0–2 and 3–5. The search runs within
  // one span, so its middle probe is id 9.
  for (uint32_t id : {5, 9, 12})
    b.add("a", id, "x");
  for (uint32_t id : {5, 9, 12})
    b.add("b", id, "y");
  TsyReader r = open_ok(b);
  const auto a = *ResourceNamespace::create("a");
  const auto bns = *ResourceNamespace::create("b");
  // Probe counts follow from the three-record span. Id 9 is found at the first middle probe. Ids
  // 5, 12, and ones outside the range take a second probe at an end record. Ids 4 and 13 are never
  // looked for outside the span.
  const struct {
    const ResourceNamespace* ns;
    uint32_t id;
    bool found;
    uint64_t probes;
  } cases[] = {
      {&a, 4, false, 2},   {&a, 12, true, 2},    {&a, 9, true, 1},   {&a, 13, false, 2},
      {&bns, 4, false, 2}, {&bns, 13, false, 2}, {&bns, 5, true, 2},
  };
  for (const auto& c : cases) {
    // Starts as an error so a lambda that never ran would show up as a missing result and not as a
    // stale success.
    DatResult<TsyEntry> e = std::unexpected(DatError::other(""));
    EXPECT_EQ(count_reads([&] { e = r.find_entry_with_namespace_id(*c.ns, c.id); }), c.probes)
        << c.ns->as_str() << " " << c.id;
    EXPECT_EQ(e.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(e->file_id, c.id);
      EXPECT_EQ(e->ns, c.ns->bytes());
    } else {
      EXPECT_EQ(e.error().kind(), DatError::Kind::NotFound);
    }
  }
}

TEST_F(TsyReaderTest, EntryDataIsRangeCheckedAndDecompressedToItsExactSize) {
  const std::vector<uint8_t> text(3000, 'q');
  const auto frame = zstd_frame(text);
  TsyBuilder b;
  b.add("n", 1, "stored");
  // The same 3000-byte frame is stored under the right size, under one more, and under one less. A
  // frame that yields less than the declared size reports a mismatch, and one that yields more
  // fails outright.
  b.add("n", 2, frame, 1, 3000);
  b.add("n", 3, frame, 1, 3001);
  b.add("n", 4, frame, 1, 2999);
  // Entry 5 is flagged compressed but is not a zstd frame, and entry 6 is empty with no flags, so
  // it reads back as empty without any decoding.
  b.add("n", 5, "not a zstd frame", 1, 100);
  b.add("n", 6, "", 0);
  // Bytes after the index, as long as entry 1's: the last bytes of the file an entry may hold.
  b.trailing("after!");
  TsyReader r = open_ok(b);
  auto entry = [&](uint32_t id) { return *r.find_entry(id); };
  EXPECT_EQ(*r.read_entry_data(entry(1)), bytes_of("stored"));
  EXPECT_EQ(*r.read_entry_data(entry(2)), text);
  EXPECT_EQ(r.read_entry_data(entry(3)).error().message(),
            "Corruption detected: Decompressed size mismatch for 0x00000003: expected 3001, got "
            "3000");
  EXPECT_EQ(r.read_entry_data(entry(4)).error().message(),
            "Failed to recover compressed file 00000004");
  EXPECT_EQ(r.read_entry_data(entry(5)).error().message(),
            "Failed to recover compressed file 00000005");
  EXPECT_TRUE(r.read_entry_data(entry(6))->empty());

  TsyEntry e = entry(1);
  e.file_id = 42;
  // Placed on the file's last six bytes, entry 1's six-byte range still passes. One byte further
  // ends at file_len + 1 and is refused with both numbers in the message.
  e.offset = r.file_length() - e.comp_size;
  EXPECT_TRUE(r.read_entry_data(e));
  e.offset += 1;
  EXPECT_EQ(
      r.read_entry_data(e).error().message(),
      fmt::format("Corruption detected: Entry range out of bounds for 0x0000002A: offset {} + "
                  "comp_size 6 > file_len {}",
                  e.offset, r.file_length()));
  // UINT64_MAX − 2 + 6 wraps past 64 bits, so this is reported as an offset overflow and not as an
  // out-of-bounds range.
  e.offset = UINT64_MAX - 2;
  EXPECT_EQ(r.read_entry_data(e).error().message(),
            "Corruption detected: Entry offset overflow for 0x0000002A: offset "
            "18446744073709551613 + comp_size 6");
}

TEST_F(TsyReaderTest, AHostileSizeClaimNeverAllocatesMoreThanTheFrameCanProduce) {
  // A frame without a content size (as a streaming encoder makes) that yields 100 bytes, and a
  // frame whose header claims 4 GiB. Both sit in 4 GiB entries.
  const std::vector<uint8_t> data(100, 'h');
  std::vector<uint8_t> streamed(ZSTD_compressBound(data.size()));
  {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // Turning off the content-size flag leaves the frame header without a size. The assertion
    // below confirms this before the frame is trusted as a test case.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    streamed.resize(
        ZSTD_compress2(cctx, streamed.data(), streamed.size(), data.data(), data.size()));
    ZSTD_freeCCtx(cctx);
  }
  ASSERT_EQ(ZSTD_getFrameContentSize(streamed.data(), streamed.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  // 20 bytes: magic; single-segment descriptor with an 8-byte content size of 4294967295; an RLE
  // block of 100 'h' bytes; a last, empty raw block.
  const std::vector<uint8_t> claiming = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                         0,    0,    0,    0x22, 0x03, 0,    'h',  0x01, 0,    0};

  TsyBuilder b;
  // Both entries claim UINT32_MAX decompressed bytes, so a reader that allocated by the claim
  // would grow resident memory by about 4 GiB.
  b.add("n", 1, streamed, 1, UINT32_MAX);
  b.add("n", 2, claiming, 1, UINT32_MAX);
  TsyReader r = open_ok(b);
  rusage before;
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(r.read_entry_data(*r.find_entry(1)).error().message(),
            "Corruption detected: Decompressed size mismatch for 0x00000001: expected 4294967295, "
            "got 100");
  EXPECT_EQ(r.read_entry_data(*r.find_entry(2)).error().message(),
            "Failed to recover compressed file 00000002");
  rusage after;
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is in KiB on Linux, so the bound is 64 MiB of peak growth across both reads.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB

  // A header that claims more than the entry holds fails before anything is decoded.
  EXPECT_FALSE(r.decompress_zstd(claiming, 99));
}

TEST_F(TsyReaderTest, MemoryFollowsWhatAFrameProducesNotWhatItsEntryClaims) {
  // A 64 KB frame could in principle yield 2.8 GB, so a buffer sized by the entry's claim (or the
  // frame's own) would take that much for a frame that yields 16 KB.
  std::vector<uint8_t> cut = testsupport::zstd_rle_frame(40, 100000);
  // Dropping the frame's last two bytes leaves it incomplete, so decoding fails partway after
  // output has started to grow.
  cut.resize(cut.size() - 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    uint32_t size;
    std::optional<std::string> error;  // none: reads back `size` bytes 'r'
  };
  const Case cases[] = {
      {"16 KB from a 64 KB frame under a 4 GiB claim", testsupport::zstd_rle_frame(16000, 1),
       UINT32_MAX,
       "Corruption detected: Decompressed size mismatch for 0x00000001: expected 4294967295, "
       "got 16000"},
      {"4 MB from 166 bytes: the buffer grows to the size",
       testsupport::zstd_rle_frame(40, 100000),
       4000000,
       {}},
      {"frame cut short while growing", cut, 4000000, "Failed to recover compressed file 00000003"},
      {"frame yields more than the entry holds", testsupport::zstd_rle_frame(40, 100000), 3000000,
       "Failed to recover compressed file 00000004"},
  };
  TsyBuilder b;
  uint32_t id = 0;
  // Ids run 1 to 4 in case order, which is why each expected message names the case's position.
  for (const Case& c : cases)
    b.add("n", ++id, c.frame, TsyEntry::kCompressed, c.size);
  TsyReader r = open_ok(b);
  id = 0;
  for (const Case& c : cases) {
    rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    auto data = r.read_entry_data(*r.find_entry(++id));
    rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    // Peak memory is measured around each read separately, so one large read cannot hide behind
    // another.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << c.name;  // KiB
    if (c.error) {
      ASSERT_FALSE(data) << c.name;
      EXPECT_EQ(data.error().message(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(data) << c.name << ": " << data.error().message();
      EXPECT_EQ(*data, std::vector<uint8_t>(c.size, 'r')) << c.name;
    }
  }
}

// Every entry the walker yields, chunk by chunk, with each error in its place.
std::vector<DatResult<TsyEntry>> walk(TsyIndexWalker& walker,
                                      std::vector<size_t>* chunks = nullptr) {
  // A failed chunk adds one error to the output and the loop goes on, so the output holds one item
  // per entry or per failed step, in walk order.
  std::vector<DatResult<TsyEntry>> out;
  while (!walker.done()) {
    auto chunk = walker.next_chunk();
    if (!chunk) {
      out.push_back(std::unexpected(chunk.error()));
      continue;
    }
    if (chunks) chunks->push_back(chunk->size());
    for (const TsyEntry& e : *chunk)
      out.push_back(e);
  }
  return out;
}

TEST_F(TsyReaderTest, IndexWalkerMatchesPerEntryReadsAcrossChunksAndFailures) {
  TsyBuilder b;
  for (uint32_t id = 0; id < 10; ++id)
    b.add(id < 4 ? "a" : "b", id, std::string(id, 'd'), 0, std::nullopt, id * 3);
  const auto p = write(b.build());
  TsyReader r = *TsyReader::open(p);
  TsyIndexWalker walker(r, 3);
  std::vector<size_t> chunks;
  const auto all = walk(walker, &chunks);
  // 10 entries in chunks of 3 give three full chunks and a remainder of 1.
  EXPECT_EQ(chunks, (std::vector<size_t>{3, 3, 3, 1}));
  ASSERT_EQ(all.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(all[i]);
    EXPECT_EQ(encode_record(*all[i]), encode_record(*r.read_entry_at(i)));
  }

  // The file shrinks after opening: the readable head of a failed chunk still comes through, one
  // entry at a time, and each entry past the end is an error of its own.
  std::filesystem::resize_file(p, std::filesystem::file_size(p) - 3 * 60 - 10);
  TsyIndexWalker cut(r, 4);
  chunks.clear();
  const auto shrunk = walk(cut, &chunks);
  // Chunk 0–3 reads whole. Chunk 4–7 fails, so entries 4 and 5 come singly and 6 and 7 as single
  // errors, and chunk 8–9 gives two more errors. That is 4 + 1 + 1 successes plus four errors.
  EXPECT_EQ(chunks, (std::vector<size_t>{4, 1, 1}));
  ASSERT_EQ(shrunk.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    auto direct = r.read_entry_at(i);
    ASSERT_EQ(shrunk[i].has_value(), direct.has_value()) << i;
    EXPECT_EQ(shrunk[i].has_value(), i < 6) << i;
    if (!shrunk[i]) {
      EXPECT_EQ(shrunk[i].error().message(), "IO error: failed to fill whole buffer");
    }
  }

  // The namespace-only walk yields the same namespaces and the same errors, in the same places,
  // and no two neighbouring runs of one chunk share their namespace.
  TsyIndexWalker names(r, 4);
  // A failed step counts as one position, just as in walk, so the two sequences line up index by
  // index.
  std::vector<std::optional<ResourceNamespace::Bytes>> seen;
  while (!names.done()) {
    auto runs = names.next_namespace_runs();
    if (!runs) {
      seen.push_back(std::nullopt);
      continue;
    }
    for (size_t i = 0; i < runs->size(); ++i) {
      const auto& run = (*runs)[i];
      if (i > 0) EXPECT_NE(run.ns, (*runs)[i - 1].ns);
      // Each run is expanded to run.count copies of its namespace, one per entry it stands for.
      seen.insert(seen.end(), run.count, run.ns);
    }
  }
  ASSERT_EQ(seen.size(), shrunk.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].has_value(), shrunk[i].has_value()) << i;
    if (seen[i]) {
      EXPECT_EQ(*seen[i], shrunk[i]->ns) << i;
    }
  }
}

}  // namespace
}  // namespace tessary
