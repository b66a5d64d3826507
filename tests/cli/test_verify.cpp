// verify on sound files and on one file per kind of damage, each made by the test-support
// writers; the golden transcripts hold the exact problem lines and the status.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "tessary/common/cursor.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/lrs_encoder.hpp"
#include "tessary/testsupport/record_builders.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::cli_test {
namespace {

using testsupport::counting;

using Bytes = std::vector<uint8_t>;
using testsupport::DatWriter;
using testsupport::TsyBuilder;

// Builds a directory entry that points at whatever bytes the caller picks, with only id, offset
// and size set. The damaged images below use it to aim a second entry at bytes another resource
// already owns, or far beyond them.
DatFileEntry entry(uint32_t id, uint32_t offset, uint32_t size) {
  DatFileEntry e;
  e.id = id;
  e.offset = offset;
  e.size = size;
  return e;
}

// Blocks of 256 bytes, so that small resources take several; a compressed resource and a free
// list, sound.
DatWriter sound_writer() {
  // The writer is returned unfinished, so the free-list builders can damage it before calling
  // finish().
  DatWriter w(256, 1);
  w.add_file(0x01000001, counting(600));
  w.add_file(0x06000001, counting(40));
  w.add_file(0x0E000001, testsupport::compress_lrs("table table table table table!"), 1);
  w.add_free_list(2);
  return w;
}

// The second block of 01000001 links back to its first. (A link in the last block is never
// followed: the size ends the chain there.)
Bytes chain_loop() {
  DatWriter w(256, 1);
  const DatFileEntry e = w.add_file(0x01000001, counting(600));
  // Blocks follow each other at 256-byte steps, so e.offset + 256 is the second block. Pointing it
  // back at e.offset makes the chain cycle before the 600 bytes are read.
  w.link(e.offset + 256, e.offset);
  return w.finish();
}

Bytes chain_outside() {
  DatWriter w(256, 1);
  const DatFileEntry e = w.add_file(0x01000001, counting(600));
  // The first block's link goes to an offset far past the end of this small image.
  w.link(e.offset, 0x00FFFF00);
  // A second entry starts at the same first block but claims 100000 bytes. Its chain would need
  // far more blocks than the file holds.
  w.add_entry(entry(0x01000002, e.offset, 100000));
  return w.finish();
}

Bytes shared_by_resources() {
  DatWriter w(256, 1);
  const DatFileEntry e = w.add_file(0x06000001, counting(40));
  // The entry starts 8 bytes into 06000001's block and takes 20 bytes of it, so the two resources
  // share that block without either one starting at a block boundary.
  w.add_entry(entry(0x06000002, e.offset + 8, 20));
  return w.finish();
}

// 06000002's bytes are those of the directory's only node.
Bytes shared_with_node() {
  DatWriter w(256, 1);
  const DatFileEntry e = w.add_file(0x06000001, counting(40));
  // The node's offset is taken before the node is written, so an entry can name the node's own
  // offset as its data.
  const uint32_t leaf = w.reserve_node();
  w.write_node(leaf, {e, entry(0x06000002, leaf, 40)}, {});
  w.set_root(leaf);
  return w.finish();
}

// Within a single node the entries are listed in descending id order (06000002 before 06000001).
Bytes node_out_of_order() {
  DatWriter w(256, 1);
  const DatFileEntry a = w.add_file(0x06000001, counting(4));
  const DatFileEntry b = w.add_file(0x06000002, counting(4));
  w.set_root(w.add_node({b, a}));
  return w.finish();
}

// The left child holds an id above its parent's entry.
Bytes child_out_of_range() {
  DatWriter w(256, 1);
  DatFileEntry e[4];
  for (uint32_t i = 0; i < 4; ++i)
    e[i] = w.add_file(0x06000001 + 4 * i, counting(4));
  // The ids are 06000001, 06000005, 06000009 and 0600000D. The root holds 06000005, so its left
  // child may only hold lower ids, but it holds 06000009. The right child, with 0600000D, is in
  // range.
  const uint32_t left = w.add_node({e[0], e[2]});
  const uint32_t right = w.add_node({e[3]});
  w.set_root(w.add_node({e[1]}, {left, right}));
  return w.finish();
}

Bytes node_twice() {
  DatWriter w(256, 1);
  const DatFileEntry a = w.add_file(0x06000001, counting(4));
  const DatFileEntry b = w.add_file(0x06000002, counting(4));
  const uint32_t leaf = w.add_node({a});
  // Both child links name the same leaf, so a walk of the tree reaches the leaf, and entry a,
  // twice.
  w.set_root(w.add_node({b}, {leaf, leaf}));
  return w.finish();
}

// The root's chain loops; the resource it would have listed is not checked.
Bytes node_chain_loop() {
  DatWriter w(256, 1);
  const DatFileEntry a = w.add_file(0x06000001, counting(4));
  const uint32_t root = w.add_node({a});
  // The node takes several blocks. Its fourth block, at root + 768, links back to the second, at
  // root + 256, so reading the node never ends.
  w.link(root + 256 * 3, root + 256);
  w.set_root(root);
  return w.finish();
}

Bytes free_list_loop() {
  DatWriter w = sound_writer();
  const uint32_t first = w.add_free_list(3);
  // With 256-byte blocks, first + 512 is the third of the three new free blocks. Linking it to the
  // first closes the list into a cycle.
  w.link(first + 512, first);
  w.header().free_count = 5;
  return w.finish();
}

Bytes free_list_outside() {
  DatWriter w = sound_writer();
  const uint32_t first = w.add_free_list(2);
  // The second free block's link leaves the file.
  w.link(first + 256, 0x00FFFF00);
  w.header().free_count = 3;
  return w.finish();
}

Bytes free_list_short() {
  DatWriter w = sound_writer();
  // sound_writer's free list has two blocks, so a count of 4 runs past the list's end.
  w.header().free_count = 4;
  return w.finish();
}

Bytes free_block_in_use() {
  DatWriter w(256, 1);
  const DatFileEntry e = w.add_file(0x01000001, counting(600));
  // The free list's head is set to the second block of 01000001, a block still holding its data.
  w.header().free_head = e.offset + 256;
  w.header().free_count = 1;
  return w.finish();
}

// One stream declares 10 bytes more than it holds; one is too short to declare any.
Bytes compressed_short() {
  DatWriter w(256, 1);
  Bytes stream = testsupport::compress_lrs("table table table table table!");
  // The stream's first four bytes are read as a little-endian count and written back 10 higher.
  store_le<uint32_t>(stream.data(), load_le<uint32_t>(stream.data()) + 10);
  w.add_file(0x0E000001, stream, 1);
  // Two bytes is shorter than the four-byte field the other stream's count occupies.
  w.add_file(0x0E000002, Bytes{7, 7}, 1);
  return w.finish();
}

Bytes file_size_wrong() {
  Bytes image = sound_writer().finish();
  // One extra 256-byte block is appended after finish(), so the file is longer than the writer
  // laid it out.
  image.resize(image.size() + 256);
  return image;
}

// A loop, a shared block and a short free list at once.
Bytes several() {
  DatWriter w(256, 1);
  const DatFileEntry e = w.add_file(0x01000001, counting(600));
  // This block links to itself.
  w.link(e.offset + 256, e.offset + 256);
  const DatFileEntry f = w.add_file(0x06000001, counting(40));
  // Here the second entry covers exactly the same 40 bytes as 06000001.
  w.add_entry(entry(0x06000002, f.offset, 40));
  w.add_free_list(1);
  // One free block is added against a count of 2.
  w.header().free_count = 2;
  return w.finish();
}

// Written by the archive writer, compressed where it pays.
void write_sound_archive(const fs::path& p) {
  // The 3000 bytes of 'z' give the compressor a case that pays. The empty resource of type 0xFE01
  // gives one with nothing to store. EXPECT_TRUE is used rather than ASSERT so that every failing
  // add is reported.
  auto w = TsyStreamWriter::create(*File::create(p), true);
  EXPECT_TRUE(w->add("eor/portal", 0x0600127D, 6, counting(40)));
  EXPECT_TRUE(w->add_pruned("eor/portal", 0x0E000002, 14, Bytes(3000, 'z')));
  EXPECT_TRUE(w->add("eor/cell", 0xA9B4FFFF, 7, counting(12)));
  EXPECT_TRUE(w->add("eor/cell", 0xA9B40100, 0xFE01, Bytes{}));
  EXPECT_TRUE(TsyStreamWriter::finish(std::move(*w)));
}

// comp_size equals size, so the entry describes bytes stored as they are, under eor/portal.
TsyEntry tsy_entry(uint32_t id, uint64_t offset, uint32_t size) {
  TsyEntry e;
  e.ns = testsupport::ns_bytes("eor/portal");
  e.file_id = id;
  e.offset = offset;
  e.size = size;
  e.comp_size = size;
  return e;
}

// Entry 2 reuses bytes of entry 1; entry 4 is empty where entry 3's bytes are, which is fine.
Bytes tsy_overlap() {
  TsyBuilder b;
  b.add("eor/portal", 1, "abcdef");
  // Entry 1's "abcdef" starts at TsyHeader::kSize, so an offset of kSize + 2 with size 3 lies
  // inside it.
  b.add_entry(tsy_entry(2, TsyHeader::kSize + 2, 3));
  b.add("eor/portal", 3, "ghi");
  // kSize + 7 falls inside entry 3's "ghi", but with size 0 the entry claims no bytes.
  b.add_entry(tsy_entry(4, TsyHeader::kSize + 7, 0));
  return b.build();
}

Bytes tsy_outside_data() {
  TsyBuilder b;
  b.add("eor/portal", 1, "abcdef");
  // Offset 0 lies in the header, and 1000000 lies past the end of this archive.
  b.add_entry(tsy_entry(2, 0, 10));
  b.add_entry(tsy_entry(3, 1000000, 10));
  return b.build();
}

// Frames of two 100-byte blocks: one entry says 300 bytes, one 150; one frame is not a frame.
Bytes tsy_sizes() {
  TsyBuilder b;
  // Each frame holds two 100-byte blocks, 200 bytes in all. Against that, entry 1 declares 300 and
  // entry 2 declares 150, while entry 5's 200 matches.
  b.add("eor/portal", 1, testsupport::zstd_rle_frame(2, 100), TsyEntry::kCompressed, 300);
  b.add("eor/portal", 2, testsupport::zstd_rle_frame(2, 100), TsyEntry::kCompressed, 150);
  b.add("eor/portal", 3, "not a frame", TsyEntry::kCompressed, 40);
  // The entry is stored uncompressed: 3 bytes held, 5 declared.
  b.add("eor/portal", 4, "abc", 0, 5);
  b.add("eor/portal", 5, testsupport::zstd_rle_frame(2, 100), TsyEntry::kCompressed, 200);
  return b.build();
}

Bytes tsy_index_order() {
  TsyBuilder b;
  // The ids go 2 then 1 (out of order), then 5 twice (a duplicate), and entry 6 sets flag bit 0x08
  // beside kPruned.
  b.add("eor/portal", 2, "b");
  b.add("eor/portal", 1, "a");
  b.add("eor/portal", 5, "c");
  b.add("eor/portal", 5, "d");
  b.add("eor/portal", 6, "e", 0x08 | TsyEntry::kPruned);
  return b.build();
}

// The spans say two eor/cell entries, but the second is eor/portal; one label is not UTF-8.
Bytes tsy_spans() {
  TsyBuilder b;
  b.add("eor/cell", 1, "a");
  b.add("eor/portal", 1, "b");
  // A first byte of 0xFF cannot occur in UTF-8, so this label fails decoding.
  b.add("eor/portal", 2, "c").entries().back().ns[0] = 0xFF;
  // The span records are set by hand: eor/cell from index 0 for 2 entries, and eor/portal from
  // index 2 for 1 entry. Index 1, however, is eor/portal.
  b.records(
      {{testsupport::ns_bytes("eor/cell"), 0, 2}, {testsupport::ns_bytes("eor/portal"), 2, 1}});
  return b.build();
}

Bytes tsy_bad_metadata() {
  TsyBuilder b;
  b.add("eor/portal", 1, "a");
  // The same id is added twice, and the metadata is replaced by twelve zero bytes.
  b.add("eor/portal", 1, "b");
  b.metadata(Bytes(12, 0));
  return b.build();
}

class Fixture : public FixtureDir {
 public:
  Fixture() {
    add("sound.dat", sound_writer().finish());
    add("empty.dat", DatWriter().finish());
    add("cell.dat", [] {
      DatWriter w(256, 2);
      for (uint32_t id : {0xA9B4FFFFu, 0xA9B4FFFEu, 0xA9B40100u})
        w.add_file(id, counting(300));
      return w.finish();
    }());
    add("chain_loop.dat", chain_loop());
    add("chain_outside.dat", chain_outside());
    add("shared_by_resources.dat", shared_by_resources());
    add("shared_with_node.dat", shared_with_node());
    add("node_out_of_order.dat", node_out_of_order());
    add("child_out_of_range.dat", child_out_of_range());
    add("node_twice.dat", node_twice());
    add("node_chain_loop.dat", node_chain_loop());
    add("free_list_loop.dat", free_list_loop());
    add("free_list_outside.dat", free_list_outside());
    add("free_list_short.dat", free_list_short());
    add("free_block_in_use.dat", free_block_in_use());
    add("compressed_short.dat", compressed_short());
    add("file_size.dat", file_size_wrong());
    add("several.dat", several());
    // 336 zero bytes, the image behind the header_unreadable case.
    add("short.dat", Bytes(0x150, 0));
    // The archive is written straight to disk rather than through add(), so known() must register
    // it with the fixture.
    write_sound_archive(*this / "sound.tsy");
    known("sound.tsy");
    add("empty.tsy", TsyBuilder().build());
    add("overlap.tsy", tsy_overlap());
    add("outside_data.tsy", tsy_outside_data());
    add("sizes.tsy", tsy_sizes());
    add("index_order.tsy", tsy_index_order());
    add("spans.tsy", tsy_spans());
    add("bad_metadata.tsy", tsy_bad_metadata());
    add("text.tsy", "a text file, not an archive\n");
  }
};

const GoldenTable kVerifyDat{
    {"verify_dat_sound", {"verify", "sound.dat"}},
    {"verify_dat_empty", {"verify", "empty.dat"}},
    {"verify_dat_cell", {"verify", "cell.dat"}},
    {"verify_dat_chain_loop", {"verify", "chain_loop.dat"}},
    {"verify_dat_chain_outside", {"verify", "chain_outside.dat"}},
    {"verify_dat_shared_by_resources", {"verify", "shared_by_resources.dat"}},
    {"verify_dat_shared_with_node", {"verify", "shared_with_node.dat"}},
    {"verify_dat_node_out_of_order", {"verify", "node_out_of_order.dat"}},
    {"verify_dat_child_out_of_range", {"verify", "child_out_of_range.dat"}},
    {"verify_dat_node_twice", {"verify", "node_twice.dat"}},
    {"verify_dat_node_chain_loop", {"verify", "node_chain_loop.dat"}},
    {"verify_dat_free_list_loop", {"verify", "free_list_loop.dat"}},
    {"verify_dat_free_list_outside", {"verify", "free_list_outside.dat"}},
    {"verify_dat_free_list_short", {"verify", "free_list_short.dat"}},
    {"verify_dat_free_block_in_use", {"verify", "free_block_in_use.dat"}},
    {"verify_dat_compressed_short", {"verify", "compressed_short.dat"}},
    {"verify_dat_file_size", {"verify", "file_size.dat"}},
    {"verify_dat_several", {"verify", "several.dat"}},
    {"verify_dat_several_json", {"verify", "several.dat", "--json"}},
    {"verify_dat_header_unreadable", {"verify", "short.dat"}},
    {"verify_missing_file", {"verify", "absent.dat"}},
};

TEST(Verify, DatFiles) {
  run_golden_cases<Fixture>(kVerifyDat);
}

const GoldenTable kVerifyTsy{
    {"verify_tsy_sound", {"verify", "sound.tsy"}},
    {"verify_tsy_sound_json", {"verify", "sound.tsy", "--json"}},
    {"verify_tsy_empty", {"verify", "empty.tsy"}},
    {"verify_tsy_overlap", {"verify", "overlap.tsy"}},
    {"verify_tsy_outside_data", {"verify", "outside_data.tsy"}},
    {"verify_tsy_sizes", {"verify", "sizes.tsy"}},
    {"verify_tsy_index_order", {"verify", "index_order.tsy"}},
    {"verify_tsy_spans", {"verify", "spans.tsy"}},
    {"verify_tsy_bad_metadata", {"verify", "bad_metadata.tsy"}},
    {"verify_tsy_spans_json", {"verify", "spans.tsy", "--json"}},
    {"verify_tsy_not_an_archive", {"verify", "text.tsy"}},
};

TEST(Verify, Archives) {
  run_golden_cases<Fixture>(kVerifyTsy);
}

}  // namespace
}  // namespace tessary::cli_test
