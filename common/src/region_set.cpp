#include "tessary/common/region_set.hpp"

#include <iterator>

namespace tessary {

std::optional<uint64_t> RegionSet::overlap(uint64_t offset, uint64_t size) const {
  if (size == 0 || past_the_last(offset)) return std::nullopt;
  const uint64_t end = offset + size;
  auto next = ranges_.upper_bound(offset);
  if (next != ranges_.begin() && std::prev(next)->second > offset) return offset;
  if (next != ranges_.end() && next->first < end) return next->first;
  return std::nullopt;
}

std::optional<uint64_t> RegionSet::add(uint64_t offset, uint64_t size) {
  if (size == 0) return std::nullopt;
  const uint64_t end = offset + size;
  if (past_the_last(offset)) {
    if (!ranges_.empty() && std::prev(ranges_.end())->second == offset)
      std::prev(ranges_.end())->second = end;
    else
      ranges_.emplace_hint(ranges_.end(), offset, end);
    return std::nullopt;
  }
  if (auto at = overlap(offset, size)) return at;
  auto next = ranges_.upper_bound(offset);
  const bool joins_next = next != ranges_.end() && next->first == end;
  if (next != ranges_.begin()) {
    if (auto prev = std::prev(next); prev->second == offset) {
      prev->second = joins_next ? next->second : end;
      if (joins_next) ranges_.erase(next);
      return std::nullopt;
    }
  }
  if (joins_next) {
    const uint64_t next_end = next->second;
    ranges_.emplace_hint(ranges_.erase(next), offset, next_end);
  } else {
    ranges_.emplace_hint(next, offset, end);
  }
  return std::nullopt;
}

void RegionSet::add_all(const RegionSet& other) {
  for (const auto& [first, end] : other.ranges_)
    add(first, end - first);
}

}  // namespace tessary
