#include "tessary/dat/containers/lrs.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "tessary/common/cursor.hpp"
#include "tessary/common/swar.hpp"

namespace tessary {

std::optional<uint32_t> lrs_declared_size(std::span<const uint8_t> input) {
  if (input.size() < 4) return std::nullopt;
  return load_le<uint32_t>(input.data());
}

namespace {

// Where a whole group's tokens lie in the 16 bytes after its flag byte, for each flag byte: the
// lanes of every copy's second byte (its length nibble), and the first byte of every copy.
struct GroupShape {
  uint64_t second[2] = {};  // 0x0F in the lane of each copy's second byte
  uint64_t first[2] = {};   // 0x80 in the lane of each copy's first byte
  uint8_t copies = 0;
};

constexpr std::array<GroupShape, 256> group_shapes() {
  std::array<GroupShape, 256> shapes{};
  for (unsigned flags = 0; flags < 256; ++flags) {
    GroupShape& s = shapes[flags];
    unsigned at = 0;
    for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
      if (!(flags & mask)) {
        ++at;
        continue;
      }
      s.first[at / 8] |= uint64_t{0x80} << (at % 8 * 8);
      s.second[(at + 1) / 8] |= uint64_t{0x0F} << ((at + 1) % 8 * 8);
      ++s.copies;
      at += 2;
    }
  }
  return shapes;
}

constexpr std::array<GroupShape, 256> kGroupShapes = group_shapes();

// The bytes a whole group at `in` (its flag byte and at least 16 bytes after it) yields, counted
// lane-parallel: each literal one, each copy 2 plus its length nibble. None when a copy of the
// group has distance 0, where the stream ends inside the group.
std::optional<size_t> count_group(const uint8_t* in) {
  const GroupShape& s = kGroupShapes[in[0]];
  const uint64_t w[2] = {swar::load(in + 1), swar::load(in + 9)};
  // Distance 0: a copy's first byte and the high nibble of its second byte all zero.
  uint64_t zero[2];
  for (int k = 0; k < 2; ++k)
    zero[k] = swar::bytes_below((w[k] & (s.first[k] >> 7) * 0xFF) | (w[k] & s.second[k] << 4), 1);
  const uint64_t stops = (zero[0] & (zero[0] >> 8 | zero[1] << 56) & s.first[0]) |
                         (zero[1] & zero[1] >> 8 & s.first[1]);
  if (stops != 0) return std::nullopt;
  // Lanes of at most 15, 16 lanes added pairwise, then the eight summed into the top lane.
  const uint64_t nibbles = (w[0] & s.second[0]) + (w[1] & s.second[1]);
  return 8 + s.copies + ((nibbles * swar::kOnes) >> 56);
}

// The token walk, writing the output into `o` or, without kWrite, only counting it: the stopping
// rules and every length are the same either way, and `o` is never touched. Returns the number
// of bytes produced, at most `limit`.
template <bool kWrite>
size_t walk_lrs(const uint8_t* in, size_t in_size, uint8_t* o, size_t limit) {
  size_t n = 0;  // bytes produced
  size_t i = 0;
  uint8_t flags = 0;
  uint8_t mask = 0;
  // Two fast paths, each taken only where it gives exactly what the byte-by-byte steps give:
  // a group of eight literals is one copy, and a copy reaching at least 8 bytes back (so no
  // 8-byte piece overlaps itself) moves 8 bytes at a time, where the output has room for the
  // rounded-up length. Together they save 37% of the decoding and 11% of `convert` of the bench's
  // portal.dat (profile samples of one run each; DecompressLrs.FastPathsMatchTheByteByByteSteps
  // checks them against the plain steps).
  while (i < in_size) {
    if (mask == 0) {
      // Counting, a whole group at a time where no token of it can meet a stopping rule: it lies
      // whole in the input, cannot reach the limit (a group yields at most 8 * 17 bytes), and no
      // copy comes before any output. A group of literals is told by its flag byte alone, the
      // others are counted lane-parallel. Against a token at a time this counts 2 to 3.6 times as
      // fast (bench_dat BM_LrsCount) and saves 16% of `verify` of the bench portal DAT (0.25 s
      // to 0.21 s of CPU, medians of 9 alternating runs).
      if constexpr (!kWrite) {
        while (n != 0 && in_size - i >= 17 && limit - n > 8 * 17) {
          if (in[i] == 0) {
            i += 9;
            n += 8;
            continue;
          }
          const std::optional<size_t> yields = count_group(in + i);
          if (!yields) break;
          n += *yields;
          i += 9 + kGroupShapes[in[i]].copies;
        }
        if (i >= in_size) break;
      }
      flags = in[i++];
      mask = 0x80;
      if (flags == 0 && in_size - i >= 8 && limit - n > 8) {
        if constexpr (kWrite) std::memcpy(o + n, in + i, 8);
        i += 8;
        n += 8;
        mask = 0;
        continue;
      }
    }
    if (flags & mask) {
      if (in_size - i < 2) break;
      const size_t distance = in[i] + 256u * (in[i + 1] >> 4);
      const size_t length = std::min<size_t>((in[i + 1] & 0x0Fu) + 2, limit - n);
      if (distance == 0) break;
      // A copy into an empty output has no source byte; the stream cannot be completed.
      if (n == 0) break;
      if constexpr (!kWrite) {
        n += length;
      } else if (distance >= 8 && distance <= n && limit - n >= 24) {
        for (size_t k = 0; k < length; k += 8)
          std::memcpy(o + n + k, o + n + k - distance, 8);
        n += length;
      } else {
        // The source moves with every byte: a copy may overlap its own output, and one reaching
        // before the start reads byte 0 until the output is `distance` long.
        for (const size_t end = n + length; n < end; ++n)
          o[n] = o[distance > n ? 0 : n - distance];
      }
      i += 2;
    } else {
      if (i >= in_size) break;  // the stream ended on a flag byte
      if constexpr (kWrite) o[n] = in[i];
      ++n;
      ++i;
    }
    if (n >= limit) break;
    mask >>= 1;
  }
  return n;
}

// A group of 17 payload bytes (a flag byte and eight 2-byte copies) yields at most 8 * 17 bytes,
// so the output never needs more than 8 bytes per payload byte plus one copy: a hostile declared
// size cannot make us allocate memory the payload cannot fill.
size_t output_limit(uint32_t declared, size_t payload) {
  return std::min<uint64_t>(declared, uint64_t{payload} * 8 + 17);
}

}  // namespace

std::vector<uint8_t> decompress_lrs(std::span<const uint8_t> input) {
  const std::optional<uint32_t> declared = lrs_declared_size(input);
  if (!declared) return {input.begin(), input.end()};
  if (*declared == 0) return {};
  std::vector<uint8_t> out(output_limit(*declared, input.size() - 4));
  out.resize(walk_lrs<true>(input.data() + 4, input.size() - 4, out.data(), out.size()));
  return out;
}

size_t lrs_expanded_size(std::span<const uint8_t> input) {
  const std::optional<uint32_t> declared = lrs_declared_size(input);
  if (!declared) return input.size();
  if (*declared == 0) return 0;
  return walk_lrs<false>(input.data() + 4, input.size() - 4, nullptr,
                         output_limit(*declared, input.size() - 4));
}

}  // namespace tessary
