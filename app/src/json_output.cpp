/*
 * Turns JSON writer output into bytes on an Output, either a whole document built first or a
 * stream of lines. On a terminal the sink scans each piece byte by byte and holds back a trailing
 * 0xC2 lead, because its tail may arrive in the next piece.
 */
#include "json_output.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace tessary::app {

namespace {

// U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F.
constexpr uint8_t kC1Lead = 0xC2;
bool c1_tail(uint8_t c) {
  return c >= 0x80 && c < 0xA0;
}

}  // namespace

void JsonOutputSink::write(std::string_view piece) {
  if (!terminal_) return out_.write(piece);
  std::string shown;
  shown.reserve(piece.size() + 1);
  for (const char ch : piece) {
    const auto c = static_cast<uint8_t>(ch);
    if (held_lead_) {
      held_lead_ = false;
      if (c1_tail(c)) {
        fmt::format_to(std::back_inserter(shown), "\\u{:04x}", c);
        continue;
      }
      // Not a C1 tail: the held lead goes out unchanged and the current byte is handled normally,
      // so a second 0xC2 is held in turn.
      shown += static_cast<char>(kC1Lead);
    }
    if (c == kC1Lead)
      held_lead_ = true;
    else
      shown += ch;
  }
  out_.write(shown);
}

void JsonOutputSink::end() {
  if (held_lead_) out_.write(std::string_view("\xC2", 1));
  held_lead_ = false;
}

Status print_json(Output& out, const std::function<void(JsonWriter&)>& write) {
  std::string document;
  JsonWriter w([&document](std::string_view piece) { document += piece; });
  write(w);
  TRY(with_context(w.finish(), kJsonWriteFailed));
  document += '\n';
  JsonOutputSink sink(out);
  sink.write(document);
  return {};
}

JsonWriter json_lines(JsonOutputSink& sink) {
  return JsonWriter([&sink](std::string_view piece) { sink.write(piece); },
                    JsonWriter::Layout::Compact);
}

Status finish_lines(JsonWriter& w, JsonOutputSink& sink) {
  auto finished = w.finish();
  // The sink is ended even when finishing fails, so a held lead byte still goes out before the
  // error is returned.
  sink.end();
  return with_context(std::move(finished), kJsonWriteFailed);
}

}  // namespace tessary::app
