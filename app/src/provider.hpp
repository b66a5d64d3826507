#pragma once
// The opened input: a client DAT file or a TSY archive, chosen by the file name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_error.hpp"
#include "arguments.hpp"
#include "hints.hpp"
#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/dat/records/weenie.hpp"

namespace tessary::app {

// The file PATH opens and its kind, as Provider::open chooses them, without opening it.
AppResult<std::pair<Path, InputKind>> resolve_input(const Path& path);

class Provider {
 public:
  // An explicit .dat/.tsy extension (any case) decides; otherwise an archive beside the path wins
  // over a DAT file, and the path itself is never opened. A file that looks misnamed adds a hint.
  // With `keep`, a DAT file's directory table holds only the resources of that type (see
  // DatDatabase::open); an archive is opened whole.
  static AppResult<Provider> open(const Path& path, Hints& hints,
                                  std::optional<DatFileType> keep = std::nullopt);

  std::string_view label() const;
  uint64_t file_count() const;

  const DatDatabase* dat() const { return std::get_if<DatDatabase>(&inner_); }
  const TsyReader* tsy() const { return std::get_if<TsyReader>(&inner_); }
  // The opened input, whichever kind it is.
  const ByteSource& source() const;
  // The file PATH names, which need not be the one opened (an archive beside it is read instead).
  const std::optional<FileIdentity>& named() const { return named_; }

  // The stored bytes the run has read so far. A resource whose stored bytes reach into them is
  // corruption (no two resources of a sound file share bytes), so no run reads more than the
  // file holds, however its directory or index points.
  RegionSet& read_so_far() const { return read_so_far_; }

 private:
  template <typename Inner>
  Provider(Inner inner, const Path& named) : inner_(std::move(inner)), named_(identity_of(named)) {}
  std::variant<DatDatabase, TsyReader> inner_;
  std::optional<FileIdentity> named_;
  mutable RegionSet read_so_far_;
};

// The resource's complete bytes. A DAT file ignores the namespace. Stored bytes another resource
// of the run already took are corruption (see Provider::read_so_far).
DatResult<std::vector<uint8_t>> get_file_in_namespace(const Provider& provider,
                                                      const std::optional<std::string>& ns,
                                                      uint32_t id);

// The archive index entry behind an id; no entry (never an error) on a DAT file.
DatResult<std::optional<TsyEntry>> get_tsy_entry(const Provider& provider,
                                                 const std::optional<std::string>& ns, uint32_t id);

// An archive entry by optional namespace label and id. Without a label the archive must hold
// exactly one namespace.
DatResult<TsyEntry> find_tsy_entry(const TsyReader& reader, const std::optional<std::string>& ns,
                                   uint32_t id);

// Refuses an output path that is the input file itself (same device and inode), as cp does, so a
// mistyped output name cannot destroy the file being read; nor may it be the file PATH names when
// another one is read in its place.
Status refuse_input_as_output(const Provider& provider, const Path& target);

// The name `export` writes to when no output path is given.
std::string default_export_name(const Provider& provider, const std::optional<std::string>& ns,
                                uint32_t id);

// A resource `weenie-find` looks into, with the namespace label to fetch it by on an archive.
struct WeenieCandidate {
  uint32_t file_id;
  std::optional<std::string> ns;

  friend bool operator==(const WeenieCandidate&, const WeenieCandidate&) = default;
};

// The resources `weenie-find` scans. On a DAT file: every id whose top byte is 0x0E, in ascending
// id order so that every run prints the same, without a label. On an archive: every index entry
// of type 14 in index order with its label, leaving out entries that cannot be read or whose
// namespace is invalid.
std::vector<WeenieCandidate> weenie_candidates(const Provider& provider);
// Candidates in (namespace label, file id) order, unlabelled ones first: the order of the JSON
// documents, whatever order the archive's index has.
void sort_candidates(std::vector<WeenieCandidate>& candidates);
// Reads the weenie tables candidates hold, one after another: a DAT file's through one reader,
// whose window serves the tables that lie in it, instead of a read of the file for each table
// (`weenie-export` of the bench's 5,000 tables: 5,251 reads to 311, 95.0 to 85.8 ms of CPU,
// medians of 11 alternating runs).
class WeenieTableReader {
 public:
  explicit WeenieTableReader(const Provider& provider);
  ~WeenieTableReader();
  // The candidate's resource; one that cannot be read is the error.
  DatResult<std::vector<uint8_t>> bytes(const WeenieCandidate& candidate);
  // A candidate that cannot be read or decoded is the error.
  DatResult<WeenieTable> read(const WeenieCandidate& candidate);

 private:
  const Provider& provider_;
  std::unique_ptr<DatStoredReader> dat_;
};

}  // namespace tessary::app
