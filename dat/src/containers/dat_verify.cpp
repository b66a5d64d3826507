// The DAT file's integrity check: the strict reader's walks (dat_walk), run so that each fault is
// reported and the check goes on.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dat_walk.hpp"
#include "tessary/common/cursor.hpp"
#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/containers/file_source.hpp"
#include "tessary/dat/containers/lrs.hpp"
#include "tessary/dat/containers/verify.hpp"

namespace tessary {

namespace {

using dat_walk::ChainFault;
using dat_walk::NodeFault;
using dat_walk::Taken;

std::string chain_problem(const ChainFault& f) {
  switch (f.kind) {
    case ChainFault::Kind::Loop:
      return fmt::format("block chain loops at offset {:08X}", f.at);
    case ChainFault::Kind::Shared:
      return fmt::format("stored bytes at offset {:08X} are also used by {}", f.at, f.by);
    case ChainFault::Kind::Outside:
      return fmt::format("block chain runs past the end of the file at offset {:08X}", f.at);
    case ChainFault::Kind::Io:
      break;
  }
  return fmt::format("cannot be read at offset {:08X}: {}", f.at, f.io.message);
}

std::string node_problem(const NodeFault& f) {
  switch (f.kind) {
    case NodeFault::Kind::TooDeep:
      return fmt::format("nested deeper than {} levels", DatDatabase::kMaxDepth);
    case NodeFault::Kind::Again:
      return "referenced more than once";
    case NodeFault::Kind::Chain:
      return chain_problem(f.chain);
    case NodeFault::Kind::Decode:
      break;
    case NodeFault::Kind::OutOfOrder:
      return fmt::format("entry {:08X} comes after {:08X} in the same node", f.id, f.other);
    case NodeFault::Kind::BelowRange:
      return fmt::format("entry {:08X} is not above {:08X}, its parent's entry before it", f.id,
                         f.other);
    case NodeFault::Kind::AboveRange:
      return fmt::format("entry {:08X} is not below {:08X}, its parent's entry after it", f.id,
                         f.other);
  }
  std::string text;
  for (const std::string& part : f.error->chain())
    text += (text.empty() ? "" : ": ") + part;
  return text;
}

}  // namespace

// A friend of DatDatabase: it opens the header alone and reads the directory tolerantly.
class DatIntegrity {
 public:
  DatIntegrity(DatDatabase db, const IntegrityCheck& check)
      : db_(std::move(db)), check_(check), length_(db_.source().size()) {}

  static DatResult<IntegrityTotals> run(std::unique_ptr<ByteSource> source,
                                        const IntegrityCheck& check) {
    return without_exhaustion([&]() -> DatResult<IntegrityTotals> {
      DatIntegrity v(TRY(DatDatabase::open_header(std::move(source))), check);
      v.header();
      v.free_list();
      TRY(v.directory());
      v.resources();
      return v.totals_;
    });
  }

 private:
  void report(std::optional<uint32_t> id, std::string where, std::string what) {
    ++totals_.problems;
    check_.problem(IntegrityProblem{{}, id, std::move(where), std::move(what)});
  }

  void header() {
    const uint32_t said = db_.header().file_size;
    if (said != length_)
      report({}, "header",
             fmt::format("file_size says {} bytes, the file holds {}", said, length_));
  }

  // From free_head through each block's link, for free_count blocks.
  void free_list() {
    const DatHeader& h = db_.header();
    uint64_t at = h.free_head;
    for (uint32_t walked = 0; walked < h.free_count; ++walked) {
      if (at == 0)
        return report({}, "free list",
                      fmt::format("ends after {} of {} blocks", walked, h.free_count));
      if (at > length_ || h.block_size > length_ - at)
        return report({}, "free list",
                      fmt::format("block at offset {:08X} lies outside the file", at));
      if (free_.add(at, h.block_size))
        return report({}, "free list", fmt::format("loops back to offset {:08X}", at));
      uint8_t link[4];
      if (auto read = db_.source().read_exact_at(link, at); !read)
        return report({}, "free list",
                      fmt::format("cannot be read at offset {:08X}: {}", at, read.error().message));
      at = load_le<uint32_t>(link);
    }
  }

