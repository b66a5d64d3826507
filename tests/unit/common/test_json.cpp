/*
 * Tests JsonWriter and the prepared pieces used with it (JsonKey, JsonString, JsonRowShape,
 * JsonRowRun). Output is compared with fixed texts, with fmt and strtof/strtod for numbers, and
 * with nlohmann's dump for random documents. written() collects the pieces the writer hands to its
 * sink and returns either the joined document or the first error finish() reports, so each test
 * can compare the whole text across layouts and piece sizes. Rows, runs and number members must
 * match, byte for byte, what the same data written member by member gives.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "tessary/common/json.hpp"

namespace tessary {
namespace {

using Layout = JsonWriter::Layout;
using Write = std::function<void(JsonWriter&)>;

// The document `write` gives, or the writer's error.
std::expected<std::string, std::string> written(
    Layout layout, const Write& write, size_t piece_size = JsonWriter::kDefaultPieceSize) {
  std::string out;
  // The sink lambda appends every piece handed on; piece_size caps how large each piece may be.
  JsonWriter w([&out](std::string_view piece) { out += piece; }, layout, piece_size);
  write(w);
  // Any error, however early, is reported only by finish(), which makes the result an unexpected.
  if (auto r = w.finish(); !r) return std::unexpected(r.error());
  return out;
}

// Compact ends every top-level value with a newline. Pretty indents by two spaces and puts a
// newline between top-level values but none after the last.
TEST(JsonWriter, DocumentsInBothLayouts) {
  struct Case {
    Write write;
    std::string pretty;
    std::string compact;
  };
  const Case cases[] = {
      {[](JsonWriter& w) {
         w.begin_object();
         w.end_object();
       },
       "{}", "{}\n"},
      {[](JsonWriter& w) {
         w.begin_array();
         w.end_array();
       },
       "[]", "[]\n"},
      {[](JsonWriter& w) {
         w.begin_object();
         w.key("id");
         w.value(1u);
         w.key("type");
         w.value(6);
         w.end_object();
       },
       "{\n  \"id\": 1,\n  \"type\": 6\n}", "{\"id\":1,\"type\":6}\n"},
      {[](JsonWriter& w) {  // numbers as names, as maps keyed by numbers have them
         w.begin_object();
         // Integer names are written as their decimal text, up to the largest uint64_t.
         w.key(uint64_t{0});
         w.value(1);
         w.key(UINT64_MAX);
         w.value(2);
         w.end_object();
       },
       "{\n  \"0\": 1,\n  \"18446744073709551615\": 2\n}",
       "{\"0\":1,\"18446744073709551615\":2}\n"},
      {[](JsonWriter& w) {  // the caller's key order, nesting, empty containers as members
         w.begin_object();
         w.key("z");
         w.begin_array();
         w.value(true);
         w.value(false);
         w.null();
         w.begin_object();
         w.end_object();
         w.begin_array();
         w.end_array();
         w.end_array();
         w.key("a");
         w.begin_object();
         // A prepared JsonKey gives the same text as the plain string name.
         w.key(JsonKey::make("s").value());
         w.string("t");
         w.end_object();
         w.end_object();
       },
       "{\n  \"z\": [\n    true,\n    false,\n    null,\n    {},\n    []\n  ],\n"
       "  \"a\": {\n    \"s\": \"t\"\n  }\n}",
       "{\"z\":[true,false,null,{},[]],\"a\":{\"s\":\"t\"}}\n"},
      {[](JsonWriter& w) {  // integer limits of every width
         w.begin_array();
         w.value(std::numeric_limits<uint64_t>::max());
         w.value(std::numeric_limits<int64_t>::min());
         w.value(uint8_t{255});
         w.value(int16_t{-7});
         w.end_array();
       },
       "[\n  18446744073709551615,\n  -9223372036854775808,\n  255,\n  -7\n]",
       "[18446744073709551615,-9223372036854775808,255,-7]\n"},
      {[](JsonWriter& w) {  // a run of top-level values: JSON Lines when compact
         // Three top-level values one after another: two objects and a string.
         for (uint32_t id : {1u, 2u}) {
           w.begin_object();
           w.key("id");
           w.value(id);
           w.end_object();
         }
         w.string("x");
       },
       "{\n  \"id\": 1\n}\n{\n  \"id\": 2\n}\n\"x\"", "{\"id\":1}\n{\"id\":2}\n\"x\"\n"},
      {[](JsonWriter&) {}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(Layout::Pretty, c.write), c.pretty);
    EXPECT_EQ(written(Layout::Compact, c.write), c.compact);
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string every_control;
  std::string escaped;
  for (int c = 0; c < 0x20; ++c) {
    every_control += static_cast<char>(c);
    switch (c) {
      case '\b':
        escaped += "\\b";
        break;
      case '\f':
        escaped += "\\f";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += fmt::format("\\u{:04x}", c);
    }
  }
  struct Case {
    std::string text;
    std::string out;
  };
  // DEL (0x7f), '/' and multi-byte UTF-8 are passed through unescaped; only quote, backslash and
  // the controls below 0x20 are escaped.
  const Case cases[] = {
      {every_control, escaped},
      {"q\"b\\", "q\\\"b\\\\"},
      {"\x7f/ \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\x7f/ \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // Escapes after plain runs of every length around eight bytes
      {"abcdefg\"", "abcdefg\\\""},
      {"abcdefgh\\", "abcdefgh\\\\"},
      {"\nabcdefghijklmno\x1f", "\\nabcdefghijklmno\\u001f"},
      {"ab\x01 !\"#\\]^_`abc", "ab\\u0001 !\\\"#\\\\]^_`abc"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\t", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\\t"},
  };
  // The same text must escape the same way as a string value, as an object name and as a prepared
  // JsonKey.
  for (const Case& c : cases) {
    EXPECT_EQ(written(Layout::Compact, [&](JsonWriter& w) { w.string(c.text); }),
              "\"" + c.out + "\"\n");
    EXPECT_EQ(written(Layout::Compact,
                      [&](JsonWriter& w) {
                        w.begin_object();
                        w.key(c.text);
                        w.null();
                        w.end_object();
                      }),
              "{\"" + c.out + "\":null}\n");
    const auto prepared = JsonKey::make(c.text);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->quoted(), "\"" + c.out + "\"");
  }
}

TEST(JsonWriter, TextThatIsNotUtf8IsAnError) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each error names the byte index where the bad sequence starts. Two worked cases: in
  // "\xC3\xA9\xC3\xA9 abcdefghij\xE2\x82", four bytes, a space and ten letters put the cut-off
  // sequence at 15; in "a\"b\xE2\x82x", the 'x' breaks the sequence begun at index 3.
  const Case cases[] = {
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"abcdefgh\xFF", "invalid utf-8 sequence of 1 bytes from index 8"},
      {"\xC3\xA9\xC3\xA9 abcdefghij\xE2\x82", "incomplete utf-8 byte sequence from index 15"},
      {"a\"b\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 3"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"abcdefg\xC3", "incomplete utf-8 byte sequence from index 7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(Layout::Pretty, [&](JsonWriter& w) { w.string(c.text); }).error(),
              "string is not UTF-8: " + c.error);
    EXPECT_EQ(written(Layout::Pretty,
                      [&](JsonWriter& w) {
                        w.begin_object();
                        w.key(c.text);
                        w.null();
                        w.end_object();
                      })
                  .error(),
              "string is not UTF-8: " + c.error);
    EXPECT_EQ(JsonKey::make(c.text).error(), "string is not UTF-8: " + c.error);
  }
}

// The first error is the one returned, and after it nothing more reaches the sink, however much
// is written; what was handed on before stays.
TEST(JsonWriter, AfterAnErrorNothingMoreIsHandedOn) {
  std::string out;
  // A 64-byte piece size means the 100-character string already forces some output out before the
  // bad text arrives.
  JsonWriter w([&out](std::string_view piece) { out += piece; }, Layout::Compact, 64);
  w.begin_array();
  w.string(std::string(100, 'a'));
  const std::string before = out;
  EXPECT_FALSE(before.empty());
  // This incomplete sequence is the first error, so it is the one reported; the \xFF after it is
  // never reported.
  w.string("\xC3");
  w.string("\xFF");
  for (int i = 0; i < 100; ++i)
    w.string("more text");
  w.end_array();
  EXPECT_EQ(w.finish().error(), "string is not UTF-8: incomplete utf-8 byte sequence from index 0");
  EXPECT_EQ(out, before);
}

// Two overloads, because a float and the same value widened to double have different shortest
// texts.
std::string number_text(double v) {
  return written(Layout::Compact, [v](JsonWriter& w) { w.number(v); }).value();
}
std::string number_text(float v) {
  return written(Layout::Compact, [v](JsonWriter& w) { w.number(v); }).value();
}

TEST(JsonWriter, FloatingPointExamples) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool as_float;
    std::string text;
  };
  // 0.1f widened to double prints 0.10000000149011612. Whole numbers gain ".0"; 1e15 stays fixed
  // while 1e16 switches to an exponent, as 1e-5 does (with two exponent digits) while 1e-4 stays
  // fixed; NaN and infinities become null.
  const Case cases[] = {
      {0.1, false, "0.1"},
      {0.1f, false, "0.10000000149011612"},
      {0.1f, true, "0.1"},
      {2.0, false, "2.0"},
      {2.0, true, "2.0"},
      {-0.0, false, "-0.0"},
      {-0.0, true, "-0.0"},
      {1e15, false, "1000000000000000.0"},
      {1e16, false, "1e+16"},
      {1e16f, true, "1e+16"},
      {1e-5, false, "1e-05"},
      {1e-5f, true, "1e-05"},
      {1e-4, true, "0.0001"},
      {FLT_MAX, true, "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), true, "1e-45"},
      {nan, false, "null"},
      {inf, true, "null"},
      {-inf, false, "null"},
  };
  for (const Case& c : cases) {
    const std::string text =
        c.as_float ? number_text(static_cast<float>(c.value)) : number_text(c.value);
    EXPECT_EQ(text, c.text + "\n") << c.value << (c.as_float ? " as float" : "");
  }
}

// The digits of a number's text without leading and trailing zeros, and its decimal exponent:
// "-0.00150" is {"15", -2}, the value 0.15e-2.
struct Digits {
  std::string digits;
  int exponent;
};
// Trace of "-0.00150": there is no 'e', so the exponent starts at 0. The point is at index 2,
// giving 2; the '-' takes it to 1; the digits "000150" have three leading zeros, giving -2.
// Removing the zeros leaves "15", so the result is {"15", -2}.
Digits significant_digits(std::string_view text) {
  const size_t e = text.find('e');
  int exponent = e == std::string_view::npos ? 0 : std::atoi(std::string(text.substr(e + 1)).c_str());
  const std::string_view mantissa = text.substr(0, e);
  // With no point, find returns npos and the exponent counts every mantissa character.
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  exponent += static_cast<int>(point);
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  // The sign was counted in the point's position, so it is taken back out.
  if (mantissa.front() == '-') --exponent;
  const size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
  exponent -= static_cast<int>(leading);
  digits.erase(0, leading);
  // When every digit is zero, find_last_not_of gives npos, npos + 1 wraps to 0, and the string is
  // emptied.
  digits.erase(digits.find_last_not_of('0') + 1);
  return {digits, exponent};
}

// Whether a decimal of fewer significant digits than `text` reads back to `v`: the candidates are
// the nearest shorter decimals on either side of `v`.
bool shorter_text_exists(float v, std::string_view text) {
  const Digits d = significant_digits(text);
  // A single significant digit has no shorter form, and neither does an empty digit string.
  if (d.digits.size() <= 1) return false;
  const size_t shorter = d.digits.size() - 1;
  // Rounds to one digit fewer and also tries the neighbours on both sides: "123" gives 12, so 11,
  // 12 and 13 are tried.
  const int64_t nearest = std::stoll(d.digits.substr(0, shorter)) +
                          (d.digits[shorter] >= '5' ? 1 : 0);
  for (int64_t candidate : {nearest - 1, nearest, nearest + 1}) {
    // candidate * 10^(exponent - shorter), written as 0.candidate * 10^...
    const int digits = static_cast<int>(std::to_string(candidate).size());
    const std::string t = fmt::format("{}0.{}e{}", v < 0 ? "-" : "", candidate,
                                      d.exponent - static_cast<int>(shorter) + digits);
    // A candidate of 0 is skipped; any other one that reads back to exactly v proves a shorter
    // text exists.
    if (candidate > 0 && std::strtof(t.c_str(), nullptr) == v) return true;
  }
  return false;
}

std::vector<float> test_floats() {
  // Fixed edge cases first: zeros of both signs, normal limits, the smallest and largest
  // denormals, and values where switching between fixed and exponent forms matters.
  std::vector<float> out = {0.0f,    -0.0f,    FLT_MIN, -FLT_MIN, FLT_MAX,
                            -FLT_MAX, 1e16f,   1e-5f,   0.1f,     16777216.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::bit_cast<float>(0x007FFFFFu),  // the largest denormal
                            std::bit_cast<float>(0x3AD16A77u)};
  // A fixed seed makes the 4000 random bit patterns the same on every run; infinities and NaNs
  // among them are dropped.
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(f)) out.push_back(f);
  }
  return out;
}

TEST(JsonWriter, FloatsAreTheShortestTextThatReadsBack) {
  for (float f : test_floats()) {
    std::string text = number_text(f);
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    // The bit patterns are compared, so a sign flip such as -0.0 read back as 0.0 fails. The text
    // must also carry a '.' or 'e' so that it reads as a floating-point number.
    EXPECT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)), std::bit_cast<uint32_t>(f))
        << text;
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    EXPECT_FALSE(shorter_text_exists(f, text)) << text;
  }
}

TEST(JsonWriter, DoublesAreFmtsShortestTextThatReadsBack) {
  std::vector<double> values = {0.0, -0.0, DBL_MIN, DBL_MAX, DBL_TRUE_MIN, 1e16, 1e15, 1e-5, 0.1};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 4000; ++i) {
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) values.push_back(d);
  }
  for (float f : test_floats())
    values.push_back(f);
  // Whole numbers of sixteenths, which have a way of their own below 2^36: every fraction, both
  // signs, and the sizes on either side of that bound and of 2^53.
  for (const double whole : {0.0, 1.0, 9.0, 10.0, 99.0, 1e4, 0x1p35, 0x1p36 - 1, 0x1p36, 0x1p52})
    for (int sixteenths = 0; sixteenths < 16; ++sixteenths)
      for (const double sign : {1.0, -1.0})
        values.push_back(sign * (whole + sixteenths / 16.0));
  // Values just below and above 2^36, 2^40 and 1e16, by fractions and by whole units.
  for (const double near : {0x1p36, 0x1p40, 1e16})
    for (const double step : {-1.0 / 16, -1.0 / 32, 1.0 / 32, 1.0 / 16, -1.0, 1.0})
      values.push_back(near + step);
  for (double d : values) {
    std::string text = number_text(d);
    text.pop_back();
    EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<uint64_t>(d))
        << text;
    const std::string fmt_text = fmt::format("{}", d);
    // The writer must match fmt's shortest text, except that a text with neither point nor
    // exponent gets ".0", so 2 becomes "2.0".
    EXPECT_EQ(text, fmt_text.find_first_of(".e") == std::string::npos ? fmt_text + ".0" : fmt_text);
  }
}

// A document many times the piece size, with strings, escapes and indentation longer than a
// piece, must leave in several pieces none larger than the piece size, which join into the
// document written in one piece.
TEST(JsonWriter, PiecesJoinIntoTheWholeDocument) {
  // 300 members with strings of up to 130 characters; every third one is made of \x01 characters,
  // each escaped to six bytes. Forty levels of nesting make pretty indentation longer than a
  // 100-byte piece.
  const Write write = [](JsonWriter& w) {
    w.begin_object();
    for (uint32_t i = 0; i < 300; ++i) {
      w.key(fmt::format("k{}", i));
      w.string(std::string(i % 131, static_cast<char>(i % 3 == 0 ? '\x01' : 'a' + i % 26)) +
               "\xE2\x82\xAC");
    }
    w.key("deep");
    for (int depth = 0; depth < 40; ++depth)
      w.begin_array();
    w.number(0.5);
    for (int depth = 0; depth < 40; ++depth)
      w.end_array();
    w.end_object();
  };
  for (Layout layout : {Layout::Pretty, Layout::Compact}) {
    const std::string whole = written(layout, write).value();
    std::vector<std::string> pieces;
    JsonWriter w([&pieces](std::string_view piece) { pieces.emplace_back(piece); }, layout, 100);
    write(w);
    ASSERT_TRUE(w.finish());
    // More pieces than whole / 100 shows the writer split the document instead of handing it on at
    // once.
    EXPECT_GT(pieces.size(), whole.size() / 100);
    std::string joined;
    for (const std::string& piece : pieces) {
      EXPECT_LE(piece.size(), 100u);
      EXPECT_FALSE(piece.empty());
      joined += piece;
    }
    EXPECT_EQ(joined, whole);
    // For i = 3, the string has 3 % 131 = 3 characters, and since 3 % 3 == 0 they are \x01,
    // followed by the euro sign.
    const nlohmann::json parsed = nlohmann::json::parse(whole);
    EXPECT_EQ(parsed.at("k3"), std::string(3, '\x01') + "\xE2\x82\xAC");
  }
}

// The block copies (separators, prepared names) must give what a plain writer gives: nlohmann's
// dump of the same random documents, for names and strings around the block sizes, nesting past
// the separator block, and pieces from the smallest up.
TEST(JsonWriter, RandomDocumentsReadAsAPlainWriterWritesThem) {
  // A fixed seed; text is built from pieces that need escapes, multi-byte characters and an
  // eight-byte plain run.
  std::mt19937 rng(7);
  const auto text = [&rng](size_t size) {
    static constexpr std::string_view kPieces[] = {"a", "\"", "\\", "\n", "\x01", "\xC3\xA9",
                                                   "\xE2\x80\x9C", "/", "\x7F", "bcdefgh"};
    std::string out;
    while (out.size() < size)
      out += kPieces[rng() % std::size(kPieces)];
    return out;
  };
  std::function<nlohmann::ordered_json(int)> make = [&](int depth) -> nlohmann::ordered_json {
    // Past depth 22 only strings and integers are drawn, which bounds how deep the random
    // documents nest.
    const auto kind = static_cast<uint32_t>(depth > 22 ? rng() % 2 : rng() % 5);
    if (kind == 0) return text(rng() % 80);
    // rng() gives 32 bits, so subtracting 2^31 spreads the integers across [-2^31, 2^31).
    if (kind == 1) return static_cast<int64_t>(rng()) - (int64_t{1} << 31);
    if (kind == 2) {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (uint32_t n = rng() % 4; n > 0; --n)
        array.push_back(make(depth + 1));
      return array;
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (uint32_t n = rng() % 4; n > 0; --n)
      object[text(rng() % 40)] = make(depth + 1);
    return object;
  };
  std::function<void(JsonWriter&, const nlohmann::ordered_json&)> write =
      [&](JsonWriter& w, const nlohmann::ordered_json& v) {
        if (v.is_string()) return w.string(v.get<std::string>());
        // make() produces only integers, so every number can be read back as int64_t.
        if (v.is_number()) return w.value(v.get<int64_t>());
        if (v.is_array()) {
          w.begin_array();
          for (const auto& element : v)
            write(w, element);
          return w.end_array();
        }
        w.begin_object();
        bool prepared = false;
        for (const auto& [name, member] : v.items()) {
          // Alternates between a prepared JsonKey and a plain name, so both paths are compared
          // with nlohmann's output.
          if ((prepared = !prepared))
            w.key(JsonKey::make(name).value());
          else
            w.key(name);
          write(w, member);
        }
        w.end_object();
      };
  for (int round = 0; round < 200; ++round) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    // Wraps the document in 1 to 25 levels of two-element arrays, reaching past the depth that the
    // separator block covers.
    for (int depth = 0; depth < 1 + round % 25; ++depth)
      document = nlohmann::ordered_json::array({document, make(depth)});
    const auto writes = [&](JsonWriter& w) { write(w, document); };
    for (size_t piece : {JsonWriter::kMinPieceSize, size_t{97}, JsonWriter::kDefaultPieceSize}) {
      // dump(2) has no trailing newline, like the Pretty layout; compact output is dump() plus the
      // newline.
      EXPECT_EQ(written(Layout::Pretty, writes, piece), document.dump(2));
      EXPECT_EQ(written(Layout::Compact, writes, piece), document.dump() + "\n");
    }
  }
}

// Rows copy prepared prefixes; they must give exactly what the same members written one by one
// give: in both layouts, at several depths, with names that need escapes or pass the block size,
// and in pieces small enough that prefixes and numbers straddle them.
TEST(JsonWriter, RowsAreWhatMembersWouldBe) {
  // The names cover a plain one, one that needs escapes, and one longer than 32 bytes.
  const std::vector<std::string_view> names = {"id", "a \"quoted\"\tname",
                                               "a name longer than the block of thirty-two", "ok"};
  const JsonString label = JsonString::make("Texture (DDS/JPG) \x01").value();
  struct Row {
    uint64_t id;
    bool flag;
    int32_t count;
  };
  // Rows include zero, UINT64_MAX and INT32_MIN, so number widths vary from row to row.
  const Row rows[] = {{0, false, -1}, {UINT64_MAX, true, INT32_MIN}, {100668029, false, 7}};
  for (Layout layout : {Layout::Pretty, Layout::Compact}) {
    // Depths 0 and 17 only.
    for (int depth = 0; depth < 18; depth += 17) {
      const auto as_members = [&](JsonWriter& w) {
        for (int d = 0; d < depth; ++d)
          w.begin_array();
        for (const Row& r : rows) {
          w.begin_object();
          w.key(names[0]);
          w.value(r.id);
          w.key(names[1]);
          w.value(r.flag);
          w.key(names[2]);
          w.string("Texture (DDS/JPG) \x01");
          w.key(names[3]);
          w.value(r.count);
          w.end_object();
        }
        for (int d = 0; d < depth; ++d)
          w.end_array();
      };
      JsonRowShape shape = JsonRowShape::make(names).value();
      const auto as_rows = [&](JsonWriter& w) {
        for (int d = 0; d < depth; ++d)
          w.begin_array();
        for (const Row& r : rows) {
          w.begin_row(shape);
          w.row_value(r.id);
          w.row_value(r.flag);
          w.row_value(label);
          w.row_value(r.count);
          w.end_row();
        }
        for (int d = 0; d < depth; ++d)
          w.end_array();
      };
      // The flag and the label as runs made once for each flag value.
      JsonRowRun runs[2] = {JsonRowRun(1, {"false", std::string(label.quoted())}),
                            JsonRowRun(1, {"true", std::string(label.quoted())})};
      const auto as_runs = [&](JsonWriter& w) {
        for (int d = 0; d < depth; ++d)
          w.begin_array();
        for (const Row& r : rows) {
          w.begin_row(shape);
          w.row_value(r.id);
          // A bool indexes the array as 0 or 1; each run holds the flag and label texts prepared
          // in advance and replaces two row_value calls.
          w.row_run(runs[r.flag]);
          w.row_value(r.count);
          w.end_row();
        }
        for (int d = 0; d < depth; ++d)
          w.end_array();
      };
      // The smallest piece size forces prefixes and numbers to be split across pieces.
      for (size_t piece : {JsonWriter::kMinPieceSize, size_t{97}, JsonWriter::kDefaultPieceSize}) {
        const auto members = written(layout, as_members, piece);
        EXPECT_EQ(written(layout, as_rows, piece), members)
            << "depth " << depth << ", pieces of " << piece;
        EXPECT_EQ(written(layout, as_runs, piece), members)
            << "runs, depth " << depth << ", pieces of " << piece;
      }
    }
  }
  const JsonRowShape none = JsonRowShape::make({}).value();
  JsonRowShape empty = none;
  // A shape with no names still writes an object, "{}".
  EXPECT_EQ(written(Layout::Compact,
                    [&](JsonWriter& w) {
                      w.begin_row(empty);
                      w.end_row();
                    }),
            "{}\n");
  // Making a shape fails when a name is not UTF-8.
  EXPECT_FALSE(JsonRowShape::make(std::vector<std::string_view>{"\xFF"}));
}

// Number members are written as runs with a prepared separator; they must give exactly what
// key() and the value's own call give: in both layouts, as the first members of an object and
// after others, past the depth the separator block reaches, and in pieces from the smallest
// (whose buffer is too short for a run's member) up.
TEST(JsonWriter, NumberMembersAreWhatKeysAndValuesWouldBe) {
  // The keys run from 0 to UINT32_MAX, and the values from INT64_MIN to INT64_MAX.
  const std::vector<std::pair<uint32_t, int64_t>> integers = {
      {0, 0}, {7, -1}, {390, INT64_MIN}, {UINT32_MAX, INT64_MAX}};
  const std::vector<std::pair<uint16_t, bool>> bools = {{1, true}, {11, false}};
  const std::vector<std::pair<uint32_t, double>> doubles = {
      {1, 0.5}, {2, 1.0}, {3, 0.1}, {4, std::numeric_limits<double>::quiet_NaN()}, {5, -1e300}};
  const std::vector<std::pair<uint32_t, float>> floats = {{1, 0.1f}, {9, -2.0f}};
  const std::vector<std::pair<uint32_t, std::string>> strings = {
      {1, "Apple"}, {16, "a \"quoted\"\n\xC3\xA9 name longer than the separator block"}};
  const std::vector<std::pair<uint32_t, int32_t>> none;
  // number_members takes each pair's first element as the member's name.
  const auto key_of = [](const auto& pair) { return pair.first; };
  for (Layout layout : {Layout::Pretty, Layout::Compact}) {
    // 0, 3, 14 and 17 levels of arrays, on both sides of the depth the separator block reaches.
    for (int depth : {0, 3, 14, 17}) {
      // With after_member set, the first run member needs a comma, which a leading member would
      // not.
      for (bool after_member : {false, true}) {
        const auto open = [&](JsonWriter& w) {
          for (int d = 0; d < depth; ++d)
            w.begin_array();
          w.begin_object();
          if (after_member) {
            w.key("a");
            w.value(1);
          }
        };
        // A member after the runs checks that the separator state they leave is correct.
        const auto close = [&](JsonWriter& w) {
          w.key("z");
          w.begin_object();
          w.end_object();
          w.end_object();
          for (int d = 0; d < depth; ++d)
            w.end_array();
        };
        const auto one_by_one = [&](JsonWriter& w) {
          open(w);
          for (const auto& [k, v] : integers) {
            w.key(uint64_t{k});
            w.value(v);
          }
          for (const auto& [k, v] : bools) {
            w.key(uint64_t{k});
            w.value(v);
          }
          for (const auto& [k, v] : doubles) {
            w.key(uint64_t{k});
            w.number(v);
          }
          for (const auto& [k, v] : floats) {
            w.key(uint64_t{k});
            w.number(v);
          }
          for (const auto& [k, v] : strings) {
            w.key(uint64_t{k});
            w.string(v);
          }
          close(w);
        };
        const auto as_runs = [&](JsonWriter& w) {
          open(w);
          // Empty runs at the start and in the middle must write nothing, not even a separator.
          w.number_members(none, key_of);
          w.number_members(integers, key_of);
          w.number_members(bools, key_of);
          w.number_members(doubles, key_of);
          w.number_members(none, key_of);
          w.number_members(floats, key_of);
          w.number_members(strings, key_of);
          close(w);
        };
        for (size_t piece : {JsonWriter::kMinPieceSize, size_t{97}, JsonWriter::kDefaultPieceSize})
          EXPECT_EQ(written(layout, as_runs, piece), written(layout, one_by_one, piece))
              << "depth " << depth << (after_member ? ", after a member" : "") << ", pieces of "
              << piece;
      }
    }
    // A run that writes nothing leaves an object empty.
    EXPECT_EQ(written(layout,
                      [&](JsonWriter& w) {
                        // An empty run alone must leave the object as "{}".
                        w.begin_object();
                        w.number_members(none, key_of);
                        w.end_object();
                      }),
              layout == Layout::Pretty ? "{}" : "{}\n");
  }
}

}  // namespace
}  // namespace tessary
