/*
 * Builds, once at opening, the tables serve reads without the file lock: a row per resource, taken
 * from a DAT directory or an archive index, then a count per type made from those rows. open must
 * index before count_types, which reads rows_. select answers row filters from a small cache kept
 * most recently used last, guarded by its own lock.
 */
#include "serve/catalog.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>

#include "hints.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary::app::serve {

AppResult<std::unique_ptr<ServedFile>> ServedFile::open(const Path& path) {
  // The hints Provider::open adds are gathered here and never shown.
  Hints unused;
  Provider provider = TRY(Provider::open(path, unused));
  std::unique_ptr<ServedFile> file(new ServedFile(path.string(), std::move(provider)));
  if (const DatDatabase* db = file->provider_.dat())
    file->index_dat(*db);
  else
    file->index_archive(*file->provider_.tsy());
  file->count_types();
  return file;
}

void ServedFile::index_dat(const DatDatabase& db) {
  const DatasetKind kind = dataset_kind(db.header());
  const std::span<const DatFileEntry> entries = db.entries();
  rows_.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i)
    rows_.push_back({entries[i].id, uint32_t(entries[i].file_type_in_dat(kind)), i, 0});
}

void ServedFile::index_archive(const TsyReader& reader) {
  std::optional<ResourceNamespace> last;
  uint32_t last_index = 0;
  for (TsyIndexWalker walker(reader); !walker.done();) {
    // first is the index position of the chunk's first entry, so first + i places each entry in
    // the whole index.
    const uint32_t first = walker.position();
    auto chunk = walker.next_chunk();
    // A chunk or namespace that cannot be read stops the walk, keeping the rows gathered so far.
    if (!chunk) return;
    for (uint32_t i = 0; i < chunk->size(); ++i) {
      const TsyEntry& e = (*chunk)[i];
      // Labels are looked up only when the namespace bytes change, so a run of entries in one
      // namespace costs no search.
      if (!last || last->bytes() != e.ns) {
        auto ns = e.namespace_id();
        if (!ns) return;
        last = *ns;
        const auto known = std::ranges::find(labels_, ns->as_str());
        // Computed before any append, so a new label gets the old size as its index: namespaces A,
        // B, A number 0, 1, 0.
        last_index = static_cast<uint32_t>(known - labels_.begin());
        if (known == labels_.end()) labels_.emplace_back(ns->as_str());
      }
      rows_.push_back({e.file_id, e.type_id, first + i, last_index});
    }
  }
}

void ServedFile::count_types() {
  absl::flat_hash_map<uint32_t, uint64_t> counts;
  for (const ResourceRow& row : rows_) ++counts[row.type];
  for (const auto& [type, count] : counts) types_.push_back({type, count});
  // Hash map order is unspecified, so types are sorted by code.
  std::ranges::sort(types_, {}, &TypeCount::type);
}

std::shared_ptr<const std::vector<uint32_t>> ServedFile::select(const RowFilter& filter) const {
  // The key holds every field of the filter, with UINT32_MAX meaning all namespaces: none unset,
  // no namespace, types {6} and no range give "false|4294967295|6,".
  std::string key = fmt::format("{}|{}|", filter.none, filter.ns.value_or(UINT32_MAX));
  for (uint32_t type : filter.selection.types) fmt::format_to(std::back_inserter(key), "{},", type);
  if (const auto& r = filter.selection.range)
    fmt::format_to(std::back_inserter(key), "|{}-{}", r->first, r->last);
  {
    std::lock_guard guard(selected_lock_);
    const auto kept = std::ranges::find(selected_, key, &Selected::key);
    if (kept != selected_.end()) {
      // A hit moves to the end, keeping the least recently used first.
      std::rotate(kept, kept + 1, selected_.end());
      return selected_.back().rows;
    }
  }
  auto rows = std::make_shared<std::vector<uint32_t>>();
  // The scan runs without a lock, since rows_ never changes after opening.
  if (!filter.none)
    for (uint32_t i = 0; i < rows_.size(); ++i) {
      const ResourceRow& row = rows_[i];
      if ((!filter.ns || row.ns == *filter.ns) && filter.selection.matches(row.id, row.type))
        rows->push_back(i);
    }
  std::lock_guard guard(selected_lock_);
  // Once eight answers are kept, the least recently used one is dropped.
  if (selected_.size() == kKeptSelections) selected_.erase(selected_.begin());
  selected_.push_back({std::move(key), rows});
  return rows;
}

}  // namespace tessary::app::serve
