#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "tessary/common/region_set.hpp"

namespace tessary {
namespace {

// Every byte of a small file, held or not: the plain reference for RegionSet's answers.
class ByteMap {
 public:
  std::optional<uint64_t> overlap(uint64_t offset, uint64_t size) const {
    for (uint64_t at = offset; at < offset + size; ++at)
      if (held_[at]) return at;
    return std::nullopt;
  }
  std::optional<uint64_t> add(uint64_t offset, uint64_t size) {
    if (auto at = overlap(offset, size)) return at;
    for (uint64_t at = offset; at < offset + size; ++at)
      held_[at] = true;
    return std::nullopt;
  }

 private:
  std::vector<bool> held_ = std::vector<bool>(512);
};

TEST(RegionSet, AgreesWithAByteMap) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    RegionSet set;
    ByteMap map;
    // Ranges mostly after the last one added (touching it or not), some anywhere, some empty.
    // Every other round adds first and then only asks, as a check of every resource asks of the
    // directory's bytes; the others mix the two, so remembered answers meet later additions.
    uint64_t next = 0;
    for (int step = 0; step < 60; ++step) {
      const uint64_t size = rng() % 12;
      const uint64_t offset = rng() % 3 ? next + rng() % 3 : rng() % 480;
      next = std::max(next, offset + size);
      if (next > 480) next = 0;
      if (round % 2 ? rng() % 2 == 1 : step < 30) {
        ASSERT_EQ(set.add(offset, size), map.add(offset, size)) << round << " " << step;
      } else {
        ASSERT_EQ(set.overlap(offset, size), map.overlap(offset, size)) << round << " " << step;
      }
    }
  }
}

}  // namespace
}  // namespace tessary
