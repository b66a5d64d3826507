#include "tessary/common/region_set.hpp"

#include <algorithm>
#include <iterator>

namespace tessary {

uint64_t RegionSet::search(uint64_t offset, uint64_t size) const {
  const uint64_t end = offset + size;
  // The stretch around `offset` that neither part holds: from the end of the range before it to
  // the first of the range after it, in each part.
  uint64_t from = 0;
  uint64_t to = UINT64_MAX;
  const auto next_in_order = std::ranges::upper_bound(in_order_, offset, {}, &Range::first);
  if (next_in_order != in_order_.begin()) {
    if (std::prev(next_in_order)->end > offset) return offset;
    from = std::prev(next_in_order)->end;
  }
  if (next_in_order != in_order_.end()) to = next_in_order->first;
  const auto next_other = others_.upper_bound(offset);
  if (next_other != others_.begin()) {
    if (std::prev(next_other)->second > offset) return offset;
    from = std::max(from, std::prev(next_other)->second);
  }
  if (next_other != others_.end()) to = std::min(to, next_other->first);
  if (to < end) return to;
  clear_from_ = from;
  clear_to_ = to;
  return kNone;
}

uint64_t RegionSet::insert(uint64_t offset, uint64_t size) {
  if (size == 0) return kNone;
  const uint64_t end = offset + size;
  if (offset >= end_) {
    append(offset, end);
    return kNone;
  }
  if (const uint64_t at = search(offset, size); at != kNone) return at;
  forget_clear();  // the search above found the stretch this range now lies in
  // Below the end of all held and overlapping nothing, so it ends before the last range: end_
  // stays.
  auto next = others_.upper_bound(offset);
  const bool joins_next = next != others_.end() && next->first == end;
  if (next != others_.begin()) {
    if (auto prev = std::prev(next); prev->second == offset) {
      prev->second = joins_next ? next->second : end;
      if (joins_next) others_.erase(next);
      return kNone;
    }
  }
  if (joins_next) {
    const uint64_t next_end = next->second;
    others_.emplace_hint(others_.erase(next), offset, next_end);
  } else {
    others_.emplace_hint(next, offset, end);
  }
  return kNone;
}

void RegionSet::add_all(const RegionSet& other) {
  for (const Range& r : other.in_order_)
    add(r.first, r.end - r.first);
  for (const auto& [first, end] : other.others_)
    add(first, end - first);
}

void RegionSet::clear() {
  in_order_.clear();
  others_.clear();
  end_ = 0;
  forget_clear();
}

}  // namespace tessary
