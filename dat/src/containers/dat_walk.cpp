#include "dat_walk.hpp"

#include <algorithm>
#include <utility>

#include "tessary/common/cursor.hpp"

namespace tessary::dat_walk {

void ChainReader::read_ahead(uint64_t offset, size_t size) {
  ahead_at_ = offset;
  ahead_size_ = offset < file_length_ ? std::min<uint64_t>(size, file_length_ - offset) : 0;
  furthest_ = std::max(furthest_, ahead_at_ + ahead_size_);
  ahead_.resize(std::max(ahead_.size(), ahead_size_));
  if (!source_.read_exact_at(std::span(ahead_.data(), ahead_size_), offset)) ahead_size_ = 0;
}

uint64_t ChainReader::contiguous_span(uint64_t size) const {
  if (size == 0) return 0;
  const uint64_t payload = block_size_ - 4;
  const uint64_t full_blocks = (size - 1) / payload;
  return full_blocks * block_size_ + 4 + (size - full_blocks * payload);
}

std::expected<void, ChainFault> ChainReader::read(uint32_t offset, std::span<uint8_t> out,
                                                  RegionSet* into, std::span<const Taken> taken) {
  // Every byte of a chain lies in the file, so a larger size cannot be satisfied.
  if (out.size() > file_length_)
    return std::unexpected(ChainFault{ChainFault::Kind::Outside, offset});
  ChainPosition at{offset};
  return read_part(at, out, into, taken, true);
}

std::expected<void, ChainFault> ChainReader::read_part(ChainPosition& pos, std::span<uint8_t> out,
                                                       RegionSet* into,
                                                       std::span<const Taken> taken, bool last) {
  if (out.size() > file_length_)
    return std::unexpected(ChainFault{ChainFault::Kind::Outside, pos.offset});
  return walk(pos, out.data(), static_cast<uint32_t>(out.size()), into, taken, last);
}

std::expected<void, ChainFault> ChainReader::check(uint32_t offset, uint32_t size, RegionSet* into,
                                                   std::span<const Taken> taken) {
  if (size > file_length_) return std::unexpected(ChainFault{ChainFault::Kind::Outside, offset});
  if (TRY(check_in_window(offset, size, into, taken))) return {};
  ChainPosition at{offset};
  return walk(at, nullptr, size, into, taken, true);
}

std::expected<const uint8_t*, ChainFault> ChainReader::check_in_window(
    uint32_t offset, uint32_t size, RegionSet* into, std::span<const Taken> taken) {
  if (!consecutive_in_window(offset, size)) return nullptr;
  // As the walk would: the blocks make one run, checked as one, and the window is not read again.
  start_chain();
  TRY(settle(Run{offset, offset + contiguous_span(size)}, into, taken, true));
  return ahead_.data() + (offset - ahead_at_) + 4;
}

bool ChainReader::consecutive_in_window(uint32_t offset, uint32_t size) const {
  const uint64_t span = contiguous_span(size);
  // The walk puts a link and the data after it in one run only below 4 GiB.
  if (size == 0 || offset + span > UINT32_MAX || !holds(offset, span)) return false;
  const uint8_t* block = ahead_.data() + (offset - ahead_at_);
  // Every block but the last links to the one after it; the last one's link is not followed.
  for (uint64_t next = offset + block_size_; next < offset + span; next += block_size_) {
    if (load_le<uint32_t>(block) != next) return false;
    block += block_size_;
  }
  return true;
}

std::expected<void, ChainFault> ChainReader::walk(ChainPosition& pos, uint8_t* out, uint32_t size,
                                                  RegionSet* into, std::span<const Taken> taken,
                                                  bool last) {
  if (!pos.started) {
    start_chain();
    pos.started = true;
  }
  const uint32_t payload = block_size_ - 4;
  Run run;
  // Bytes that do not continue the run: the run is checked first, then they start the next.
  auto begin_run = [&](uint64_t at, uint64_t end, bool rest) -> std::expected<void, ChainFault> {
    if (run.end == at && run.at != run.end) {
      if (rest) run.rest = at;
      run.end = end;
      return {};
    }
    TRY(settle(run, into, taken, false));
    run = Run{at, end, rest ? at : UINT64_MAX};
    return {};
  };
  // A read fails only after the blocks before it and its own passed their checks.
  auto read_checked = [&](uint8_t* buf, size_t n, uint64_t at) -> std::expected<void, ChainFault> {
    if (auto read = read_at(buf, n, at); !read) {
      TRY(settle(run, into, taken, true));
      return read;
    }
    return {};
  };
  if (pos.contiguous) {
    TRY(begin_run(pos.offset, pos.offset + size, true));
    TRY(read_checked(out, size, pos.offset));
    pos.offset += size;
    return settle(run, into, taken, last);
  }
  uint32_t written = 0;
  uint64_t offset = pos.offset;
  while (written < size) {
    const uint32_t remaining = size - written;
    const uint32_t chunk = std::min(payload, remaining);
    uint8_t link_bytes[4];
    // The data starts at offset + 4 in 32-bit arithmetic.
    const uint32_t data_at = uint32_t(offset + 4);
    if (offset > UINT32_MAX - 4) {
      // The data does not follow the link: each is checked alone.
      TRY(begin_run(offset, uint64_t{offset} + 4, false));
      TRY(begin_run(data_at, uint64_t{data_at} + chunk, false));
      TRY(settle(run, into, taken, false));
      run = Run{};
    } else {
      TRY(begin_run(offset, uint64_t{offset} + 4 + chunk, false));
    }
    const bool runs_on = written == 0 || offset == ahead_at_ + ahead_size_;
    if (window_ != 0 && runs_on && !holds(offset, 4)) {
      // A chain that starts just past all read so far (but for the rest of a block) reads a whole
      // window, where the chains after it most likely lie; while that window lasts, a one-block
      // chain elsewhere is read on its own rather than in its place. Windows only move on, so
      // they read no more than the file. Against a read ahead of each chain alone, this saves 52%
      // of `convert` of the bench cell DAT (1.26 s to 0.61 s of CPU, medians of 7 alternating
      // runs pinned to one core): one read per window, not one per resource.
      const bool streaming =
          written == 0 && offset >= furthest_ && offset - furthest_ < block_size_;
      const uint64_t span = std::min<uint64_t>(contiguous_span(remaining), window_);
      if (streaming || !(streamed_ && span <= block_size_)) {
        read_ahead(offset, static_cast<size_t>(streaming ? window_ : span));
        streamed_ = streaming;
      }
    }
    TRY(read_checked(link_bytes, 4, offset));
    TRY(read_checked(out ? out + written : nullptr, chunk, data_at));
    const uint32_t link = load_le<uint32_t>(link_bytes);
    if (link == 0) {
      // The last block holds all that is left, contiguously, even past its own end.
      const uint64_t rest_at = uint64_t{data_at} + chunk;
      if (remaining > chunk) {
        TRY(begin_run(rest_at, rest_at + (remaining - chunk), true));
        TRY(read_checked(out ? out + written + chunk : nullptr, remaining - chunk, rest_at));
      }
      pos = {rest_at + (remaining - chunk), true, true};
      return settle(run, into, taken, last);
    }
    written += chunk;
    offset = link;
  }
  pos.offset = offset;
  return settle(run, into, taken, last);
}

std::expected<void, ChainFault> ChainReader::settle(const Run& run, RegionSet* into,
                                                    std::span<const Taken> taken, bool last) {
  // An empty run checks nothing, but the last settles what the chain read before.
  if (run.at == run.end && !last) return {};
  const uint64_t size = run.end - run.at;
  // The start of the block (or of the rest past the last block) that holds byte `at`.
  auto block_of = [&](uint64_t at) {
    return at >= run.rest ? run.rest : run.at + (at - run.at) / block_size_ * block_size_;
  };
  // The first failing block; on a tie its own bytes, then the first of `taken`.
  std::optional<ChainFault> fault;
  uint64_t failed = UINT64_MAX;
  if (auto again = own_.overlap(run.at, size)) {
    fault = ChainFault{ChainFault::Kind::Loop, *again};
    failed = block_of(*again);
  }
  for (const Taken& t : taken) {
    if (auto shared = t.set->overlap(run.at, size); shared && block_of(*shared) < failed) {
      fault = ChainFault{ChainFault::Kind::Shared, *shared, t.by};
      failed = block_of(*shared);
    }
  }
  // What passed: all of it, or the blocks before the failing one and, when that one failed only
  // for `taken`, it too.
  uint64_t passed = run.end;
  if (fault) {
    const uint64_t block_end =
        failed >= run.rest ? run.end : std::min(failed + block_size_, run.end);
    passed = fault->kind == ChainFault::Kind::Loop ? failed : block_end;
  }
  // The chain's bytes go into `into` once it is done with them, as one range per stretch of
  // touching bytes; a chain of one run never needs its own set.
  const bool done = last || fault;
  if (passed > run.at) {
    if (done && !jumped_) {
      if (into) into->add(run.at, passed - run.at);
    } else {
      own_.add(run.at, passed - run.at);
      jumped_ = true;
    }
  }
  if (done && into && jumped_) into->add_all(own_);
  if (fault) return std::unexpected(*fault);
  return {};
}

std::expected<void, ChainFault> ChainReader::read_at(uint8_t* buf, size_t size, uint64_t offset) {
  if (offset > file_length_ || size > file_length_ - offset)
    return std::unexpected(ChainFault{ChainFault::Kind::Outside, offset});
  if (!holds(offset, size)) {
    // A check reads what the window lacks all the same, so a file that cannot be read fails it
    // as it fails a read.
    if (!buf) {
      if (unheld_.size() < size) unheld_.resize(size);
      buf = unheld_.data();
    }
    if (auto read = source_.read_exact_at(std::span(buf, size), offset); !read)
      return std::unexpected(ChainFault{ChainFault::Kind::Io, offset, "", std::move(read).error()});
    return {};
  }
  if (buf) std::copy_n(ahead_.data() + (offset - ahead_at_), size, buf);
  return {};
}

std::expected<void, NodeFault> DirectoryWalker::fault(NodeFault f) {
  if (!tolerate_) return std::unexpected(std::move(f));
  tolerate_(f);
  return {};
}

std::expected<void, NodeFault> DirectoryWalker::node(uint32_t offset, int depth,
                                                     std::optional<uint32_t> after,
                                                     std::optional<uint32_t> before) {
  if (offset == 0) return {};
  if (depth >= DatDatabase::kMaxDepth) return fault({NodeFault::Kind::TooDeep, offset});
  // A node reached twice is a cycle or a shared subtree; either would make the walk repeat
  // itself, exponentially so when many branches share a node.
  if (!visited_.insert(offset).second) return fault({NodeFault::Kind::Again, offset});
  reader_.read_ahead(offset, reader_.contiguous_span(DatDirectoryNode::kSize));
  auto read = reader_.read(offset, bytes_, &directory_, node_taken_);
  if (!read) return fault({NodeFault::Kind::Chain, offset, read.error()});
  Cursor c(bytes_);
  const DatDirectoryNode n = DatDirectoryNode::read(c);
  if (auto decoded = c.result(); !decoded)
    return fault({NodeFault::Kind::Decode, offset, {}, DatError(std::move(decoded).error())});
  if (tolerate_)
    if (auto misplaced = order_fault(offset, n, after, before)) tolerate_(*misplaced);
  const uint32_t first = next_in_walk_;
  next_in_walk_ += static_cast<uint32_t>(n.entries.size());
  if (n.leaf()) {
    for (uint32_t i = 0; i < n.entries.size(); ++i)
      emit(n.entries[i], first + i);
    return {};
  }
  const auto children =
      static_cast<uint32_t>(std::min<size_t>(n.entries.size(), DatDirectoryNode::kBranches - 1));
  for (uint32_t i = 0; i <= children; ++i) {
    const std::optional<uint32_t> child_after = i > 0 ? n.entries[i - 1].id : after;
    const std::optional<uint32_t> child_before = i < n.entries.size() ? n.entries[i].id : before;
    TRY(node(n.branches[i], depth + 1, child_after, child_before));
    if (i < n.entries.size()) emit(n.entries[i], first + i);
  }
  return {};
}

std::optional<NodeFault> DirectoryWalker::order_fault(uint32_t offset, const DatDirectoryNode& n,
                                                      std::optional<uint32_t> after,
                                                      std::optional<uint32_t> before) const {
  for (size_t i = 0; i < n.entries.size(); ++i) {
    const uint32_t id = n.entries[i].id;
    if (i > 0 && id <= n.entries[i - 1].id)
      return NodeFault{NodeFault::Kind::OutOfOrder, offset, {}, {}, id, n.entries[i - 1].id};
    if (after && id <= *after)
      return NodeFault{NodeFault::Kind::BelowRange, offset, {}, {}, id, *after};
    if (before && id >= *before)
      return NodeFault{NodeFault::Kind::AboveRange, offset, {}, {}, id, *before};
  }
  return std::nullopt;
}

void DirectoryWalker::emit(const DatFileEntry& e, uint32_t walk_position) {
  if (keep_ && e.file_type_in_dat(kind_) != *keep_) return;
  if (!out_.empty() && e.id <= out_.back().id) ascending_ = false;
  out_.push_back(e);
  walk_order_.push_back(walk_position);
}

void sort_keeping_last(DatEntryTable& entries, const std::vector<uint32_t>& walk_order) {
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::ranges::sort(order, [&](uint32_t a, uint32_t b) {
    return std::pair(entries[a].id, walk_order[a]) < std::pair(entries[b].id, walk_order[b]);
  });
  DatEntryTable sorted;
  sorted.reserve(entries.size());
  for (size_t i = 0; i < order.size(); ++i)
    if (i + 1 == order.size() || entries[order[i + 1]].id != entries[order[i]].id)
      sorted.push_back(entries[order[i]]);
  entries.swap(sorted);
}

}  // namespace tessary::dat_walk
