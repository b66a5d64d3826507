/*
 * Table-driven tests of how command-line text becomes ids, types and ranges.
 * decimal_and_hex_readings reports both readings of an all-digit text. parse_id_auto reads
 * all-digit text as decimal and anything else as hexadecimal, with error constants for empty,
 * invalid and oversized input. parse_type_arg takes hexadecimal codes or label words.
 * parse_range_arg takes two ids joined by a dash, the first no larger than the last.
 */
#include <gtest/gtest.h>

#include "arguments.hpp"
#include "selection_args.hpp"
#include "tessary/common/number_text.hpp"

namespace tessary::app {
namespace {

// One expectation for parse_id_auto: either a value or an expected error message.
struct IdCase {
  const char* text;
  uint32_t value;     // when error is null
  const char* error;  // expected message, or null
};

// Texts made only of digits, which parse_id_auto reads as decimal, have the two readings a hint
// compares.
TEST(DecimalAndHexReadings, TableOfTexts) {
  struct Case {
    const char* text;
    std::optional<DecimalReadings> want;
  };
  // "06001280" reads as 6001280 or as 0x06001280; " 12\t" is trimmed to "12"; "4294967295" is a
  // valid decimal but too large as hexadecimal. Sign, prefix, letters or emptiness give no
  // readings.
  const Case cases[] = {
      {"06001280", DecimalReadings{"06001280", 6001280, 0x06001280}},
      {" 12\t", DecimalReadings{"12", 12, 0x12}},
      {"4294967295", DecimalReadings{"4294967295", 4294967295u, std::nullopt}},  // hex too large
      {"4294967296", std::nullopt},  // read as hexadecimal, not decimal
      {"0600127D", std::nullopt},
      {"0x06001280", std::nullopt},
      {"+12", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = decimal_and_hex_readings(c.text);
    // Presence is asserted first, so the -> accesses below run only when both sides hold readings.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->digits, c.want->digits) << c.text;
    EXPECT_EQ(got->decimal, c.want->decimal) << c.text;
    EXPECT_EQ(got->hex, c.want->hex) << c.text;
  }
}

TEST(ParseIdAuto, TableOfTexts) {
  // Worked values: "0600127D" contains D and so is hexadecimal, 0x06000000 + 0x127D = 100663296 +
  // 4733 = 100668029, while "06001270" is all digits and so decimal 6001270. A leading '+' is
  // allowed once, even after "0x", but '-' never is.
  const IdCase cases[] = {
      {"10", 10, nullptr},
      {"1A", 26, nullptr},
      {"ff", 255, nullptr},
      {"0x1A", 26, nullptr},
      {"0X1a", 26, nullptr},
      {"  0x1A\t", 26, nullptr},
      {"\xE2\x80\x83"
       "0x1A\xC2\xA0",
       26, nullptr},  // Unicode spaces around it
      {"+1A", 26, nullptr},
      {"06001270", 6001270, nullptr},
      {"0600127D", 100668029, nullptr},
      {"0x06001270", 100668016, nullptr},
      {"FFFFFFFF", 4294967295u, nullptr},
      {"4294967295", 4294967295u, nullptr},
      {"4294967296", 0, kParseTooLarge},
      {"", 0, kParseEmpty},
      {"   ", 0, kParseEmpty},
      {"0x", 0, kParseEmpty},
      {"+", 0, kParseInvalidDigit},
      {"-", 0, kParseInvalidDigit},
      {"-5", 0, kParseInvalidDigit},
      {"0x 1A", 0, kParseInvalidDigit},
      {"0x1G", 0, kParseInvalidDigit},
      {"0x+1A", 26, nullptr},
      {"0x++1", 0, kParseInvalidDigit},
      {"1FFFFFFFF", 0, kParseTooLarge},
  };
  for (const IdCase& c : cases) {
    auto r = parse_id_auto(c.text);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.value) << c.text;
    }
  }
}

// Codes are hexadecimal whatever their digits ("10" is 0x10), words are the first word of a
// type's label in any case, and nothing else is a type.
TEST(ParseTypeArg, TableOfTexts) {
  // Codes are always hexadecimal, so "10" is 0x10. Words must match the first word of a label, in
  // any case; plurals, full labels, a bare prefix and values past 32 bits are rejected.
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"6", 6},
      {"0x06", 6},
      {"0X06", 6},
      {"FE", 0xFE},
      {"fe", 0xFE},
      {"10", 0x10},
      {"FE01", 0xFE01},
      {"texture", 6},
      {"TEXTURE", 6},
      {"landblock", 0xFE},
      {"LandblockInfo", 0xFF},
      {"indoorcell", 0xFD},
      {"table", 0x0E},
      {"unknown", 0},
      {"custom", 0xFFFFFF00},
      {"textures", {}},
      {"Texture (DDS/JPG)", {}},
      {"0x", {}},
      {"0xZZ", {}},
      {"", {}},
      {"100000000", {}},
      {"-1", {}},
  };
  for (const auto& [text, want] : cases) {
    const auto got = parse_type_arg(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(*got, *want) << text;
    } else {
      // A rejection message lists the accepted words; the test checks two fragments of that list.
      EXPECT_NE(got.error().find("one of unknown, model, "), std::string::npos) << got.error();
      EXPECT_NE(got.error().find(", indoorcell, landblock, landblockinfo, "), std::string::npos);
    }
  }
}

TEST(ParseRangeArg, TableOfTexts) {
  struct Case {
    const char* text;
    std::optional<std::pair<uint32_t, uint32_t>> want;
  };
  // Both ends are inclusive, so a range may be a single id, and spaces around either end are
  // trimmed. "10-20" is read as decimal like any all-digit id; reversed ends, a missing end or a
  // third part are rejected.
  const Case cases[] = {
      {"0x06000000-0x06FFFFFF", std::pair(0x06000000u, 0x06FFFFFFu)},
      {"10-20", std::pair(10u, 20u)},
      {"0600127D-0600127D", std::pair(0x0600127Du, 0x0600127Du)},
      {" 0x10 - 0x20 ", std::pair(0x10u, 0x20u)},
      {"0x20-0x10", std::nullopt},
      {"0x10", std::nullopt},
      {"-0x10", std::nullopt},
      {"0x10-", std::nullopt},
      {"1-2-3", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_range_arg(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::pair(got->first, got->last), *c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace tessary::app
