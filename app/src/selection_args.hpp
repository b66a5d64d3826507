#pragma once
// The texts of --type and --range, which choose the resources list, unpack and convert visit.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/tools/resources.hpp"

namespace tessary::app {

// One --type value: a type code in hexadecimal, with or without 0x ("6", "0x06", "FE"), or the
// first word of a type's label in any letter case ("texture", "landblockinfo"). A failure names
// the accepted words.
std::expected<uint32_t, std::string> parse_type_arg(std::string_view text);

// A --range value, FIRST-LAST, both ids as parse_id_auto reads them, FIRST not above LAST.
std::expected<IdRange, std::string> parse_range_arg(std::string_view text);

// The selection options as given; each value has passed the parser's checks.
struct SelectionArgs {
  std::vector<std::string> types;
  std::optional<std::string> range;

  ResourceSelection selection() const;
};

}  // namespace tessary::app
