// Resources read a piece at a time give what the whole read gives, bytes and failures alike,
// whatever the block size, however the chain lies and wherever the pieces fall.
#include <gtest/gtest.h>
#include <zstd.h>

#include <random>

#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::DatWriter;
using testsupport::TsyBuilder;

// mt19937 with a fixed seed, so the same n and seed give the same bytes on every run.
Bytes noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Every piece, joined; or the failure of the piece that failed.
DatResult<Bytes> joined(DatResult<std::unique_ptr<ResourcePieces>> opened) {
  std::unique_ptr<ResourcePieces> pieces = TRY(std::move(opened));
  Bytes out;
  // An empty piece marks the end. Every piece must fit in kPieceSize, and the joined length must
  // equal the size the pieces object reports.
  while (true) {
    const std::span<const uint8_t> piece = TRY(pieces->next());
    if (piece.empty()) break;
    EXPECT_LE(piece.size(), ResourcePieces::kPieceSize);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(out.size(), pieces->size());
  return out;
}

void expect_same(const DatResult<Bytes>& pieces, const DatResult<Bytes>& whole,
                 const std::string& what) {
  // Both reads must succeed or both fail. Successes are compared byte for byte, and failures by
  // their whole chain, so the piece read must fail with the same cause and context.
  ASSERT_EQ(pieces.has_value(), whole.has_value()) << what;
  if (whole)
    EXPECT_EQ(*pieces, *whole) << what;
  else
    EXPECT_EQ(pieces.error().chain(), whole.error().chain()) << what;
}

TEST(DatPieces, GiveWhatTheWholeReadGives) {
  // Each block size is tried on files sized around one block's payload and around one piece.
  // per_piece is the largest whole number of block payloads within kPieceSize; block size 16, for
  // example, gives 12-byte payloads.
  for (const uint32_t block_size : {16u, 256u, 1024u}) {
    const uint32_t payload = block_size - 4;
    const auto per_piece = static_cast<uint32_t>(ResourcePieces::kPieceSize / payload * payload);
    DatWriter w(block_size);
    // Sizes are 0, 1, one block, one block plus a byte, one piece, one piece plus a byte, and over
    // two pieces. Pieces therefore end both on and off block and piece boundaries.
    const std::vector<size_t> sizes = {0, 1, payload, payload + 1, per_piece, per_piece + 1,
                                       2 * per_piece + 7};
    for (uint32_t i = 0; i < sizes.size(); ++i) w.add_file(0x01000000 + i, noise(sizes[i], i));
    // A 5000-byte run packed by the test LRS encoder, added with an extra argument of 1, joins the
    // comparison.
    w.add_file(0x02000000, testsupport::compress_lrs(std::string(5000, 'z')), 1);
    // A chain that ends early: its last block holds all the rest, past its own end.
    const DatFileEntry early = w.add_file(0x03000000, noise(3 * payload + 10, 99));
    w.link(early.offset + block_size, 0);
    // A chain whose second block leads back to its first.
    const DatFileEntry loop = w.add_file(0x04000000, noise(per_piece + 3 * payload, 7));
    w.link(loop.offset + 2 * block_size, loop.offset);
    // A chain that leads out of the file.
    const DatFileEntry out = w.add_file(0x05000000, noise(per_piece + 3 * payload, 8));
    // The bad link sits per_piece / payload blocks past the entry's offset, counting blocks end to
    // end. The piece read therefore meets it only after handing out one full piece.
    w.link(out.offset + per_piece / payload * block_size, 0x7FFFFF00);
    const Bytes image = w.finish();
    // The image must open; only reads of single entries may fail.
    const DatDatabase db = *DatDatabase::open(ByteSource::from_memory(image));
    // entries() includes the three entries with broken chains, so their failures are compared as
    // well.
    for (const DatFileEntry& e : db.entries()) {
      SCOPED_TRACE(testing::Message() << "block size " << block_size << ", id " << std::hex << e.id);
      expect_same(joined(db.read_pieces(e)), db.read_entry(e), "pieces against the whole");
    }
  }
}

TEST(DatPieces, ASizeLargerThanTheFileIsRefusedBeforeAnyPiece) {
  DatWriter w(256);
  const DatFileEntry e = w.add_file(0x01000000, noise(100, 1));
  // A second entry reuses the first's data offset but claims 0xFFFFFFF0 bytes, far past the end of
  // the image.
  w.add_entry({.id = 0x01000001, .offset = e.offset, .size = 0xFFFFFFF0});
  const Bytes image = w.finish();
  const DatDatabase db = *DatDatabase::open(ByteSource::from_memory(image));
  // The failure must come from read_pieces itself, before any call to next().
  EXPECT_FALSE(db.read_pieces(*db.find(0x01000001)));
}

// An archive entry stored as zstd frame `frame`, claiming `size` bytes.
Bytes archive_with_frame(const Bytes& frame, uint32_t size) {
  TsyBuilder b;
  // The claimed size is passed apart from the frame, so cases can claim more or less than the
  // frame decodes to.
  b.add("eor/portal", 1, frame, TsyEntry::kCompressed, size);
  return b.build();
}

Bytes zstd_frame(const Bytes& content) {
  // ZSTD_compressBound is the worst-case output size, so one call fits, and the buffer is then cut
  // to what ZSTD_compress wrote. A one-shot frame records its content size in the header.
  Bytes frame(ZSTD_compressBound(content.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 3));
  return frame;
}

// A frame as a stream encoder writes it: length unknown, window as large as asked.
Bytes zstd_stream_frame(const Bytes& content, int window_log) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
  // With the size flag off, the frame header carries no content size, so a reader cannot learn the
  // length before decoding.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  Bytes frame(ZSTD_compressBound(content.size()) + 64);
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  // The input goes in over two calls, the first with ZSTD_e_continue, so the encoder never
  // receives the whole input in a single call.
  ZSTD_inBuffer in{content.data(), content.size() / 2, 0};
  ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_continue);
  in = {content.data() + content.size() / 2, content.size() - content.size() / 2, 0};
  // ZSTD_e_end returns how much is still to flush; 0 means the frame is complete.
  while (ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(cctx);
  frame.resize(out.pos);
  return frame;
}

