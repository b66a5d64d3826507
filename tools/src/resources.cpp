/*
 * Gathers resources from DAT databases and archives into a plan of references, then reads them
 * back. add_dat and add_archive append one reference for each selected entry, carrying an interned
 * namespace label index, and total the stored bytes. finish must run after them: it renumbers
 * labels into byte order, sorts references by namespace and id, and rejects repeats. ResourceInput
 * wraps either kind of source and reads a reference by position, going through a cached chunk of
 * index entries for archives.
 */
#include "tessary/tools/resources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "tessary/common/cursor.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary {

namespace {

// Index entries read at once when a plan moves through an archive.
constexpr uint32_t kIndexChunk = 4096;

}  // namespace

std::string unpack_file_name(uint32_t id, uint32_t type) {
  // Ids take eight uppercase hex digits and types as few as needed: id 0x1A with type 0x6 gives
  // 0000001A.6.
  return fmt::format("{:08X}.{:X}", id, type);
}

std::string label_as_file_name(std::string_view label) {
  std::string name(label);
  for (char& c : name)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  return name;
}

const DatDatabase* ResourceInput::dat() const {
  const auto* dat = std::get_if<const DatDatabase*>(&inner_);
  return dat ? *dat : nullptr;
}

const TsyReader* ResourceInput::archive() const {
  const auto* archive = std::get_if<const TsyReader*>(&inner_);
  return archive ? *archive : nullptr;
}

DatResult<TsyEntry> ResourceInput::entry_at(uint32_t position) {
  // Valid only when the input wraps an archive, since archive() is null otherwise.
  const TsyReader& reader = *archive();
  // Served from the cached chunk when position falls inside it; comparing the difference avoids
  // overflow in chunk_first_ plus the chunk size.
  if (position >= chunk_first_ && position - chunk_first_ < chunk_.size())
    return chunk_[position - chunk_first_];
  // Reads up to kIndexChunk entries from position, fewer near the end: with 10000 entries,
  // position 8192 loads 1808. position must be below entry_count or the subtraction wraps.
  const uint32_t count = std::min(kIndexChunk, reader.header().entry_count - position);
  std::vector<uint8_t> bytes(size_t{count} * TsyEntry::kSize);
  const uint64_t at = reader.header().index_offset + uint64_t{position} * TsyEntry::kSize;
  // A chunk that cannot be read whole is left to the entry's own read, which names the failure.
  if (!reader.source().read_exact_at(bytes, at)) return reader.read_entry_at(position);
  Cursor c(bytes);
  chunk_.resize(count);
  for (TsyEntry& e : chunk_)
    read_record_into(c, e);
  // chunk_first_ is set only after a whole read, so a failed read leaves the previous chunk in
  // place.
  chunk_first_ = position;
  return chunk_.front();
}

DatResult<std::vector<uint8_t>> ResourceInput::read(const ResourceRef& ref,
                                                    RegionSet* read_before) {
  if (const DatDatabase* db = dat())
    return dat_reader_->resource(db->entries()[ref.position], read_before);
  return archive()->read_entry_data(TRY(entry_at(ref.position)), read_before);
}

DatResult<uint64_t> ResourceInput::stored_size(const ResourceRef& ref) {
  if (const DatDatabase* db = dat()) return db->entries()[ref.position].size;
  return TRY(entry_at(ref.position)).comp_size;
}

// A linear search keeps labels unique, and the returned index stays stable until finish renumbers
// the labels.
uint32_t ResourcePlan::label_index(std::string_view label) {
  const auto it = std::ranges::find(labels_, label);
  if (it != labels_.end()) return static_cast<uint32_t>(it - labels_.begin());
  labels_.emplace_back(label);
  return static_cast<uint32_t>(labels_.size() - 1);
}

DatResult<void> ResourcePlan::add_dat(const DatDatabase& dat, uint16_t input,
                                      std::string_view label, const ResourceSelection& selection) {
  return without_exhaustion([&]() -> DatResult<void> {
    const uint32_t ns = label_index(label);
    const DatasetKind kind = dataset_kind(dat.header());
    const std::span<const DatFileEntry> entries = dat.entries();
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const uint32_t type = uint32_t(entries[i].file_type_in_dat(kind));
      if (!selection.matches(entries[i].id, type)) continue;
      // DAT references are never marked pruned.
      refs_.push_back({entries[i].id, type, i, ns, input, false});
      stored_bytes_ += entries[i].size;
    }
    return {};
  });
}

DatResult<void> ResourcePlan::add_archive(const TsyReader& archive, uint16_t input,
                                          const std::optional<std::string>& only,
                                          const ResourceSelection& selection) {
  return without_exhaustion([&]() -> DatResult<void> {
    // Entries of one namespace are neighbours in a sound index, so a label is checked and looked
    // up once per run of entries.
    std::optional<ResourceNamespace::Bytes> last;
    std::optional<uint32_t> ns;
    for (TsyIndexWalker walker(archive); !walker.done();) {
      const uint32_t first = walker.position();
      const std::span<const TsyEntry> chunk = TRY(walker.next_chunk());
      for (uint32_t i = 0; i < chunk.size(); ++i) {
        const TsyEntry& e = chunk[i];
        if (last != e.ns) {
          last = e.ns;
          const ResourceNamespace label = TRY(e.namespace_id());
          // When only is set, entries from other namespaces get no label index and are skipped,
          // and their labels are never interned.
          ns = !only || label.as_str() == *only ? std::optional(label_index(label.as_str()))
                                                : std::nullopt;
        }
        if (!ns || !selection.matches(e.file_id, e.type_id)) continue;
        // first + i is the entry's position in the whole index, which is what entry_at expects.
        refs_.push_back({e.file_id, e.type_id, first + i, *ns, input, e.pruned()});
        stored_bytes_ += e.comp_size;
      }
    }
    return {};
  });
}

DatResult<void> ResourcePlan::finish() {
  return without_exhaustion([&]() -> DatResult<void> {
    // Labels renumbered in byte order, which for labels without NUL is the order of their
    // zero-filled stored form.
    std::vector<uint32_t> order(labels_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::ranges::sort(order, {}, [&](uint32_t i) -> const std::string& { return labels_[i]; });
    std::vector<uint32_t> renumbered(labels_.size());
    std::vector<std::string> sorted;
    for (uint32_t i = 0; i < order.size(); ++i) {
      // renumbered maps each old index to its new one: labels b, a give order {1, 0} and
      // renumbered {1, 0}.
      renumbered[order[i]] = i;
      sorted.push_back(std::move(labels_[order[i]]));
    }
    labels_ = std::move(sorted);
    for (ResourceRef& r : refs_)
      r.ns = renumbered[r.ns];

    auto key = [](const ResourceRef& r) { return std::pair(r.ns, r.id); };
    // The stable sort keeps insertion order among equal keys, and the sort is skipped when the
    // references are already in order.
    if (!std::ranges::is_sorted(refs_, {}, key)) std::ranges::stable_sort(refs_, {}, key);
    const auto twice = std::ranges::adjacent_find(
        refs_, [&](const ResourceRef& a, const ResourceRef& b) { return key(a) == key(b); });
    // Equal neighbours after sorting mean one id appeared twice in a namespace, which is reported
    // with the label and the id.
    if (twice != refs_.end())
      return std::unexpected(DatError::duplicate_namespaced_id(labels_[twice->ns], twice->id));
    return {};
  });
}

}  // namespace tessary
