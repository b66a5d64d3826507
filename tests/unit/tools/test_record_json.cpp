// The lines of `list --json` on a DAT file and on an archive against the objects the JSON writer
// makes of the same entries, so that the lines made from prepared pieces cannot drift from the
// documented objects.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessary/tools/record_json.hpp"

namespace tessary {
namespace {

ResourceNamespace label(std::string_view text) {
  auto ns = ResourceNamespace::create(text);
  EXPECT_TRUE(ns) << text;
  return *ns;
}

TEST(TsyEntryLines, AreTheWritersLines) {
  // Namespaces, types and flags change back and forth, so that every kept piece is left and come
  // back to; the labels need escapes, the longest past a block; the numbers reach their widest.
  const ResourceNamespace cell = label("eor/cell");
  const ResourceNamespace odd = label("q\"uote\\d \x01\xC2\x9B \xE2\x82\xAC");
  const ResourceNamespace wide = label(std::string(32, '\x1F'));
  const uint32_t texture = 0x06;
  struct Case {
    const ResourceNamespace* ns;
    TsyEntry entry;
  };
  const Case cases[] = {
      {&cell, {.file_id = 0, .type_id = 0, .offset = 0, .size = 0, .comp_size = 0, .flags = 0}},
      {&cell, {.file_id = 257, .type_id = 0, .offset = 267, .size = 265, .comp_size = 197,
               .flags = TsyEntry::kCompressed}},
      {&odd, {.file_id = UINT32_MAX, .type_id = texture, .offset = UINT64_MAX,
              .size = UINT32_MAX, .comp_size = UINT32_MAX, .flags = TsyEntry::kPruned}},
      {&cell, {.file_id = 99999999, .type_id = texture, .offset = 100000000, .size = 10,
               .comp_size = 9, .flags = 0xFF}},
      {&wide, {.file_id = 1, .type_id = 0xDEADBEEF, .offset = 1ull << 32, .size = 16,
               .comp_size = 16, .flags = TsyEntry::kCompressed | TsyEntry::kPruned}},
      {&odd, {.file_id = 2, .type_id = 0, .offset = 3, .size = 4, .comp_size = 5, .flags = 2}},
      {&cell, {.file_id = 3, .type_id = 0xDEADBEEF, .offset = 9, .size = 8, .comp_size = 7,
               .flags = 1}},
  };
  std::string expected;
  JsonWriter w([&expected](std::string_view piece) { expected += piece; },
               JsonWriter::Layout::Compact);
  TsyEntryJson objects;
  TsyEntryLines lines;
  fmt::memory_buffer got;
  const ResourceNamespace* ns = nullptr;
  for (const Case& c : cases) {
    objects.write(w, c.entry, *c.ns);
    if (c.ns != ns) lines.start_namespace(*(ns = c.ns));
    lines.append(got, c.entry);
  }
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(std::string(got.data(), got.size()), expected);
}

TEST(DatEntryLines, AreTheWritersLines) {
  // Types change back and forth (the kept piece is left and come back to) and differ between
  // dataset kinds; the numbers reach their widest.
  const DatFileEntry entries[] = {
      {.bit_flags = 0, .id = 0, .offset = 0, .size = 0, .timestamp = 0, .version = 0},
      {.bit_flags = 1, .id = 0x06000001, .offset = 1024, .size = 40, .timestamp = 7, .version = 2},
      {.bit_flags = UINT32_MAX, .id = UINT32_MAX, .offset = UINT32_MAX, .size = UINT32_MAX,
       .timestamp = UINT32_MAX, .version = UINT32_MAX},
      {.bit_flags = 0, .id = 0x0100FFFF, .offset = 99999, .size = 100000, .timestamp = 1,
       .version = 1},
      {.bit_flags = 0, .id = 0x06000002, .offset = 10, .size = 9, .timestamp = 0, .version = 0},
      {.bit_flags = 0, .id = 0x0100FFFE, .offset = 3, .size = 4, .timestamp = 5, .version = 6},
  };
  for (const DatasetKind kind :
       {DatasetKind::Portal, DatasetKind::Cell, DatasetKind::OtherRetail, DatasetKind::NotRetail}) {
    std::string expected;
    JsonWriter w([&expected](std::string_view piece) { expected += piece; },
                 JsonWriter::Layout::Compact);
    DatEntryJson objects(kind);
    DatEntryLines lines(kind);
    fmt::memory_buffer got;
    for (const DatFileEntry& e : entries) {
      objects.write(w, e);
      lines.append(got, e);
    }
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(std::string(got.data(), got.size()), expected) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tessary
