#pragma once
// JSON on standard output, in the two forms the commands print: a whole document, or JSON Lines.

#include <functional>

#include "app_error.hpp"
#include "output.hpp"
#include "tessary/common/json.hpp"

namespace tessary::app {

// The context of a writer's error (text that is not UTF-8, which decoded records never hold).
inline constexpr const char* kJsonWriteFailed = "could not write the JSON output";

// Hands a document's pieces on to `out`, as they come. On a terminal, which would obey them, the
// C1 control characters (U+0080 to U+009F, among them the escape introducers U+009B and U+009D)
// leave as \u00XX escapes, which JSON readers read as the same characters; elsewhere every piece
// leaves as it is. A piece may end inside a character; end() hands on what is held back.
class JsonOutputSink {
 public:
  explicit JsonOutputSink(Output& out) : out_(out), terminal_(out.is_terminal()) {}
  void write(std::string_view piece);
  void end();

 private:
  Output& out_;
  bool terminal_;
  bool held_lead_ = false;  // the piece before ended with the first byte of a U+0080-U+00BF
};

// One pretty document and a line break. It is made whole before any of it reaches `out`, so a
// failure leaves no part of it there.
Status print_json(Output& out, const std::function<void(JsonWriter&)>& write);

// A compact writer whose top-level values are the lines `sink` hands on as its buffer fills.
// The caller calls finish_lines() also when a run fails part way, so the lines made before the
// failure are printed whole.
JsonWriter json_lines(JsonOutputSink& sink);
Status finish_lines(JsonWriter& w, JsonOutputSink& sink);

}  // namespace tessary::app
