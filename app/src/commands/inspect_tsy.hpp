#pragma once
// The archive side of meta, list and info: what each prints after the lines both providers share.

#include <cstdint>
#include <utility>
#include <vector>

#include "app_error.hpp"
#include "output.hpp"
#include "tessary/dat/containers/tsy.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app {

// The entries per namespace label, counted over every index entry (not taken from the namespace
// spans), in label order.
using NamespaceCounts = std::vector<std::pair<ResourceNamespace, uint64_t>>;
AppResult<NamespaceCounts> count_tsy_namespaces(const TsyReader& reader);

// Version, index offset, metadata size, then the counts of count_tsy_namespaces.
Status print_tsy_meta(const TsyReader& reader, Output& out);
// One line per index entry the selection takes, in index order.
Status print_tsy_list(const TsyReader& reader, const ResourceSelection& selection, Output& out);
// The index entry that get_tsy_entry found.
Status print_tsy_info(const TsyEntry& entry, Output& out);

}  // namespace tessary::app
