#pragma once
// The texts users type or name files with: id arguments and tsy-pack input names. Apart from the
// parser, so the fuzz targets need not build the whole front end.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_error.hpp"

namespace tessary::app {

using Path = std::filesystem::path;

// Decimal unless prefixed 0x/0X; text that is not decimal (or too large for it) is read as hex.
std::expected<uint32_t, std::string> parse_id_auto(std::string_view text);

// An id argument made only of decimal digits, which parse_id_auto reads as decimal, with its
// other reading: `digits` is the text without surrounding white space, `hex` its hexadecimal
// value when it fits in 32 bits.
struct DecimalReadings {
  std::string_view digits;
  uint32_t decimal = 0;
  std::optional<uint32_t> hex;
};
std::optional<DecimalReadings> decimal_and_hex_readings(std::string_view text);

// Converts an id argument; a failure carries the conversion message alone.
AppResult<uint32_t> parse_id_arg(const std::string& text);

// The two hexadecimal parts of a tsy-pack input named [ID].[TYPE]. Nothing for a name without
// exactly one dot (the caller skips it); an error for a part that is not a 32-bit hex number.
struct PackName {
  uint32_t file_id = 0;
  uint32_t type_id = 0;
};
AppResult<std::optional<PackName>> parse_pack_name(std::string_view name);

}  // namespace tessary::app
