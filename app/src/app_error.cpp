/*
 * Renders an AppError's chain of messages as text. report() gives the multi-line report: the
 * outermost message after "Error: ", then each cause under "Caused by:". one_line() flattens the
 * whole chain for a warning. append_cause writes one cause, putting each further line of a
 * multi-line message under an indent so it lines up after the prefix.
 */
#include "app_error.hpp"

#include <fmt/format.h>

namespace tessary::app {

namespace {

void append_cause(std::string& out, std::string_view prefix, std::string_view indent,
                  std::string_view message) {
  out += prefix;
  size_t start = 0;
  for (;;) {
    size_t end = message.find('\n', start);
    // With npos, substr takes the rest of the message; for example, "a\nb" becomes "a\n", then the
    // indent, then "b\n".
    out += message.substr(start, end == std::string_view::npos ? end : end - start);
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
    out += indent;
  }
}

}  // namespace

std::string AppError::report() const {
  std::string out = "Error: " + chain_.front() + "\n";
  if (chain_.size() == 1) return out;
  out += "\nCaused by:\n";
  if (chain_.size() == 2) {
    append_cause(out, "    ", "    ", chain_[1]);
  } else {
    // With two or more causes, each is numbered from 0 and right-aligned in five columns, as "
    // 0: ". Its further lines get seven blanks, so they sit under the text.
    for (size_t i = 1; i < chain_.size(); ++i)
      append_cause(out, fmt::format("{:>5}: ", i - 1), "       ", chain_[i]);
  }
  return out;
}

std::string AppError::one_line() const {
  std::string out;
  for (const std::string& message : chain_) {
    std::string flat;
    for (char c : message)
      flat += c == '\n' ? std::string_view("; ") : std::string_view(&c, 1);
    // A cause the messages before already spell out (a decode error's) is not repeated.
    if (out.find(flat) != std::string::npos) continue;
    if (!out.empty()) out += "; ";
    out += flat;
  }
  return out;
}

}  // namespace tessary::app
