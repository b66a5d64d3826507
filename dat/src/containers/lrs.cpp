#include "tessary/dat/containers/lrs.hpp"

#include <algorithm>
#include <cstring>

#include "tessary/common/cursor.hpp"

namespace tessary {

std::optional<uint32_t> lrs_declared_size(std::span<const uint8_t> input) {
  if (input.size() < 4) return std::nullopt;
  return load_le<uint32_t>(input.data());
}

namespace {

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
