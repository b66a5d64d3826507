#pragma once
// Integrity checks of a whole DAT file or TSY archive. Unlike the readers, which stop at the first
// fault, a check reports every problem it finds as a value and goes on: a directory node or an
// index region it cannot trust is skipped, not followed. Only a header that cannot be read ends
// a check, as it ends an open.
//
// Every structure and every resource is read once. Memory holds what finding shared bytes takes
// (the byte ranges read so far, merged where they touch), the directory's entries or one chunk of
// the index, and one resource at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tessary/common/byte_source.hpp"
#include "tessary/dat/error.hpp"

namespace tessary {

struct IntegrityProblem {
  std::string ns;               // an archive entry's namespace label; empty otherwise
  std::optional<uint32_t> id;   // the resource at fault, when there is one
  std::string where;            // otherwise the structure: "free list", "directory node 00012400"
  std::string what;
};

struct IntegrityCheck {
  // Called once per problem, in the order they are found.
  std::function<void(const IntegrityProblem&)> problem;
  // Called after each resource, with the number checked so far of the total; may be empty.
  std::function<void(uint64_t done, uint64_t total)> progress = {};
};

struct IntegrityTotals {
  uint64_t resources = 0;
  uint64_t problems = 0;
};

// DAT file: the header's file size, the free list, the directory (every node readable, entries
// in B-tree order), every resource's block chain, no stored bytes used twice, and every
// compressed resource expanding to its declared size. Resources are checked in the order their
// first blocks lie in the file, so of two sharing bytes the later one is reported.
DatResult<IntegrityTotals> verify_dat(std::unique_ptr<ByteSource> source,
                                      const IntegrityCheck& check);
DatResult<IntegrityTotals> verify_dat(const std::filesystem::path& path,
                                      const IntegrityCheck& check);

// TSY archive: the namespace metadata, the index (readable, sorted and unique by namespace and
// id, within the namespace spans, valid labels, only flag bits 0 and 2), every entry's stored
// bytes inside the data area and used by no other entry, and every entry's data decoding to
// exactly its size.
DatResult<IntegrityTotals> verify_tsy(std::unique_ptr<ByteSource> source,
                                      const IntegrityCheck& check);
DatResult<IntegrityTotals> verify_tsy(const std::filesystem::path& path,
                                      const IntegrityCheck& check);

}  // namespace tessary
