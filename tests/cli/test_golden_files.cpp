// The golden directory holds exactly the transcripts the case tables name, each named once: a file
// no case uses would otherwise go stale unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "harness.hpp"

namespace tessary::cli_test {
namespace {

TEST(GoldenFiles, EachFileBelongsToExactlyOneCase) {
  std::set<std::string> used;
  for (const auto& [name, uses] : golden_names()) {
    EXPECT_EQ(uses, 1) << "golden name " << name << " is used by " << uses << " cases";
    used.insert(name);
  }
  std::set<std::string> present;
  for (const auto& e : fs::directory_iterator(GOLDEN_DIR))
    present.insert(e.path().extension() == ".txt" ? e.path().stem().string()
                                                  : e.path().filename().string());
  std::vector<std::string> unused;
  std::vector<std::string> missing;
  std::ranges::set_difference(present, used, std::back_inserter(unused));
  std::ranges::set_difference(used, present, std::back_inserter(missing));
  EXPECT_EQ(unused, std::vector<std::string>{}) << "files in " << GOLDEN_DIR << " no case uses";
  EXPECT_EQ(missing, std::vector<std::string>{}) << "golden names with no file";
}

}  // namespace
}  // namespace tessary::cli_test