  DatResult<void> directory() {
    const Taken free{&free_, "a free block"};
    dat_walk::DirectoryHooks hooks{[this](const NodeFault& f) {
                                     report({}, fmt::format("directory node {:08X}", f.node),
                                            node_problem(f));
                                   },
                                   std::span(&free, 1),
                                   {}};
    TRY(db_.read_directory(&hooks));
    directory_ = std::move(hooks.directory);
    return {};
  }

  void resources() {
    const std::vector<Taken> others{{&directory_, "a directory node"},
                                    {&resources_, "another resource"},
                                    {&free_, "a free block"}};
    dat_walk::ChainReader reader(db_.source(), db_.header().block_size);
    const uint64_t total = db_.entries().size();
    totals_.resources = total;
    uint64_t done = 0;
    // Resources are visited in the order their first blocks lie in the file, and read through
    // a window of the file that moves forward: one read serves many small resources. Against
    // one read per resource in id order, this saves 60% of `verify` of the bench cell DAT
    // (0.97 s to 0.39 s of CPU).
    std::vector<uint32_t> order(total);
    for (uint32_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::ranges::sort(order, {}, [this](uint32_t i) { return db_.entries()[i].offset; });
    for (const uint32_t i : order) {
      const DatFileEntry& e = db_.entries()[i];
      if (check_.progress) check_.progress(done++, total);
      // No chain holds more bytes than the file: refused before allocating.
      if (e.size > length_) {
        report(e.id, {}, fmt::format("size {} is larger than the file", e.size));
        continue;
      }
      // A resource's blocks usually follow one another: the window holds the whole chain.
      if (const uint64_t span = reader.contiguous_span(e.size); !reader.holds(e.offset, span))
        reader.read_ahead(e.offset, std::max<uint64_t>(span, kWindow));
      if (!e.compressed()) {
        // Only a compressed resource's bytes are looked at; the others' chains are checked where
        // the window read them, so no resource is held whole for its blocks' sake: a check needs
        // the window and the largest compressed resource, not the largest resource. It saves the
        // copy too (5 to 12% of `verify` of the bench portal DAT, alternating runs on a busy
        // machine).
        if (auto checked = reader.check(e.offset, e.size, &resources_, others); !checked)
          report(e.id, {}, chain_problem(checked.error()));
        continue;
      }
      // Only grown: the chain overwrites what the buffer held, which is never cleared first. This
      // saves a third of the instructions of `verify` of the bench portal DAT (1.27 G to 0.85 G).
      if (stored_.size() < e.size) stored_.resize(e.size);
      const std::span<uint8_t> stored(stored_.data(), e.size);
      if (auto read = reader.read(e.offset, stored, &resources_, others); !read)
        report(e.id, {}, chain_problem(read.error()));
      else
        expansion(e, stored);
    }
    if (check_.progress) check_.progress(done, total);
  }

  // The LRS stream stops quietly where it ends; here ending short of its size is a problem.
  void expansion(const DatFileEntry& e, std::span<const uint8_t> stored) {
    const std::optional<uint32_t> declared = lrs_declared_size(stored);
    if (!declared)
      return report(e.id, {},
                    fmt::format("compressed stream of {} bytes is too short to declare a size",
                                stored.size()));
    const size_t expanded = lrs_expanded_size(stored);
    if (expanded != *declared)
      report(e.id, {},
             fmt::format("compressed stream ends after {} of its {} bytes", expanded, *declared));
  }

  static constexpr uint64_t kWindow = 1 << 20;

  DatDatabase db_;
  const IntegrityCheck& check_;
  uint64_t length_;
  IntegrityTotals totals_;
  RegionSet free_;
  RegionSet directory_;
  RegionSet resources_;
  std::vector<uint8_t> stored_;  // holds the resource being checked
};

DatResult<IntegrityTotals> verify_dat(std::unique_ptr<ByteSource> source,
                                      const IntegrityCheck& check) {
  return DatIntegrity::run(std::move(source), check);
}

DatResult<IntegrityTotals> verify_dat(const std::filesystem::path& path,
                                      const IntegrityCheck& check) {
  return verify_dat(TRY(open_file_source(path)), check);
}

}  // namespace tessary
