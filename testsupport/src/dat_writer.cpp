/*
 * Lays out a DAT image in memory as a growing byte vector. The constructor reserves the header
 * area, rounded up to a block boundary. Each chain, free list and directory node is then appended
 * as whole blocks at the end. Every block holds a 4-byte little-endian link to the next block
 * followed by block_size - 4 payload bytes, and the last link is 0. Unless set_root() was called,
 * finish() sorts the added entries by id and builds a balanced tree bottom-up. Children are
 * written before their parents, so each branch offset is known when the parent node is written.
 * The header is written last.
 */
#include "tessary/testsupport/dat_writer.hpp"

#include <algorithm>
#include <cstring>

#include "tessary/common/cursor.hpp"

namespace tessary::testsupport {

DatWriter::DatWriter(uint32_t block_size, uint32_t dataset, uint32_t magic) {
  header_.magic = magic;
  header_.block_size = block_size;
  header_.dataset = dataset;
  // Blocks start after the header, on a block boundary as in retail files.
  const uint64_t first = DatHeader::kOffset + DatHeader::kSize;
  // Rounds the header's end up to the next block boundary; if the header ended at byte 400 with
  // 256-byte blocks, the image would start 512 bytes long. Block sizes below 8 leave the area
  // unrounded.
  image_.assign(block_size >= 8 ? (first + block_size - 1) / block_size * block_size : first, 0);
}

uint32_t DatWriter::allocate_blocks(uint64_t payload_bytes) {
  const uint32_t payload = header_.block_size - 4;
  // Allocates at least one block even for no payload. For example, a 1716-byte node in 1024-byte
  // blocks (1020 payload bytes each) takes (1716 + 1019) / 1020 = 2 blocks.
  const uint64_t blocks = std::max<uint64_t>(1, (payload_bytes + payload - 1) / payload);
  const auto offset = static_cast<uint32_t>(image_.size());
  image_.resize(image_.size() + blocks * header_.block_size, 0);
  return offset;
}

void DatWriter::write_chain_at(uint32_t offset, std::span<const uint8_t> data) {
  const uint32_t payload = header_.block_size - 4;
  size_t done = 0;
  for (;;) {
    // The blocks are contiguous, so each link is simply the next block's offset. The loop runs at
    // least once, so empty data still gets one block with a zero link.
    const size_t chunk = std::min<size_t>(payload, data.size() - done);
    std::memcpy(image_.data() + offset + 4, data.data() + done, chunk);
    done += chunk;
    const uint32_t next = done < data.size() ? offset + header_.block_size : 0;
    store_le<uint32_t>(image_.data() + offset, next);
    if (next == 0) return;
    offset = next;
  }
}

uint32_t DatWriter::add_chain(std::span<const uint8_t> data) {
  // Empty data gets no block and offset 0, which then marks an entry that has no data.
  if (data.empty()) return 0;
  const uint32_t offset = allocate_blocks(data.size());
  write_chain_at(offset, data);
  return offset;
}

DatFileEntry DatWriter::add_file(uint32_t id, std::span<const uint8_t> stored, uint32_t bit_flags) {
  DatFileEntry e;
  e.bit_flags = bit_flags;
  e.id = id;
  e.offset = add_chain(stored);
  e.size = static_cast<uint32_t>(stored.size());
  files_.push_back(e);
  return e;
}

DatFileEntry DatWriter::add_file(uint32_t id, std::string_view stored, uint32_t bit_flags) {
  return add_file(id, std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()),
                  bit_flags);
}

void DatWriter::link(uint32_t block, uint32_t next) {
  // Overwrites the 4 bytes at `block`, which hold the link of a chain block; `block` must lie
  // within the image written so far.
  store_le<uint32_t>(image_.data() + block, next);
}

uint32_t DatWriter::add_free_list(uint32_t blocks) {
  const uint32_t first = static_cast<uint32_t>(image_.size());
  image_.resize(image_.size() + uint64_t{blocks} * header_.block_size, 0);
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t at = first + i * header_.block_size;
    // Each block links to the next and the last links to 0. For example, 3 blocks of 1024 bytes at
    // offset 4096 link 4096 → 5120 → 6144 → 0.
    link(at, i + 1 < blocks ? at + header_.block_size : 0);
  }
  // With zero blocks the head, tail and count are 0 and no bytes are added, yet the returned
  // offset is still the current image end.
  header_.free_head = blocks ? first : 0;
  header_.free_tail = blocks ? first + (blocks - 1) * header_.block_size : 0;
  header_.free_count = blocks;
  return first;
}

