#pragma once
// JSON on standard output, in the two forms the commands print: a whole document, or JSON Lines.

#include <functional>

#include "app_error.hpp"
#include "output.hpp"
#include "tessary/common/json.hpp"

namespace tessary::app {

// One pretty document and a line break. It is made whole before any of it reaches `out`, so a
// failure leaves no part of it there.
Status print_json(Output& out, const std::function<void(JsonWriter&)>& write);

// A compact writer whose top-level values are the lines of `out`, handed on as its buffer fills.
// The caller calls finish_lines() also when a run fails part way, so the lines made before the
// failure are printed whole.
JsonWriter json_lines(Output& out);
Status finish_lines(JsonWriter& w);

}  // namespace tessary::app
