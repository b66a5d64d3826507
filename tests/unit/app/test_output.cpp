/*
 * Checks Output by writing into a temporary file descriptor and reading the bytes back. The tests
 * cover how the line builder pads hexadecimal and left-aligned numbers, compare its digits with
 * fmt across many values, and confirm that ordinary, built and very large writes reach the
 * descriptor in call order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "output.hpp"

namespace tessary::app {
namespace {

// Runs `write` on an Output over a temporary file. The Output goes out of scope before the rewind,
// so everything it wrote is in the file when the bytes are read back one by one.
template <typename Write>
std::string captured(Write write) {
  std::FILE* f = std::tmpfile();
  {
    Output out(fileno(f));
    write(out);
  }
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;)
    text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

// hex(v, w) pads with zeros to at least w digits and left(v, w) pads with trailing spaces. A wider
// value is printed whole: 0x123456789 has nine digits against a width of 8.
TEST(Output, LineBuilderPadsButNeverCuts) {
  EXPECT_EQ(captured([](Output& out) {
              out.build_line(64).hex(0x1F, 8).text("|").hex(0x123456789, 8).text("|").end();
              out.build_line(64).hex(0, 2).text("|").hex(0xFFFFFFFFFFFFFFFF, 8).end();
              // 12345678901 has eleven digits, one more than the width of 10, so it is printed in
              // full with no padding.
              out.build_line(64).left(42, 10).text("|").left(12345678901, 10).text("|").end();
              out.build_line(128).left(7, 80).text("|").left(123456789012, 20).text("|").end();
            }),
            "0000001F|123456789|\n"
            "00|FFFFFFFFFFFFFFFF\n"
            "42        |12345678901|\n"
            "7" +
                std::string(79, ' ') + "|123456789012        |\n");
}

// The digits against fmt, across digit counts, 32 and 64 bits, every hexadecimal letter.
TEST(Output, NumbersMatchFmt) {
  // The values sit on both sides of each digit-count boundary (9/10, 99/100, 9999999/10000000,
  // 99999999/100000000) and include 2^32 - 1, 2^32, the 64-bit maximum and every hexadecimal
  // letter.
  const uint64_t values[] = {0,
                             1,
                             9,
                             10,
                             99,
                             100,
                             12345,
                             9999999,
                             10000000,
                             99999999,
                             100000000,
                             4294967295u,
                             0x89ABCDEF,
                             0xFEDCBA98,
                             0xA0B0C0D,
                             0x1F,
                             uint64_t{1} << 32,
                             0xFFFFFFFFFFFFFFFF};
  for (const uint64_t v : values) {
    EXPECT_EQ(captured([v](Output& out) {
                // Each value is written four ways; fmt's {:08X}, {:02X}, {:<10} and {:<3} give the
                // expected text.
                out.build_line(128)
                    .hex(v, 8)
                    .text("|")
                    .hex(v, 2)
                    .text("|")
                    .left(v, 10)
                    .text("|")
                    .left(v, 3)
                    .text("|")
                    .end();
              }),
              fmt::format("{:08X}|{:02X}|{:<10}|{:<3}|\n", v, v, v, v))
        << v;
  }
}

TEST(Output, LinesBuiltLinesAndLargeWritesKeepTheirOrder) {
  // Large text bypasses the buffer, so what was buffered before it must go out first.
  const std::string large(100'000, 'x');
  EXPECT_EQ(captured([&large](Output& out) {
              // line() takes fmt-style braces, so "first {}" with 1 writes "first 1" and adds the
              // newline.
              out.line("first {}", 1);
              out.build_line(16).text("second").end();
              out.write("third\n");
              out.write(large);
              out.write("fourth\n");
            }),
            "first 1\nsecond\nthird\n" + large + "fourth\n");
}

}  // namespace
}  // namespace tessary::app
