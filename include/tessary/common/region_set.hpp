#pragma once
// Byte ranges of a file already read, to notice bytes met a second time: a block chain that comes
// back to a block, two directory nodes sharing a block, two resources sharing stored bytes. In a
// sound file none of these happen, so what a reader does for a file stays bounded by its length.
// Ranges are kept disjoint, and a range that touches the one before it where it is added merges
// with it, so a chain whose blocks follow one another costs one range, not one per block.
//
// overlap() remembers the stretch between two ranges where it last found nothing, so even its
// const calls must not run on one set from two threads at once.

#include <absl/container/btree_map.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessary {

class RegionSet {
 public:
  // The first byte of [offset, offset + size) already held, if any.
  std::optional<uint64_t> overlap(uint64_t offset, uint64_t size) const {
    if (size == 0 || offset >= end_ || in_clear(offset, offset + size)) return std::nullopt;
    return held(search(offset, size));
  }
  // Adds [offset, offset + size) unless it overlaps; returns the overlap, as overlap() does.
  std::optional<uint64_t> add(uint64_t offset, uint64_t size) {
    if (size != 0 && offset >= end_) {
      append(offset, offset + size);
      return std::nullopt;
    }
    return held(insert(offset, size));
  }
  // Adds every range of `other` that does not overlap one held.
  void add_all(const RegionSet& other);
  void clear();

 private:
  struct Range {
    uint64_t first;
    uint64_t end;  // one past the last byte
  };

  // Ranges mostly arrive in file order (a walk in file order adds each after the last), so a
  // query at or past the end of all held is answered at once, and a range added there goes at
  // the end of a plain array: 37% of `verify` of the bench cell DAT for the queries (0.38 s to
  // 0.24 s of CPU, medians of 7 alternating runs), and for the additions, against putting every
  // range in the ordered map, another 5% (250 to 238 ms of CPU, medians of 15 alternating runs).
  // Other ranges go in the map.
  void append(uint64_t first, uint64_t end) {
    forget_clear();
    if (!in_order_.empty() && in_order_.back().end == first)
      in_order_.back().end = end;
    else
      in_order_.push_back({first, end});
    end_ = end;
  }

  // The functions out of line answer a plain number, kNone for no overlap, which the inline ones
  // turn into the optional: an optional returned from out of line was built in memory and
  // reloaded whole, a stall on every call. No held byte is kNone, as every range ends at or
  // below it.
  static constexpr uint64_t kNone = UINT64_MAX;
  static std::optional<uint64_t> held(uint64_t at) {
    return at == kNone ? std::nullopt : std::optional(at);
  }
  uint64_t search(uint64_t offset, uint64_t size) const;
  uint64_t insert(uint64_t offset, uint64_t size);

  // A set that does not change while many queries move forward through it (the directory's
  // bytes while every resource is checked) answers them from the stretch between two ranges that
  // the last search found empty, without a search. With the inline answers above: 13% of
  // `verify` of the bench cell DAT (217 to 189 ms of CPU, medians of 11 alternating runs).
  bool in_clear(uint64_t offset, uint64_t end) const {
    return offset >= clear_from_ && end <= clear_to_;
  }
  // Called on every change, so a remembered stretch never holds a range.
  void forget_clear() { clear_from_ = clear_to_ = 0; }

  // RegionSet.AgreesWithAByteMap checks every path against a map of every byte, with queries
  // after additions and mixed with them, in order and not.
  std::vector<Range> in_order_;                 // each added past the end of all held then
  absl::btree_map<uint64_t, uint64_t> others_;  // first byte -> one past the last
  uint64_t end_ = 0;                            // one past the last byte held; 0 when empty
  // [clear_from_, clear_to_) holds no byte of any range; empty when nothing is known.
  mutable uint64_t clear_from_ = 0;
  mutable uint64_t clear_to_ = 0;
};

}  // namespace tessary
