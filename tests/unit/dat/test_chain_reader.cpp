// The chain reader, which checks a run of blocks that follow one another as one range, against a
// walk that checks every block before reading it: the same faults at the same bytes, the same
// bytes read, the same bytes left in `into`; and a check without the bytes against the same walk.
#include <gtest/gtest.h>

#include <random>

#include "dat_walk.hpp"
#include "tessary/common/cursor.hpp"

namespace tessary::dat_walk {
namespace {

using Bytes = std::vector<uint8_t>;

// The plain walk: each block is checked against the chain's own bytes, then against `taken` in
// order, and only then read; the chain's bytes go into `into` once it is done.
class BlockByBlock {
 public:
  BlockByBlock(const Bytes& image, uint32_t block_size) : image_(image), block_size_(block_size) {}

  std::expected<void, ChainFault> read(uint32_t offset, std::span<uint8_t> out, RegionSet* into,
                                       std::span<const Taken> taken) {
    RegionSet blocks;
    auto read = walk(offset, out, blocks, taken);
    if (into) into->add_all(blocks);
    return read;
  }

 private:
  std::expected<void, ChainFault> walk(uint32_t offset, std::span<uint8_t> out, RegionSet& blocks,
                                       std::span<const Taken> taken) {
    if (out.size() > image_.size())
      return std::unexpected(ChainFault{ChainFault::Kind::Outside, offset});
    const auto size = static_cast<uint32_t>(out.size());
    uint32_t written = 0;
    while (written < size) {
      const uint32_t remaining = size - written;
      const uint32_t chunk = std::min(block_size_ - 4, remaining);
      TRY(take(offset, uint64_t{4} + chunk, blocks, taken));
      uint8_t link_bytes[4];
      TRY(copy(link_bytes, offset));
      TRY(copy(out.subspan(written, chunk), uint64_t{offset} + 4));
      const uint32_t link = load_le<uint32_t>(link_bytes);
      if (link == 0) {
        if (remaining > chunk) {
          const uint64_t rest_at = uint64_t{offset} + 4 + chunk;
          TRY(take(rest_at, remaining - chunk, blocks, taken));
          TRY(copy(out.subspan(written + chunk), rest_at));
        }
        return {};
      }
      written += chunk;
      offset = link;
    }
    return {};
  }

  static std::expected<void, ChainFault> take(uint64_t at, uint64_t size, RegionSet& blocks,
                                              std::span<const Taken> taken) {
    if (auto again = blocks.add(at, size))
      return std::unexpected(ChainFault{ChainFault::Kind::Loop, *again});
    for (const Taken& t : taken)
      if (auto shared = t.set->overlap(at, size))
        return std::unexpected(ChainFault{ChainFault::Kind::Shared, *shared, t.by});
    return {};
  }

  std::expected<void, ChainFault> copy(std::span<uint8_t> buf, uint64_t at) const {
    if (at > image_.size() || buf.size() > image_.size() - at)
      return std::unexpected(ChainFault{ChainFault::Kind::Outside, at});
    std::copy_n(image_.begin() + static_cast<ptrdiff_t>(at), buf.size(), buf.begin());
    return {};
  }

  const Bytes& image_;
  uint32_t block_size_;
};

// Which bytes of [0, end) a set holds.
std::vector<bool> members(const RegionSet& set, uint64_t end) {
  std::vector<bool> held(end);
  for (uint64_t b = 0; b < end; ++b)
    held[b] = set.overlap(b, 1).has_value();
  return held;
}

TEST(ChainReader, RunsFailAsBlocksDo) {
  constexpr uint32_t kBlock = 16;
  constexpr uint32_t kBlocks = 14;
  std::mt19937 rng(5);
  auto below = [&rng](uint64_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int round = 0; round < 4000; ++round) {
    // Links to the next block (runs), to none, to any block, or to anywhere; a tail that is not
    // a whole block, so chains read on past the last block run out of the file.
    Bytes image(kBlocks * kBlock + below(kBlock));
    for (uint8_t& b : image)
      b = static_cast<uint8_t>(rng());
    for (uint32_t k = 0; k < kBlocks; ++k) {
      const uint32_t pick = below(10);
      const uint32_t link = pick < 4   ? (k + 1) * kBlock
                            : pick < 6 ? 0
                            : pick < 9 ? below(kBlocks) * kBlock
                                       : below(kBlocks * kBlock + 40);
      store_le<uint32_t>(image.data() + k * kBlock, link);
    }
    // Up to three sets of bytes already taken, and `into` one of them or none.
    const size_t set_count = below(4);
    std::vector<RegionSet> sets(set_count);
    for (RegionSet& set : sets)
      for (uint32_t r = below(3); r > 0; --r)
        set.add(below(image.size()), 1 + below(24));
    std::vector<RegionSet> plain_sets = sets;
    std::vector<RegionSet> check_sets = sets;
    const char* names[] = {"set 0", "set 1", "set 2"};
    std::vector<Taken> taken, plain_taken, check_taken;
    for (size_t s = 0; s < set_count; ++s) {
      taken.push_back({&sets[s], names[s]});
      plain_taken.push_back({&plain_sets[s], names[s]});
      check_taken.push_back({&check_sets[s], names[s]});
    }
    const size_t into = set_count == 0 || below(3) == 0 ? set_count : below(set_count);

    const uint32_t start = below(kBlocks) * kBlock;
    Bytes out(below(kBlocks * (kBlock - 4) + 40));
    Bytes plain_out(out.size());
    const auto source = ByteSource::from_memory(image);
    ChainReader reader(*source, kBlock, round % 2 ? 48 : 0);
    const auto got = reader.read(start, out, into < set_count ? &sets[into] : nullptr, taken);
    const auto want =
        BlockByBlock(image, kBlock)
            .read(start, plain_out, into < set_count ? &plain_sets[into] : nullptr, plain_taken);

    // A check walks the same chain without the bytes, through a reader whose window may or may
    // not hold them, where a chain of consecutive blocks is checked without a walk.
    ChainReader checker(*source, kBlock, round % 3 ? 48 : 0);
    // A reader checks one chain after another: nothing an earlier chain met may count as met by
    // this one.
    if (round % 2 == 0) {
      RegionSet earlier;
      (void)checker.check(below(kBlocks) * kBlock, below(kBlocks * (kBlock - 4) + 40), &earlier,
                          {});
    }
    // As the integrity check does, a window may hold some or all of the chain before the check.
    if (round % 4 == 1) checker.read_ahead(0, image.size());
    if (round % 4 == 3) checker.read_ahead(start, below(image.size()));
    const auto checked = checker.check(
        start, static_cast<uint32_t>(out.size()), into < set_count ? &check_sets[into] : nullptr,
        check_taken);

    SCOPED_TRACE(::testing::Message() << "round " << round);
    ASSERT_EQ(got.has_value(), want.has_value());
    ASSERT_EQ(checked.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(out, plain_out);
    } else {
      for (const ChainFault& fault : {got.error(), checked.error()}) {
        EXPECT_EQ(fault.kind, want.error().kind);
        EXPECT_EQ(fault.at, want.error().at);
        EXPECT_STREQ(fault.by, want.error().by);
      }
    }
    for (size_t s = 0; s < set_count; ++s) {
      ASSERT_EQ(members(sets[s], image.size() + 64), members(plain_sets[s], image.size() + 64));
      ASSERT_EQ(members(check_sets[s], image.size() + 64), members(plain_sets[s], image.size() + 64));
    }
  }
}

}  // namespace
}  // namespace tessary::dat_walk