TEST(TsyPieces, GiveWhatTheWholeReadGives) {
  // Sizes past two and three pieces make piece boundaries fall inside the data.
  const Bytes large = noise(2 * ResourcePieces::kPieceSize + 11, 3);
  Bytes text(3 * ResourcePieces::kPieceSize + 5);
  // Cycles the nine characters of "dat-tool " so the text compresses well; i % 9 never reaches the
  // literal's terminating zero.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("dat-tool "[i % 9]);
  const Bytes frame = zstd_frame(text);
  Bytes truncated = frame;
  // Half a frame, so decoding runs out of input partway through.
  truncated.resize(frame.size() / 2);
  Bytes two_frames = zstd_frame(Bytes(100, 'a'));
  const Bytes second = zstd_frame(Bytes(50, 'b'));
  // Two frames back to back, 100 + 50 = 150 bytes, which matches the size the case claims.
  two_frames.insert(two_frames.end(), second.begin(), second.end());
  struct Case {
    const char* name;
    Bytes image;
  };
  TsyBuilder stored;
  stored.add("eor/portal", 1, large);
  TsyBuilder empty;
  empty.add("eor/portal", 1, Bytes());
  const Case cases[] = {
      {"stored raw over several pieces", stored.build()},
      {"stored empty", empty.build()},
      {"a frame over several pieces", archive_with_frame(frame, uint32_t(text.size()))},
      {"a frame giving more than the entry claims", archive_with_frame(frame, 1000)},
      {"a frame giving less than the entry claims",
       archive_with_frame(frame, uint32_t(text.size() + 1))},
      {"a cut frame", archive_with_frame(truncated, uint32_t(text.size()))},
      {"two frames one after the other", archive_with_frame(two_frames, 150)},
      {"bytes that are no frame", archive_with_frame(noise(5000, 4), 5000)},
      {"a frame of unknown length with a window larger than the entry",
       archive_with_frame(zstd_stream_frame(Bytes(text.begin(), text.begin() + 100000), 23),
                          100000)},
  };
  for (const Case& c : cases) {
    // Each image holds one entry with id 1, and opening and finding it must succeed, so only the
    // data reads are compared.
    const TsyReader reader = *TsyReader::open(ByteSource::from_memory(c.image));
    const TsyEntry e = *reader.find_entry(1);
    expect_same(joined(reader.read_pieces(e)), reader.read_entry_data(e), c.name);
  }
}

}  // namespace
}  // namespace tessary
