#pragma once
// Standard output for handlers: text gathers in one large buffer and leaves in big writes, so a
// million-line listing costs no per-line flush.

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessary::app {

class Output {
 public:
  explicit Output(int fd = 1) : fd_(fd) {}
  // Text gathered into `into` instead of a file: the documents the web server answers with are
  // the ones the commands print. Such an output is never a terminal.
  explicit Output(std::string& into) : fd_(-1), into_(&into) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  fmt::memory_buffer& buffer() { return buf_; }

  template <typename... Args>
  void line(fmt::format_string<Args...> f, Args&&... args) {
    fmt::format_to(std::back_inserter(buf_), f, std::forward<Args>(args)...);
    buf_.push_back('\n');
    maybe_flush();
  }
  // Text of kDirectAt bytes or more goes straight out after what is buffered, not copied through:
  // spell-export's 64 KiB pieces, where this saves 16-18% of the command. Tested against the
  // plain concatenation (Output.LinesBuiltLinesAndLargeWritesKeepTheirOrder).
  void write(std::string_view text) {
    if (text.size() >= kDirectAt) {
      flush();
      write_out(text);
      return;
    }
    buf_.append(text);
    maybe_flush();
  }
  // One line written straight into the buffer, for listings of a million lines: room is made
  // once, then the pieces are copied without format-string parsing or per-piece checks. Against
  // line() with the same format, this saves 86% of `list` on cell_1m.dat and 93% on tsy_1m.tsy.
  // Tested against fmt (test_output.cpp).
  class LineBuilder {
   public:
    LineBuilder& text(std::string_view s) {
      assert(limit_ - p_ >= static_cast<ptrdiff_t>(s.size()));
      std::memcpy(p_, s.data(), s.size());
      p_ += s.size();
      return *this;
    }
    // A literal: its length is known here, so the copy compiles to a few moves.
    template <size_t N>
    LineBuilder& text(const char (&s)[N]) {
      assert(limit_ - p_ >= static_cast<ptrdiff_t>(N - 1));
      std::memcpy(p_, s, N - 1);
      p_ += N - 1;
      return *this;
    }
    // Upper-case hexadecimal, zero-padded to at least `min_digits` (at most 16).
    LineBuilder& hex(uint64_t v, int min_digits) {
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
    // Decimal, left-aligned, padded with blanks to at least `width`; never cut.
    LineBuilder& left(uint64_t n, size_t width) {
      const size_t digits = decimal_digits(n);
      assert(static_cast<size_t>(limit_ - p_) >= std::max(digits, width));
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
      pad(digits, width);
      return *this;
    }
    // Ends the line with a line feed and hands it to the output.
    void end() {
      text("\n");
      out_.buf_.resize(static_cast<size_t>(p_ - out_.buf_.data()));
      out_.maybe_flush();
    }

   private:
    friend class Output;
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
    // Blanks after `used` columns up to `width`.
    void pad(size_t used, size_t width) {
      if (used >= width) return;
      assert(static_cast<size_t>(limit_ - p_) >= width - used);
      p_ = std::fill_n(p_, width - used, ' ');
    }
    LineBuilder(Output& out, char* p, char* limit) : out_(out), p_(p), limit_(limit) {}
    Output& out_;
    char* p_;
    char* limit_;  // the caller's promise; checked in debug builds
  };
  // Starts a line of at most `max_size` bytes, its line feed included.
  LineBuilder build_line(size_t max_size) {
    const size_t used = buf_.size();
    buf_.resize(used + max_size);
    return LineBuilder(*this, buf_.data() + used, buf_.data() + used + max_size);
  }

  void maybe_flush() {
    if (buf_.size() >= kFlushAt) flush();
  }
  // Output that cannot be written is dropped; the first failure's errno stays in write_error()
  // so the run can report it instead of claiming success.
  void flush();
  int write_error() const { return write_error_; }
  // Whether the output is a terminal, which obeys control characters in what it is sent.
  bool is_terminal() const;
  // Text from a file or its name as it may be printed here: with control characters escaped when
  // the output is a terminal, which would obey them; unchanged for a pipe or a file.
  std::string shown(std::string_view text, bool keep_line_feeds = false) const;

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  static constexpr size_t kDirectAt = 1 << 15;
  void write_out(std::string_view bytes);
  int fd_;
  std::string* into_ = nullptr;
  int write_error_ = 0;
  fmt::memory_buffer buf_;
};

// A text per key, made by `make` on first sight: for the few pieces a listing repeats on every
// line, such as a type label with its padding.
template <typename Key>
class TextCache {
 public:
  template <typename Make>
  std::string_view get(Key key, Make&& make) {
    auto [it, inserted] = texts_.try_emplace(key);
    if (inserted) it->second = make(key);
    return it->second;
  }

 private:
  absl::flat_hash_map<Key, std::string> texts_;
};

}  // namespace tessary::app
