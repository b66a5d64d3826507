// Rows written with RowText against fmt, at every boundary where the digit count changes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessary/common/row_text.hpp"

namespace tessary {
namespace {

// Each power of ten and of sixteen, one below and one above, up to the largest 64-bit value.
std::vector<uint64_t> boundaries() {
  std::vector<uint64_t> values = {0, UINT64_MAX, UINT64_MAX - 1, 0x89ABCDEF, 0xFEDCBA98};
  for (const uint64_t base : {uint64_t{10}, uint64_t{16}}) {
    for (uint64_t p = 1; p <= UINT64_MAX / base; p *= base)
      values.insert(values.end(), {p - 1, p, p + 1, p * base - 1});
  }
  return values;
}

template <typename Write>
std::string row(Write write) {
  std::string buf(512, '\0');
  RowText r(buf.data(), buf.data() + buf.size());
  write(r);
  buf.resize(static_cast<size_t>(r.position() - buf.data()));
  return buf;
}

TEST(RowText, NumbersMatchFmt) {
  for (const uint64_t v : boundaries()) {
    EXPECT_EQ(row([v](RowText& r) {
                r.decimal(v).text("|").hex(v, 8).text("|").hex(v, 2).text("|").left(v, 10);
                r.text("|").left(v, 25).text("|");
              }),
              fmt::format("{}|{:08X}|{:02X}|{:<10}|{:<25}|", v, v, v, v, v))
        << v;
  }
}

// Pieces copied as blocks keep only their own bytes, whatever follows them; longer ones are
// copied whole.
TEST(RowText, PiecesKeepTheirOwnBytes) {
  const std::string long_text(RowPiece::kBlock + 7, 'x');
  const RowPiece pieces[] = {RowPiece(), RowPiece("a"), RowPiece("eor/cell:"),
                             RowPiece(std::string(RowPiece::kBlock, 'y')), RowPiece(long_text)};
  for (const RowPiece& piece : pieces) {
    EXPECT_EQ(row([&piece](RowText& r) { r.text(piece).decimal(42).text(piece).text("!"); }),
              fmt::format("{0}42{0}!", piece.view()))
        << piece.view();
  }
}

}  // namespace
}  // namespace tessary
