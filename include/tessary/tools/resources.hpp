#pragma once
// The resources of DAT files and TSY archives as one sorted run, for the commands that visit
// every resource: unpack writes each to a file, convert streams each into a new archive.
//
// A ResourcePlan lists what its inputs hold (ids, types, where to read them) without reading any
// resource, sorted as an archive orders its data: by namespace bytes, then id. Resources are then
// read one at a time through ResourceInputs, so memory holds the plan and one resource.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessary/common/region_set.hpp"
#include "tessary/dat/containers/dat.hpp"
#include "tessary/dat/containers/tsy.hpp"

namespace tessary {

struct IdRange {
  uint32_t first = 0;
  uint32_t last = 0;  // inclusive
};

// Which resources a command visits: any of `types` (all when empty) within `range` (all when
// none). A DAT resource's type is its classification's code, an archive entry's its type_id.
struct ResourceSelection {
  std::vector<uint32_t> types;
  std::optional<IdRange> range;

  // Inline: listings ask it once per entry of a million.
  bool matches(uint32_t id, uint32_t type) const {
    if (range && (id < range->first || id > range->last)) return false;
    return types.empty() || std::ranges::find(types, type) != types.end();
  }
};

// One resource of a plan, 20 bytes: a million of them are 20 MB.
struct ResourceRef {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t position = 0;  // in the DAT file's entries(), or the archive's index
  uint32_t ns = 0;        // in the plan's labels()
  uint16_t input = 0;
  bool pruned = false;
};

// The file unpack writes a resource to: "0600127D.6", the id in 8 upper-case hexadecimal digits,
// the type code in upper-case hexadecimal without leading zeros.
std::string unpack_file_name(uint32_t id, uint32_t type);

// A namespace label as a file name, as export names its default output: '/', ':' and '\' become
// '_' ("eor/portal" gives "eor_portal").
std::string label_as_file_name(std::string_view label);

// A DAT file or an archive the plan reads from. An archive's index is read in chunks as the plan
// moves through it, so a plan of a million entries costs no read per entry.
class ResourceInput {
 public:
  explicit ResourceInput(const DatDatabase& dat)
      : inner_(&dat), dat_reader_(std::make_unique<DatStoredReader>(dat)) {}
  explicit ResourceInput(const TsyReader& archive) : inner_(&archive) {}

  // The resource's complete bytes, expanded where stored compressed. `read_before` is the
  // input's stored bytes read so far (see DatDatabase::get_file).
  DatResult<std::vector<uint8_t>> read(const ResourceRef& ref, RegionSet* read_before);
  // The bytes the input stores for it (compressed size where compressed).
  DatResult<uint64_t> stored_size(const ResourceRef& ref);

  const DatDatabase* dat() const;
  const TsyReader* archive() const;

 private:
  DatResult<TsyEntry> entry_at(uint32_t position);

  std::variant<const DatDatabase*, const TsyReader*> inner_;
  // A DAT file's resources are read through one reader, whose window serves the resources that
  // lie in it.
  std::unique_ptr<DatStoredReader> dat_reader_;
  std::vector<TsyEntry> chunk_;  // index entries from chunk_first_
  uint32_t chunk_first_ = 0;
};

class ResourcePlan {
 public:
  // Every selected resource of a DAT file, in namespace `label` (empty where none is needed).
  DatResult<void> add_dat(const DatDatabase& dat, uint16_t input, std::string_view label,
                          const ResourceSelection& selection);
  // Every selected entry of an archive, of namespace `only` alone when given (a label the
  // archive does not hold selects nothing).
  DatResult<void> add_archive(const TsyReader& archive, uint16_t input,
                              const std::optional<std::string>& only,
                              const ResourceSelection& selection);
  // Sorts the resources by (namespace bytes, id). The same (namespace, id) twice fails with the
  // archive writer's duplicate error.
  DatResult<void> finish();

  std::span<const ResourceRef> refs() const { return refs_; }
  // What the inputs store for the resources, in bytes.
  uint64_t stored_bytes() const { return stored_bytes_; }
  // The namespace labels, in byte order once finished.
  const std::vector<std::string>& labels() const { return labels_; }

 private:
  uint32_t label_index(std::string_view label);

  std::vector<ResourceRef> refs_;
  std::vector<std::string> labels_;
  uint64_t stored_bytes_ = 0;
};

}  // namespace tessary
