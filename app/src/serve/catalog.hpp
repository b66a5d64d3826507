#pragma once
// The files `serve` opened, each with what its pages ask for again and again made once at
// opening: every resource's id, type and place in listing order, and the count of each type.
//
// The library's readers are single-threaded: whoever reads through a file's provider holds the
// file's lock for as long as it does (reading, and converting, which may fetch a palette). The
// tables built at opening never change and are read without it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_error.hpp"
#include "arguments.hpp"
#include "provider.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app::serve {

struct ResourceRow {
  uint32_t id = 0;
  uint32_t type = 0;      // the DAT classification's code, or the archive entry's type_id
  uint32_t position = 0;  // in the DAT file's entries(), or the archive's index
  uint32_t ns = 0;        // in ServedFile::labels(); 0 on a DAT file
};

struct TypeCount {
  uint32_t type = 0;
  uint64_t count = 0;
};

// Which rows a table page shows: the selection (types and an id range) within one namespace or
// all. `none` marks a filter nothing can match (an id range and a prefix that do not meet).
struct RowFilter {
  ResourceSelection selection;
  std::optional<uint32_t> ns;
  bool none = false;

  bool all() const { return !none && !ns && selection.types.empty() && !selection.range; }
};

class ServedFile {
 public:
  // Opens PATH as every command opens it and builds the tables. An archive whose index cannot be
  // read to its end lists the entries before the fault, as `list` prints them.
  static AppResult<std::unique_ptr<ServedFile>> open(const Path& path);

  // The path as given on the command line.
  const std::string& name() const { return name_; }
  std::mutex& lock() const { return lock_; }
  // Only with lock() held.
  const Provider& provider() const { return provider_; }

  std::span<const ResourceRow> rows() const { return rows_; }
  std::span<const TypeCount> types() const { return types_; }
  // The archive's namespace labels in order of first appearance; empty for a DAT file.
  const std::vector<std::string>& labels() const { return labels_; }

  // The positions in rows() a filter keeps, ascending. The last few answers are kept, so the
  // pages after the first cost no scan.
  std::shared_ptr<const std::vector<uint32_t>> select(const RowFilter& filter) const;

 private:
  ServedFile(std::string name, Provider provider)
      : name_(std::move(name)), provider_(std::move(provider)) {}
  void index_dat(const DatDatabase& db);
  void index_archive(const TsyReader& reader);
  void count_types();

  std::string name_;
  mutable std::mutex lock_;
  Provider provider_;
  std::vector<ResourceRow> rows_;
  std::vector<TypeCount> types_;
  std::vector<std::string> labels_;

  struct Selected {
    std::string key;
    std::shared_ptr<const std::vector<uint32_t>> rows;
  };
  static constexpr size_t kKeptSelections = 8;
  mutable std::mutex selected_lock_;
  mutable std::vector<Selected> selected_;  // most recently used last
};

}  // namespace tessary::app::serve
