#pragma once
// Rows of a listing written straight into memory the caller has made room for: room is made once
// per row, then the pieces are copied and the numbers written without format-string parsing or
// per-piece checks. The room promised is checked in debug builds only.
//
// Room: a row needs its widest text plus kBlock bytes, since a short piece (RowPiece) is copied as
// one block of kBlock bytes, of which only its own are kept.

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessary {

// Text repeated on many rows (a namespace prefix, a padded type label), stored padded to at least
// RowText::kBlock bytes so that RowText copies a short one as a fixed-size block.
class RowPiece {
 public:
  static constexpr size_t kBlock = 64;

  RowPiece() : RowPiece(std::string_view()) {}
  explicit RowPiece(std::string_view text) : text_(text), size_(text.size()) {
    if (text_.size() < kBlock) text_.resize(kBlock, ' ');
  }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(text_).substr(0, size_); }

 private:
  friend class RowText;
  std::string text_;  // the text, padded
  size_t size_;
};

class RowText {
 public:
  static constexpr size_t kBlock = RowPiece::kBlock;

  // The pieces a row is made of are inlined wherever they are used: called out of line, the
  // row's position went to memory and back at every piece (11% of `list --json` on the bench's
  // million-entry cell DAT, 85.9 to 76.7 ms of CPU, medians of 9 alternating runs).
  //
  // Writes from `at`; `limit` is the caller's promise of room, checked in debug builds.
  RowText(char* at, char* limit) : p_(at), limit_(limit) {}
  // Where the next byte goes: the end of the row so far.
  char* position() const { return p_; }

  [[gnu::always_inline]] RowText& text(std::string_view s) {
    assert(limit_ - p_ >= static_cast<ptrdiff_t>(s.size()));
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
    return *this;
  }
  // A literal: its length is known here, so the copy compiles to a few moves.
  template <size_t N>
  RowText& text(const char (&s)[N]) {
    assert(limit_ - p_ >= static_cast<ptrdiff_t>(N - 1));
    std::memcpy(p_, s, N - 1);
    p_ += N - 1;
    return *this;
  }
  [[gnu::always_inline]] RowText& text(const RowPiece& piece) {
    if (piece.size_ > kBlock) return text(piece.view());
    assert(limit_ - p_ >= static_cast<ptrdiff_t>(kBlock));
    std::memcpy(p_, piece.text_.data(), kBlock);
    p_ += piece.size_;
    return *this;
  }
  // Upper-case hexadecimal, zero-padded to at least `min_digits` (at most 16).
  RowText& hex(uint64_t v, int min_digits) {
    const int digits =
        std::max({1, (static_cast<int>(std::bit_width(v)) + 3) / 4, std::min(min_digits, 16)});
    assert(limit_ - p_ >= digits);
    char* q = p_ + digits;
    for (int left = digits; left >= 2; left -= 2, v >>= 8) {
      q -= 2;
      std::memcpy(q, &kHexPairs[2 * (v & 0xFF)], 2);
    }
    if (digits % 2 != 0) *--q = kHexPairs[2 * (v & 0xF) + 1];
    p_ += digits;
    return *this;
  }
  // Decimal, as short as it goes.
  [[gnu::always_inline]] RowText& decimal(uint64_t n) {
    const size_t digits = decimal_digits(n);
    assert(static_cast<size_t>(limit_ - p_) >= digits);
    char* q = p_ + digits;
    for (; n >= 100; n /= 100) {
      q -= 2;
      std::memcpy(q, &kDecimalPairs[2 * (n % 100)], 2);
    }
    if (n >= 10) {
      q -= 2;
      std::memcpy(q, &kDecimalPairs[2 * n], 2);
    } else {
      *--q = static_cast<char>('0' + n);
    }
    p_ += digits;
    return *this;
  }
  // Signed decimal, as short as it goes.
  [[gnu::always_inline]] RowText& decimal_signed(int64_t n) {
    if (n < 0) {
      assert(limit_ - p_ >= 1);
      *p_++ = '-';
    }
    return decimal(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
  }
  // Takes the bytes from position() to `end` as written by other means (a float's text).
  RowText& written(char* end) {
    assert(end >= p_ && end <= limit_);
    p_ = end;
    return *this;
  }
  // Decimal, left-aligned, padded with blanks to at least `width`; never cut.
  RowText& left(uint64_t n, size_t width) {
    char* const start = p_;
    decimal(n);
    const auto used = static_cast<size_t>(p_ - start);
    if (used < width) {
      assert(static_cast<size_t>(limit_ - p_) >= width - used);
      p_ = std::fill_n(p_, width - used, ' ');
    }
    return *this;
  }

 private:
  // "000102...FEFF": the two digits of every byte.
  static constexpr std::array<char, 512> kHexPairs = [] {
    std::array<char, 512> pairs{};
    for (size_t i = 0; i < 256; ++i) {
      pairs[2 * i] = "0123456789ABCDEF"[i >> 4];
      pairs[2 * i + 1] = "0123456789ABCDEF"[i & 0xF];
    }
    return pairs;
  }();
  // "000102...99": the two decimal digits of every number below 100.
  static constexpr std::array<char, 200> kDecimalPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  static size_t decimal_digits(uint64_t n) {
    static constexpr std::array<uint64_t, 20> kPowers = [] {
      std::array<uint64_t, 20> powers{};
      uint64_t p = 1;
      for (uint64_t& x : powers) {
        x = p;
        p *= 10;
      }
      return powers;
    }();
    // 1233/4096 is just above log10(2), so this is the digit count or one more.
    const size_t guess = (static_cast<size_t>(std::bit_width(n)) * 1233 >> 12) + 1;
    return guess - (guess > 1 && n < kPowers[guess - 1]);
  }

  char* p_;
  char* limit_;
};

}  // namespace tessary
