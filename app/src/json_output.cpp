#include "json_output.hpp"

#include <string>

namespace tessary::app {

namespace {

constexpr const char* kSerializeFailed = "could not write the JSON output";

}  // namespace

Status print_json(Output& out, const std::function<void(JsonWriter&)>& write) {
  std::string document;
  JsonWriter w([&document](std::string_view piece) { document += piece; });
  write(w);
  TRY(with_context(w.finish(), kSerializeFailed));
  document += '\n';
  out.write(document);
  return {};
}

JsonWriter json_lines(Output& out) {
  return JsonWriter([&out](std::string_view piece) { out.write(piece); },
                    JsonWriter::Layout::Compact);
}

Status finish_lines(JsonWriter& w) {
  return with_context(w.finish(), kSerializeFailed);
}

}  // namespace tessary::app
