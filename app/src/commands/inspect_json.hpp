#pragma once
// meta, list and info with --json: the same answers as JSON (see record_json.hpp for the objects).

#include <cstdint>
#include <functional>
#include <optional>

#include "app_error.hpp"
#include "output.hpp"
#include "provider.hpp"
#include "tessary/common/json.hpp"
#include "tessary/tools/resources.hpp"

namespace tessary::app {

// The writer of meta's document, once what it shows has been read; it refers to the provider,
// which must outlive it.
AppResult<std::function<void(JsonWriter&)>> meta_json(const Provider& provider);
// provider, file_count, then the DAT header's fields, or the archive's header facts and its
// namespaces with their entry counts. Everything is read before anything is printed.
Status print_meta_json(const Provider& provider, Output& out);
// One object per line and resource, in the order of the text listing. Lines made before an entry
// that cannot be read stay printed.
Status print_list_json(const Provider& provider, const ResourceSelection& selection, Output& out);
// The writer of info's document, once the entry's namespace has been checked; it refers to the
// provider, which must outlive it.
AppResult<std::function<void(JsonWriter&)>> info_json(const Provider& provider,
                                                      const std::optional<TsyEntry>& entry,
                                                      uint32_t id);
// The archive entry when there is one (`entry`), else the DAT file's entry of `id`, with
// "found": true first; {"found": false, "id": N} for an id a DAT file lacks.
Status print_info_json(const Provider& provider, const std::optional<TsyEntry>& entry, uint32_t id,
                       Output& out);

}  // namespace tessary::app
