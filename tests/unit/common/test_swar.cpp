/*
 * Checks the SWAR byte helpers lane by lane against plain per-byte tests. Each check runs over
 * words built from a fixed set of edge bytes. The mask helpers must set 0x80 in exactly the lanes
 * whose byte passes the matching test. The count, first-lane and nibble-swap helpers must agree
 * with a loop over the same bytes. Load and store are checked at unaligned addresses, with the
 * first byte in the lowest lane.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "tessary/common/swar.hpp"

namespace tessary {
namespace {

// Bytes at the limits the scanners test for: control characters, quotation mark, backslash, the
// last ASCII byte and the high ones.
constexpr std::array<uint8_t, 8> kEdgeBytes = {0x00, 0x1F, 0x20, 0x22, 0x5C, 0x7F, 0x80, 0xFF};

// Words with one edge byte in one lane and another edge byte in every other lane, so that a
// borrow or carry out of any lane into its neighbours would show.
std::vector<std::array<uint8_t, 8>> edge_words() {
  // Every pairing of lane byte, filler byte and lane is produced, so 8 × 8 × 8 = 512 words,
  // including the cases where the lane byte equals the filler.
  std::vector<std::array<uint8_t, 8>> out;
  for (uint8_t lane_byte : kEdgeBytes)
    for (uint8_t filler : kEdgeBytes)
      for (size_t lane = 0; lane < swar::kLanes; ++lane) {
        std::array<uint8_t, 8> bytes;
        bytes.fill(filler);
        // Only one lane differs from the filler, so a wrong bit in the result mask points at
        // leakage between that lane and its neighbours.
        bytes[lane] = lane_byte;
        out.push_back(bytes);
      }
  return out;
}

TEST(Swar, MasksMarkExactlyTheLanesTheirByteTestHolds) {
  struct Case {
    std::string name;
    std::function<uint64_t(uint64_t)> mask;
    std::function<bool(uint8_t)> holds;
  };
  std::vector<Case> cases = {
      {"high_bytes", swar::high_bytes, [](uint8_t b) { return b >= 0x80; }},
  };
  // The limits sit one above, at, or one below the edge bytes. For example, 0x20 separates 0x1F
  // from 0x20, and 0x80 makes bytes_below the complement of high_bytes.
  for (uint8_t limit : std::array<uint8_t, 7>{0x01, 0x20, 0x21, 0x23, 0x5D, 0x7F, 0x80})
    cases.push_back({"bytes_below " + std::to_string(limit),
                     [limit](uint64_t w) { return swar::bytes_below(w, limit); },
                     [limit](uint8_t b) { return b < limit; }});
  for (uint8_t c : kEdgeBytes)
    cases.push_back({"bytes_equal " + std::to_string(c),
                     [c](uint64_t w) { return swar::bytes_equal(w, c); },
                     [c](uint8_t b) { return b == c; }});
  for (const auto& bytes : edge_words()) {
    const uint64_t word = swar::load(bytes.data());
    for (const Case& c : cases) {
      uint64_t expected = 0;
      // The reference mask puts 0x80 in byte 8·lane when the per-byte test holds. A high byte only
      // in lane 2 gives 0x0000000000800000.
      for (size_t lane = 0; lane < swar::kLanes; ++lane)
        if (c.holds(bytes[lane])) expected |= uint64_t{0x80} << (8 * lane);
      EXPECT_EQ(c.mask(word), expected) << c.name << std::hex << " of " << word;
    }
  }
}

TEST(Swar, LaneCountsAndNibbleSwapsMatchTheBytes) {
  for (const auto& bytes : edge_words()) {
    const uint64_t word = swar::load(bytes.data());
    size_t high = 0;
    // kLanes stands for "no high byte", which is what first_lane must return for an empty mask.
    size_t first_high = swar::kLanes;
    std::array<uint8_t, 8> swapped;
    for (size_t lane = 0; lane < swar::kLanes; ++lane) {
      high += bytes[lane] >= 0x80;
      if (bytes[lane] >= 0x80 && first_high == swar::kLanes) first_high = lane;
      swapped[lane] = static_cast<uint8_t>(bytes[lane] << 4 | bytes[lane] >> 4);
    }
    EXPECT_EQ(swar::count_high_bytes(word), high) << std::hex << word;
    EXPECT_EQ(swar::first_lane(swar::high_bytes(word)), first_high) << std::hex << word;
    EXPECT_EQ(swar::swap_nibbles(word), swar::load(swapped.data())) << std::hex << word;
  }
}

TEST(Swar, LoadAndStoreAnywhereFirstByteInTheLowestLane) {
  const std::array<uint8_t, 11> in = {0xAA, 0xBB, 0xCC, 1, 2, 3, 4, 5, 6, 7, 8};
  // Reading from offset 3 checks both that load needs no alignment and that it is little-endian:
  // byte 1 lands in the low lane.
  EXPECT_EQ(swar::load(in.data() + 3), 0x0807060504030201u);  // unaligned
  std::array<uint8_t, 11> out{};
  swar::store(out.data() + 1, 0x0807060504030201u);
  // The untouched bytes on either side stay zero, so store writes exactly eight bytes at the given
  // address.
  EXPECT_EQ(out, (std::array<uint8_t, 11>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
}

}  // namespace
}  // namespace tessary
