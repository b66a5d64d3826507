/*
 * Checks the LRS decoder against the format's stopping rules. The input is a 4-byte little-endian
 * declared size, then groups made of one flag byte and up to eight tokens. The flag is read from
 * its high bit down: a clear bit is one literal byte and a set bit is a two-byte copy.
 * decompress_lrs and lrs_expanded_size must agree on every case. stream builds the inputs,
 * decode_byte_by_byte restates the rules one byte at a time as the reference for random streams,
 * and the test encoder's output must round-trip through the decoder.
 */
#include <gtest/gtest.h>

#include <random>

#include "tessary/common/cursor.hpp"
#include "tessary/dat/containers/lrs.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"

namespace tessary {
namespace {

using Bytes = std::vector<uint8_t>;

// Declared size, then the token stream.
Bytes stream(uint32_t declared, std::span<const uint8_t> tokens) {
  // The first four bytes hold the declared size and the tokens follow unchanged, so an empty token
  // list gives a 4-byte input.
  Bytes b(4 + tokens.size());
  store_le<uint32_t>(b.data(), declared);
  std::copy(tokens.begin(), tokens.end(), b.begin() + 4);
  return b;
}
Bytes stream(uint32_t declared, std::initializer_list<uint8_t> tokens) {
  return stream(declared, std::span(tokens.begin(), tokens.size()));
}

TEST(DecompressLrs, DecodesAndStopsAsTheFormatSays) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  // Each expectation follows the rules in decode_byte_by_byte. For example, "distance beyond the
  // output" has flag 0x10: three literals, then a copy of distance 10 and length 0x0C + 2 = 14,
  // cut to 16 - 3 = 13. That copy repeats byte 0 until the output is 10 long, then copies from 10
  // back, giving a, b, c after the run of a.
  const Case cases[] = {
      {"empty input", {}, {}},
      {"shorter than 4 bytes comes back as is", {1, 2, 3}, {1, 2, 3}},
      {"only a declared size", stream(100, {}), {}},
      {"declared size 0", stream(0, {0x00, 'a'}), {}},
      {"literals stop at the declared size with flag bits left",
       stream(5, {0x00, 'h', 'e', 'l', 'l', 'o', 'x', 'y'}),
       {'h', 'e', 'l', 'l', 'o'}},
      {"distance 1 repeats the last byte", stream(6, {0x40, 0x61, 0x01, 0x03}), Bytes(6, 0x61)},
      {"a copy is cut at the declared size", stream(4, {0x40, 'a', 0x01, 0x0F}), Bytes(4, 'a')},
      {"distance 0 ends the stream", stream(10, {0x20, 'a', 'b', 0x00, 0x00, 'c'}), {'a', 'b'}},
      {"distance beyond the output reads byte 0 until it is that long",
       stream(16, {0x10, 'a', 'b', 'c', 0x0A, 0x0C}),
       {'a', 'b', 'c', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b', 'c', 'a', 'a', 'a'}},
      {"a copy before any output stops the stream", stream(8, {0x80, 0x01, 0x00, 'a'}), {}},
      {"a stream ending on a literal flag byte",
       stream(9, {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}),
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a stream ending on a copy flag byte",
       stream(9, {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80}),
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a copy with one byte left stops", stream(9, {0x40, 'a', 0x01}), {'a'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decompress_lrs(c.input), c.expected) << c.name;
    // The counting pass must give the decoded size even where the stream stops early or is cut by
    // the declared size.
    EXPECT_EQ(lrs_expanded_size(c.input), c.expected.size()) << c.name;
  }
}

TEST(DecompressLrs, FarDistanceUsesTheHighNibble) {
  // 300 distinct-ish literals, then a copy of 4 bytes from 258 back (lo 0x02, hi 0x1 << 4 | 2).
  Bytes data;
  for (int i = 0; i < 300; ++i)
    data.push_back(static_cast<uint8_t>(i * 7));
  Bytes tokens;
  // Only the group starting at 296 meets i + 8 > 300, so it is the only one whose flag byte marks
  // a copy.
  for (size_t i = 0; i < data.size(); i += 8) {
    // 300 = 37 * 8 + 4: the last group has 4 literals and the copy takes its fifth bit.
    tokens.push_back(i + 8 > data.size() ? 0x08 : 0x00);
    for (size_t k = i; k < i + 8 && k < data.size(); ++k)
      tokens.push_back(data[k]);
  }
  // The copy starts 258 back from 300, at data[42], so the expected tail is data[42] to data[45],
  // and the declared 304 is exactly 300 + 4.
  tokens.push_back(0x02);
  tokens.push_back(0x12);
  const Bytes in = stream(304, tokens);
  Bytes expected = data;
  for (int k = 0; k < 4; ++k)
    expected.push_back(data[300 - 258 + k]);
  EXPECT_EQ(decompress_lrs(in), expected);
}

TEST(DecompressLrs, HugeDeclaredSizeReservesOnlyWhatThePayloadCanProduce) {
  // A one-byte payload is only a flag byte with no literal after it. By the bound in
  // decode_byte_by_byte it can yield at most 1 * 8 + 17 = 25 bytes, so the output must not be
  // sized from the declared 0xFFFFFFFF.
  const Bytes in = stream(0xFFFFFFFF, {0x00});
  const Bytes out = decompress_lrs(in);
  EXPECT_TRUE(out.empty());
  EXPECT_LT(out.capacity(), 64u);

  // Flag 0x7F gives one literal and two copies of distance 1 and length 17, 1 + 17 + 17 = 35
  // bytes. The third set bit finds no bytes and stops the stream.
  const Bytes run = stream(0xFFFFFFFF, {0x7F, 'z', 0x01, 0x0F, 0x01, 0x0F});
  const Bytes expanded = decompress_lrs(run);
  EXPECT_EQ(expanded, Bytes(35, 'z'));
  EXPECT_LT(expanded.capacity(), 128u);
}

// The decoder one token and one byte at a time, as the format describes it: the reference for the
// decoder's fast paths.
Bytes decode_byte_by_byte(std::span<const uint8_t> input) {
  // Fewer than four bytes cannot hold a declared size, so the input comes back unchanged.
  if (input.size() < 4) return {input.begin(), input.end()};
  const uint32_t declared = load_le<uint32_t>(input.data());
  // The output is held under both the declared size and a bound on what the payload can make. A
  // full group of eight longest copies is 17 bytes in and 8 * 17 out, eight per input byte.
  const size_t limit = std::min<uint64_t>(declared, uint64_t{input.size() - 4} * 8 + 17);
  Bytes out;
  size_t i = 4;
  // mask walks from 0x80 down, and when it reaches 0 the next byte is read as a fresh flag byte.
  // The loop ends once the input is used up or the limit is reached.
  for (uint8_t flags = 0, mask = 0; i < input.size() && out.size() < limit; mask >>= 1) {
    if (mask == 0) {
      flags = input[i++];
      mask = 0x80;
    }
    if (!(flags & mask)) {
      // A literal bit with no byte left ends the stream, as does a copy bit with fewer than its
      // two bytes.
      if (i >= input.size()) break;
      out.push_back(input[i++]);
      continue;
    }
    if (input.size() - i < 2) break;
    // The first byte and the high nibble of the second make a distance from 0 to 4095. The low
    // nibble plus 2 is the length, 2 to 17, cut to what the limit still allows.
    const size_t distance = input[i] + 256u * (input[i + 1] >> 4);
    const size_t length = std::min<size_t>((input[i + 1] & 0x0Fu) + 2, limit - out.size());
    // Distance 0 ends the stream, and so does a copy with no output yet to copy from.
    if (distance == 0 || out.empty()) break;
    for (size_t k = 0; k < length; ++k)
      out.push_back(out[distance > out.size() ? 0 : out.size() - distance]);
    i += 2;
  }
  return out;
}

TEST(DecompressLrs, FastPathsMatchTheByteByByteSteps) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    // Flag bytes of runs of literals and of copies, copies near and far, streams cut anywhere
    // and declared sizes above and below what they produce: the decoder's fast paths and the
    // counting's whole groups meet every stopping rule.
    Bytes tokens;
    // Up to 39 groups, each a full flag byte with its eight tokens. One flag in three is all
    // literals, so long literal runs occur.
    const size_t groups = rng() % 40;
    for (size_t g = 0; g < groups; ++g) {
      const uint8_t flags = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
      tokens.push_back(flags);
      for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        if (!(flags & mask)) {
          tokens.push_back(static_cast<uint8_t>(rng()));
          continue;
        }
        // Now and then distance 0 (the stream ends there), or only its high nibble set.
        const uint32_t pick = rng() % 64;
        // Pick 1 leaves the low byte 0 and sets only the high nibble, which may itself be 0.
        // Otherwise half the copies reach 1 to 24 back and half anywhere up to 4095.
        const uint32_t distance = pick == 0   ? 0
                                  : pick == 1 ? (rng() % 16) << 8
                                  : rng() % 2 ? 1 + rng() % 24
                                              : rng() % 4096;
        tokens.push_back(static_cast<uint8_t>(distance));
        // The high nibble carries distance bits 8 to 11 and the low nibble a random length code.
        tokens.push_back(static_cast<uint8_t>((distance >> 8) << 4 | rng() % 16));
      }
    }
    // Dropping 0 to 2 trailing bytes can leave a copy without its second byte, or a flag byte with
    // nothing after it.
    tokens.resize(tokens.size() -
                  (tokens.empty() ? 0 : rng() % std::min<size_t>(tokens.size(), 3)));
    // One stream in four declares 0xFFFFFFFF, so only the payload bound applies. The others
    // declare under 2000, which often cuts the output short.
    const uint32_t declared = rng() % 4 == 0 ? 0xFFFFFFFF : rng() % 2000;
    const Bytes in = stream(declared, tokens);
    const Bytes expected = decode_byte_by_byte(in);
    ASSERT_EQ(decompress_lrs(in), expected) << "round " << round;
    ASSERT_EQ(lrs_expanded_size(in), expected.size()) << "round " << round;
  }
}

TEST(LrsEncoder, RoundTrips) {
  std::mt19937 rng(7);
  auto random_bytes = [&](size_t n, int alphabet) {
    Bytes b(n);
    for (uint8_t& x : b)
      x = static_cast<uint8_t>(rng() % alphabet);
    return b;
  };
  Bytes text;
  for (int i = 0; i < 400; ++i)
    for (char ch : std::string("the quick brown fox jumps over the lazy dog "))
      text.push_back(static_cast<uint8_t>(ch));
  const Bytes inputs[] = {
      {}, {42}, Bytes(1000, 0), random_bytes(5000, 256), random_bytes(20000, 4), text};
  for (const Bytes& in : inputs) {
    const Bytes packed = testsupport::compress_lrs(in);
    EXPECT_EQ(decompress_lrs(packed), in) << in.size() << " bytes";
  }
  // The repeated sentence is 44 bytes times 400 = 17600, so it must pack to under 4400 bytes.
  EXPECT_LT(testsupport::compress_lrs(text).size(), text.size() / 4);
}

}  // namespace
}  // namespace tessary
