#include "tessary/common/region_set.hpp"

#include <iterator>

namespace tessary {

uint64_t RegionSet::search(uint64_t offset, uint64_t size) const {
  const uint64_t end = offset + size;
  auto next = ranges_.upper_bound(offset);
  if (next != ranges_.begin() && std::prev(next)->second > offset) return offset;
  if (next != ranges_.end() && next->first < end) return next->first;
  clear_from_ = next == ranges_.begin() ? 0 : std::prev(next)->second;
  clear_to_ = next == ranges_.end() ? UINT64_MAX : next->first;
  return kNone;
}

uint64_t RegionSet::insert(uint64_t offset, uint64_t size) {
  if (size == 0) return kNone;
  const uint64_t end = offset + size;
  forget_clear();
  if (past_the_last(offset)) {
    if (!ranges_.empty() && std::prev(ranges_.end())->second == offset)
      std::prev(ranges_.end())->second = end;
    else
      ranges_.emplace_hint(ranges_.end(), offset, end);
    return kNone;
  }
  if (auto at = overlap(offset, size)) return *at;
  forget_clear();  // the search above may have found the stretch this range now lies in
  auto next = ranges_.upper_bound(offset);
  const bool joins_next = next != ranges_.end() && next->first == end;
  if (next != ranges_.begin()) {
    if (auto prev = std::prev(next); prev->second == offset) {
      prev->second = joins_next ? next->second : end;
      if (joins_next) ranges_.erase(next);
      return kNone;
    }
  }
  if (joins_next) {
    const uint64_t next_end = next->second;
    ranges_.emplace_hint(ranges_.erase(next), offset, next_end);
  } else {
    ranges_.emplace_hint(next, offset, end);
  }
  return kNone;
}

void RegionSet::add_all(const RegionSet& other) {
  for (const auto& [first, end] : other.ranges_)
    add(first, end - first);
}

}  // namespace tessary
