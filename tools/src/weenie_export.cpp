#include "tessary/tools/weenie_export.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "tessary/tools/record_json.hpp"

namespace tessary {

WeenieExportWriter::WeenieExportWriter(JsonWriter::Sink sink) : w_(std::move(sink)) {
  w_.begin_object();
  w_.key("weenies");
  w_.begin_array();
}

void WeenieExportWriter::add_table(uint32_t table_id, const std::optional<std::string>& ns,
                                   const WeenieTable& table) {
  // The decoded table is a hash map; the document lists it by key.
  std::vector<std::pair<uint32_t, const Weenie*>> by_key;
  by_key.reserve(table.entries.size());
  for (const auto& [key, weenie] : table.entries)
    by_key.emplace_back(key, &weenie);
  std::ranges::sort(by_key, {}, &std::pair<uint32_t, const Weenie*>::first);
  for (const auto& [key, weenie] : by_key) {
    w_.begin_object();
    write_table_weenie_members(w_, table_id, ns, *weenie);
    w_.end_object();
  }
  weenies_ += by_key.size();
  ++tables_;
}

std::expected<void, std::string> WeenieExportWriter::finish() {
  w_.end_array();
  w_.key("tables");
  w_.value(tables_);
  w_.key("skipped");
  w_.value(skipped_);
  w_.end_object();
  return w_.finish();
}

}  // namespace tessary