std::vector<uint8_t> DatWriter::encode_node(const std::vector<DatFileEntry>& entries,
                                            const std::vector<uint32_t>& branches, int64_t count) {
  using Node = DatDirectoryNode;
  // Sized first to hold every entry so the copies below cannot overrun, then padded or cut to
  // kSize.
  std::vector<uint8_t> node(Node::kEntriesAt + DatFileEntry::kSize * entries.size(), 0);
  // Branches beyond kBranches are ignored, and missing ones stay 0.
  for (size_t i = 0; i < branches.size() && i < Node::kBranches; ++i)
    store_le<uint32_t>(node.data() + 4 * i, branches[i]);
  // A negative count stores the real number of entries. Any other value is stored as given, so a
  // node can claim more or fewer entries than it holds.
  store_le<uint32_t>(node.data() + 4 * Node::kBranches,
                     count < 0 ? static_cast<uint32_t>(entries.size())
                               : static_cast<uint32_t>(count));
  uint8_t* p = node.data() + Node::kEntriesAt;
  for (const DatFileEntry& e : entries) {
    const auto record = encode_record(e);
    p = std::copy(record.begin(), record.end(), p);
  }
  // Pads a short node with zeros and truncates a long one, so entries that do not fit in kSize
  // bytes are dropped.
  node.resize(Node::kSize, 0);
  return node;
}

uint32_t DatWriter::reserve_node() {
  // Reserving blocks before writing lets a node's offset be given to a parent, or to the node
  // itself, before write_node fills it in.
  return allocate_blocks(DatDirectoryNode::kSize);
}

void DatWriter::write_node(uint32_t offset, const std::vector<DatFileEntry>& entries,
                           const std::vector<uint32_t>& branches, int64_t count) {
  write_chain_at(offset, encode_node(entries, branches, count));
}

uint32_t DatWriter::add_node(const std::vector<DatFileEntry>& entries,
                             const std::vector<uint32_t>& branches, int64_t count) {
  const uint32_t offset = reserve_node();
  write_node(offset, entries, branches, count);
  return offset;
}

// Up to 61 entries make a leaf; more make an internal node whose c - 1 entries separate c
// children that share the rest evenly.
uint32_t DatWriter::build_tree(std::span<const DatFileEntry> entries) {
  const size_t n = entries.size();
  if (n <= DatDirectoryNode::kMaxEntries) return add_node({entries.begin(), entries.end()});
  // For n = 200 entries: (200 + 61) / 62 + 1 = 5 children. rest = 196 is split 40, 39, 39, 39, 39,
  // with 4 separators between the children. Every child then fits in a leaf.
  const size_t children =
      std::min<size_t>(DatDirectoryNode::kBranches,
                       (n + DatDirectoryNode::kMaxEntries) / (DatDirectoryNode::kMaxEntries + 1) + 1);
  const size_t rest = n - (children - 1);
  std::vector<DatFileEntry> own;
  std::vector<uint32_t> branches;
  size_t pos = 0;
  for (size_t c = 0; c < children; ++c) {
    const size_t take = rest / children + (c < rest % children ? 1 : 0);
    branches.push_back(build_tree(entries.subspan(pos, take)));
    pos += take;
    // The separators are taken from between the children's slices, so with sorted ids each
    // separator falls between its neighbours' ranges.
    if (c + 1 < children) own.push_back(entries[pos++]);
  }
  return add_node(own, branches);
}

std::vector<uint8_t> DatWriter::finish() {
  if (!explicit_root_) {
    std::vector<DatFileEntry> sorted = files_;
    // The stable sort keeps entries with duplicate ids in the order they were added.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DatFileEntry& a, const DatFileEntry& b) { return a.id < b.id; });
    root_ = sorted.empty() ? 0 : build_tree(sorted);
  }
  header_.root_offset = root_;
  header_.file_size = static_cast<uint32_t>(image_.size());
  const auto h = encode_record(header_);
  // The header goes in last because the root offset and file size are known only now.
  std::memcpy(image_.data() + DatHeader::kOffset, h.data(), h.size());
  return image_;
}

}  // namespace tessary::testsupport
