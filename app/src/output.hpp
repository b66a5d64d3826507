#pragma once
// Standard output for handlers: text gathers in one large buffer and leaves in big writes, so a
// million-line listing costs no per-line flush.

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tessary/common/row_text.hpp"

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
  // One line written straight into the buffer, for listings of a million lines (see RowText).
  // Against line() with the same format, this saves 86% of `list` on cell_1m.dat and 93% on
  // tsy_1m.tsy. Tested against fmt (test_output.cpp).
  class LineBuilder {
   public:
    template <typename Text>
    LineBuilder& text(const Text& s) {
      row_.text(s);
      return *this;
    }
    LineBuilder& hex(uint64_t v, int min_digits) {
      row_.hex(v, min_digits);
      return *this;
    }
    LineBuilder& left(uint64_t n, size_t width) {
      row_.left(n, width);
      return *this;
    }
    // Ends the line with a line feed and hands it to the output.
    void end() {
      row_.text("\n");
      out_.buf_.resize(static_cast<size_t>(row_.position() - out_.buf_.data()));
      out_.maybe_flush();
    }

   private:
    friend class Output;
    LineBuilder(Output& out, char* p, char* limit) : out_(out), row_(p, limit) {}
    Output& out_;
    RowText row_;
  };
  // Starts a line of at most `max_size` bytes, its line feed included.
  LineBuilder build_line(size_t max_size) {
    const size_t used = buf_.size();
    const size_t room = max_size + RowText::kBlock;
    buf_.resize(used + room);
    return LineBuilder(*this, buf_.data() + used, buf_.data() + used + room);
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
