/*
 * Turns the --type and --range texts into a ResourceSelection; the two parsers report failures as
 * messages, and selection() assumes its values already passed them.
 */
#include "selection_args.hpp"

#include <fmt/format.h>

#include "arguments.hpp"
#include "tessary/common/number_text.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary::app {

std::expected<uint32_t, std::string> parse_type_arg(std::string_view text) {
  // The 0x form is tried first, then bare hexadecimal, then a word, so a word spelled only with
  // hexadecimal digits would be read as a code.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    if (auto code = parse_u32(text.substr(2), 16)) return *code;
  if (auto code = parse_u32(text, 16)) return *code;
  if (auto code = type_code_from_word(text)) return *code;
  return std::unexpected(
      fmt::format("unknown type \"{}\": give a type code in hexadecimal (6, 0x06, FE) or one of {}",
                  text, type_words()));
}

std::expected<IdRange, std::string> parse_range_arg(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos)
    return std::unexpected(fmt::format("\"{}\" is not a range FIRST-LAST", text));
  const auto first = parse_id_auto(text.substr(0, dash));
  if (!first) return std::unexpected(fmt::format("first id of \"{}\": {}", text, first.error()));
  const auto last = parse_id_auto(text.substr(dash + 1));
  if (!last) return std::unexpected(fmt::format("last id of \"{}\": {}", text, last.error()));
  // Equal ends are allowed and keep a single id; only a reversed range such as 5-3 is refused.
  if (*first > *last)
    return std::unexpected(
        fmt::format("range \"{}\" is empty: {:08X} is above {:08X}", text, *first, *last));
  return IdRange{*first, *last};
}

ResourceSelection SelectionArgs::selection() const {
  ResourceSelection s;
  for (const std::string& t : types)
    s.types.push_back(*parse_type_arg(t));
  if (range) s.range = *parse_range_arg(*range);
  return s;
}

}  // namespace tessary::app
