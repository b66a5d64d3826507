#pragma once
// Word-at-a-time byte scanning: eight bytes of text held in one 64-bit word, each byte a lane.
// Masks mark a lane by setting its high bit (0x80) and leave every other bit clear; every lane of
// a mask is exact (no borrow or carry reaches a neighbouring lane), so masks may be combined and
// counted freely. Words are loaded and stored with memcpy, first byte in the lowest lane, which
// ties the lane order to a little-endian host.

#include <bit>
#include <cstdint>
#include <cstring>

namespace tessary::swar {

static_assert(std::endian::native == std::endian::little, "lanes are numbered from the low byte");

inline constexpr size_t kLanes = 8;
inline constexpr uint64_t kOnes = 0x0101010101010101;  // 0x01 in every lane
inline constexpr uint64_t kHigh = kOnes << 7;          // 0x80 in every lane
inline constexpr uint64_t kLowNibbles = kOnes * 0x0F;  // 0x0F in every lane

// `b` in every lane.
constexpr uint64_t broadcast(uint8_t b) {
  return kOnes * b;
}

// The eight bytes from `p`, which need no alignment.
inline uint64_t load(const void* p) {
  uint64_t word;
  std::memcpy(&word, p, kLanes);
  return word;
}
inline void store(void* p, uint64_t word) {
  std::memcpy(p, &word, kLanes);
}

// Lanes from 0x80.
constexpr uint64_t high_bytes(uint64_t word) {
  return word & kHigh;
}

// Lanes below `limit`, for a limit from 1 to 0x80. The low seven bits of each lane plus
// 0x80 - limit reach the lane's high bit exactly when they are at least `limit`, and never carry
// out of the lane; a lane whose own high bit is set is at least 0x80, so never below the limit.
constexpr uint64_t bytes_below(uint64_t word, uint8_t limit) {
  return ~(((word & ~kHigh) + broadcast(static_cast<uint8_t>(0x80 - limit))) | word) & kHigh;
}

// Lanes equal to `c`: those that XOR to zero.
constexpr uint64_t bytes_equal(uint64_t word, uint8_t c) {
  return bytes_below(word ^ broadcast(c), 1);
}

// The first (lowest) marked lane of a mask, or kLanes when none is marked.
constexpr size_t first_lane(uint64_t mask) {
  return static_cast<size_t>(std::countr_zero(mask)) / kLanes;
}

// The number of lanes from 0x80: the high bits moved down to ones, summed into the top lane by
// the multiply (eight lanes of at most 1 cannot overflow it).
constexpr size_t count_high_bytes(uint64_t word) {
  return static_cast<size_t>(((word >> 7) & kOnes) * kOnes >> 56);
}

// Each lane with its two 4-bit halves swapped.
constexpr uint64_t swap_nibbles(uint64_t word) {
  return (word & kLowNibbles) << 4 | (word >> 4 & kLowNibbles);
}

}  // namespace tessary::swar
