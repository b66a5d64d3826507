#pragma once
// Byte ranges of a file already read, to notice bytes met a second time: a block chain that comes
// back to a block, two directory nodes sharing a block, two resources sharing stored bytes. In a
// sound file none of these happen, so what a reader does for a file stays bounded by its length.
// Ranges are kept disjoint, and ranges that touch merge, so a chain whose blocks follow one
// another costs one range, not one per block.

#include <absl/container/btree_map.h>

#include <cstdint>
#include <iterator>
#include <optional>

namespace tessary {

class RegionSet {
 public:
  // The first byte of [offset, offset + size) already held, if any.
  std::optional<uint64_t> overlap(uint64_t offset, uint64_t size) const;
  // Adds [offset, offset + size) unless it overlaps; returns the overlap, as overlap() does.
  std::optional<uint64_t> add(uint64_t offset, uint64_t size);
  // Adds every range of `other` that does not overlap one held.
  void add_all(const RegionSet& other);
  void clear() { ranges_.clear(); }

 private:
  // Whether `offset` lies at or past the end of the last range. Ranges mostly arrive in file
  // order (a walk in file order adds each after the last), so add() and overlap() answer those
  // from the last range without a search: 37% of `verify` of the bench cell DAT (0.38 s to 0.24 s
  // of CPU, medians of 7 alternating runs).
  // RegionSet.AgreesWithAByteMap checks both paths against a map of every byte.
  bool past_the_last(uint64_t offset) const {
    return ranges_.empty() || std::prev(ranges_.end())->second <= offset;
  }

  absl::btree_map<uint64_t, uint64_t> ranges_;  // first byte -> one past the last
};

}  // namespace tessary
