// The integrity checks on sound files big enough for a directory of several levels and an index
// of several chunks: nothing is reported, every resource is counted. (Each kind of damage has its
// golden case in tests/cli/test_verify.cpp.)
#include <gtest/gtest.h>

#include "tessary/common/io.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/dat/containers/verify.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"

namespace tessary {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes resource(uint32_t i) {
  return Bytes(i % 700, static_cast<uint8_t>(i));
}

struct Gathered {
  std::vector<IntegrityProblem> problems;
  uint64_t last_done = 0;
  IntegrityCheck check() {
    return {[this](const IntegrityProblem& p) { problems.push_back(p); },
            [this](uint64_t done, uint64_t) { last_done = done; }};
  }
};

TEST(Verify, SoundDatOfSeveralLevelsReportsNothing) {
  for (uint32_t block_size : {64u, 256u, 1024u}) {
    testsupport::DatWriter w(block_size, 2);
    // Over 61 * 62 entries: a root, a level of inner nodes and leaves.
    for (uint32_t i = 0; i < 4000; ++i) {
      const uint32_t id = 0x01000000 + i * 3;
      if (i % 5 == 0)
        w.add_file(id, testsupport::compress_lrs(resource(i)), 1);
      else
        w.add_file(id, resource(i));
    }
    w.add_free_list(3);
    const Bytes image = w.finish();
    Gathered g;
    auto totals = verify_dat(ByteSource::from_memory(image), g.check());
    ASSERT_TRUE(totals) << totals.error().message();
    EXPECT_EQ(totals->resources, 4000u) << block_size;
    EXPECT_EQ(totals->problems, 0u) << block_size;
    EXPECT_TRUE(g.problems.empty()) << g.problems.front().where << g.problems.front().what;
    EXPECT_EQ(g.last_done, 4000u);
  }
}

TEST(Verify, SoundArchiveOfSeveralNamespacesReportsNothing) {
  TsyWriter w;
  for (uint32_t i = 0; i < 5000; ++i)
    ASSERT_TRUE(w.add(i % 3 == 0 ? "eor/cell" : "eor/portal", i, 6, resource(i)));
  const auto path = std::filesystem::temp_directory_path() / "tessary_verify_sound.tsy";
  ASSERT_TRUE(TsyWriter::write(std::move(w), path));
  Gathered g;
  auto totals = verify_tsy(path, g.check());
  std::filesystem::remove(path);
  ASSERT_TRUE(totals) << totals.error().message();
  EXPECT_EQ(totals->resources, 5000u);
  EXPECT_EQ(totals->problems, 0u);
  EXPECT_TRUE(g.problems.empty()) << g.problems.front().where << g.problems.front().what;
  EXPECT_EQ(g.last_done, 5000u);
}

}  // namespace
}  // namespace tessary
