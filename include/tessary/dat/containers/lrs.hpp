#pragma once
// The DAT format's own LZ-style compression: a u32 declared size, then groups of one flag byte
// (most significant bit first) and up to eight tokens, literal bytes or 12-bit-distance copies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessary {

// Never fails: a malformed stream stops at the first token that cannot be completed and the bytes
// produced so far are returned. Inputs shorter than 4 bytes come back unchanged.
std::vector<uint8_t> decompress_lrs(std::span<const uint8_t> input);

// decompress_lrs(input).size(), found by walking the tokens without writing the bytes: where only
// the length matters (does a stream reach its declared size?), this saves the output's memory
// and its writes: 31% of `verify` of the bench portal DAT (0.36 s to 0.25 s of CPU, medians of
// 7 alternating runs). DecompressLrs.FastPathsMatchTheByteByByteSteps checks it against the
// plain steps.
size_t lrs_expanded_size(std::span<const uint8_t> input);

// The size a stream declares it expands to; none for inputs shorter than 4 bytes, which have no
// declared size and are taken as they are.
std::optional<uint32_t> lrs_declared_size(std::span<const uint8_t> input);

}  // namespace tessary
