#pragma once
// A streaming JSON writer: values go into a buffer of its own, which is handed to a sink each
// time it fills, so a document of any size is never held whole.
//
// The caller writes the document in order (begin_object, key, a value, ..., end_object) and so
// controls the order of members. The writer checks nothing about that order beyond debug
// assertions; misuse is a programming error, not input to report.
//
// Numbers: integers in decimal; floating-point values as the shortest text that reads back to
// the same value of their own width, with ".0" on whole numbers so they stay floats to a reader,
// in exponent form where fmt's "{}" chooses it (below 1e-4 and from 1e16). NaN and the
// infinities have no JSON form and are written as null.
//
// Strings (keys too): quotation mark, backslash, \b \f \n \r \t escaped as such, other characters
// below 0x20 as \u00XX (lowercase hex); everything else is copied and must be UTF-8. Text that is
// not UTF-8 fails the writer: the first such error is kept and returned by finish(), and from then
// on nothing more reaches the sink.

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary/common/row_text.hpp"

namespace tessary {

// A member name quoted and escaped once, for a name written many times (the same member of every
// record); text that is not UTF-8 is the error value.
class JsonKey {
 public:
  static std::expected<JsonKey, std::string> make(std::string_view name);
  // With its quotation marks.
  std::string_view quoted() const { return std::string_view(member_).substr(0, size_ - 2); }

  // Names whose `"name": ` fits are copied as one fixed-size block (stored whole, only the name
  // kept), which costs a key no more than a couple of moves.
  static constexpr size_t kBlock = 32;

 private:
  friend class JsonWriter;
  JsonKey(std::string member, size_t size) : member_(std::move(member)), size_(size) {}
  // `"name": `, padded to at least kBlock bytes.
  std::string member_;
  size_t size_;
};

// A string value quoted and escaped once, for a value written many times (a label on every row of
// a listing); text that is not UTF-8 is the error value.
class JsonString {
 public:
  static std::expected<JsonString, std::string> make(std::string_view text);
  // With its quotation marks.
  std::string_view quoted() const { return quoted_; }

 private:
  explicit JsonString(std::string quoted) : quoted_(std::move(quoted)) {}
  std::string quoted_;
};

class JsonRowShape;
class JsonRowRun;

class JsonWriter {
 public:
  enum class Layout : uint8_t {
    // Each member and element on its own line, indented two blanks per level, "key": value;
    // an empty object or array is {} or [] on one line. Top-level values are separated by a line
    // break, with none after the last.
    Pretty,
    // No blanks at all, and a line break after each top-level value: a run of documents is JSON
    // Lines.
    Compact,
  };
  using Sink = std::function<void(std::string_view)>;

  // The buffer holds `piece_size` bytes (at least kMinPieceSize); it goes to the sink when the
  // next write does not fit, and at finish(). Each piece is a whole number of bytes of the
  // document, but may end inside a token or a UTF-8 sequence.
  static constexpr size_t kDefaultPieceSize = 64 << 10;
  static constexpr size_t kMinPieceSize = 64;

  explicit JsonWriter(Sink sink, Layout layout = Layout::Pretty,
                      size_t piece_size = kDefaultPieceSize);

  void begin_object() { begin(true); }
  void end_object() { end(true); }
  void begin_array() { begin(false); }
  void end_array() { end(false); }
  // The name of the next member of the open object.
  void key(std::string_view name);
  // A number as the name (the members of a map keyed by numbers): the same as its decimal text.
  void key(uint64_t number);
  void key(const JsonKey& name) {
    assert(!levels_.empty() && levels_.back().object && !after_key_);
    separate();
    const size_t size = name.size_ - (layout_ == Layout::Compact);
    if (name.member_.size() == JsonKey::kBlock) {
      room(JsonKey::kBlock);
      std::memcpy(p_, name.member_.data(), JsonKey::kBlock);
      p_ += size;
    } else {
      put(std::string_view(name.member_).substr(0, size));
    }
    after_key_ = true;
  }

  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void value(T v) {
    separate();
    room(kNumberRoom);
    p_ = fmt::format_to(p_, FMT_COMPILE("{}"), v);
  }
  void value(bool v);
  void null();
  void number(double v);
  void number(float v);
  void string(std::string_view text);

  // Members of the open object named by numbers, one per element `e` of `pairs`: the member
  // key(key_of(e)) with the value e.second (an integer, a bool, a float or double, or a string).
  // The same text as those calls one by one, made for a map keyed by numbers: the text before the
  // names is made once for the run, so a member costs one check for room, a block copy and its
  // numbers. Writing the property maps of templates this way saves 10% of the CPU time of
  // `weenie-export` on 100,000 templates (96.4 to 87.4 ms, 99.3 to 86.6 ms and 106.1 to 94.8 ms,
  // medians of 15 to 21 alternating runs on one core). Tested against key() and the values' own
  // calls (JsonWriter.NumberMembersAreWhatKeysAndValuesWouldBe).
  template <typename Pairs, typename KeyOf>
  void number_members(const Pairs& pairs, KeyOf key_of);

  // An object of the shape's members, in its order (see JsonRowShape): begin_row, then one
  // row_value per member, then end_row. Nothing else is written in between.
  void begin_row(JsonRowShape& shape);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void row_value(T v);
  void row_value(bool v);
  void row_value(const JsonString& v);
  // The run's members, in place of as many row_value calls.
  void row_run(JsonRowRun& run);
  void end_row();

  // The next element of the open array as text that `fill` lays out: fill(RowText&) writes at
  // most `most` bytes, where takes_element(most). For elements made faster than call by call,
  // from pieces made once for the writer's layout and depth() (the templates of weenie-export).
  // The text must be what the calls would write there; the writer checks nothing of it.
  bool takes_element(size_t most) const {
    return most <= static_cast<size_t>(end_ - buffer_.get()) - RowText::kBlock;
  }
  template <typename Fill>
  void element_text(size_t most, Fill&& fill) {
    assert(!levels_.empty() && !levels_.back().object && !row_ && takes_element(most));
    separate();
    room(most + RowText::kBlock);
    RowText text(p_, end_);
    fill(text);
    p_ = text.position();
  }
  // The open containers.
  size_t depth() const { return levels_.size(); }
  // Whether string(text) writes `text` as it is between its quotation marks: ASCII with nothing to
  // escape.
  static bool copies_as_is(std::string_view text);
  // The text of a double as number() writes it, at `out` with kNumberRoom bytes of room; returns
  // its end.
  static char* number_text(char* out, double v) { return floating_text(out, v); }
  // The most a number's text takes: 20 digits of a 64-bit integer, or the 24 characters of the
  // longest shortest double plus ".0".
  static constexpr size_t kNumberRoom = 32;

  // Called once, after the last value: hands on what is left in the buffer, or returns the
  // writer's error, in which case the buffer is dropped (pieces already handed on stay handed on).
  std::expected<void, std::string> finish();

 private:
  struct Level {
    bool object;
    bool empty;
  };

  // A comma, a line break and the indentation of the levels that fit, copied as one block of
  // kSeparatorBlock bytes: stored whole, only the part needed kept.
  static constexpr std::string_view kSeparator = ",\n                               ";
  static constexpr size_t kSeparatorBlock = kSeparator.size() - 1;
  static_assert(kSeparator.size() <= kMinPieceSize && JsonKey::kBlock <= kMinPieceSize);

  // A member of a run of number_members, all but a string value: the comma, line break and
  // indentation block, the name (quotation mark, up to 20 digits, quotation mark, colon, blank)
  // and a number.
  static constexpr size_t kNumberMemberRoom = kSeparatorBlock + 24 + kNumberRoom;
  // Makes number_block_ the `size` bytes before a name of number_members: comma, line break and
  // indentation (pretty) and the quotation mark.
  void prepare_number_block(size_t size);
  // A value of number_members, written as value() would write it after a key. Room is made for
  // all but a string.
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void member_value(T v) {
    p_ = fmt::format_to(p_, FMT_COMPILE("{}"), v);
  }
  void member_value(bool v) {
    std::memcpy(p_, v ? "true" : "false", 5);
    p_ += v ? 4 : 5;
  }
  void member_value(double v) { p_ = floating_text(p_, v); }
  void member_value(float v) { p_ = floating_text(p_, v); }
  void member_value(std::string_view text) { quoted(text); }

  template <typename T>
  void floating(T v);
  // The text of a float or double as number() writes it, at `out` (with kNumberRoom bytes of
  // room); returns its end.
  template <typename T>
  static char* floating_text(char* out, T v);
  void begin(bool object) {
    separate();
    put(object ? '{' : '[');
    levels_.push_back({.object = object, .empty = true});
  }
  void end(bool object) {
    assert(!levels_.empty() && levels_.back().object == object && !after_key_);
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && layout_ == Layout::Pretty) newline(false);
    put(object ? '}' : ']');
  }
  // The comma, line break and indentation before a member or element, as the layout has them.
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (levels_.empty()) return separate_top_level();
    Level& level = levels_.back();
    const bool comma = !level.empty;
    level.empty = false;
    if (layout_ == Layout::Pretty) return newline(comma);
    if (comma) put(',');
  }
  void separate_top_level();
  // The line break and indentation that start a line, after a comma if `comma`.
  void newline(bool comma) {
    const size_t size = comma + 1 + 2 * levels_.size();
    if (size < kSeparator.size() && fits(kSeparatorBlock)) [[likely]] {
      std::memcpy(p_, kSeparator.data() + !comma, kSeparatorBlock);
      p_ += size;
      return;
    }
    newline_in_pieces(comma);
  }
  void newline_in_pieces(bool comma);
  void colon();
  void quoted(std::string_view text);
  // Copies the bytes up to the next one that needs escaping or checking, and returns where that
  // byte is (or `end`).
  const uint8_t* copy_plain_run(const uint8_t* in, const uint8_t* end);
  void escape(uint8_t c);
  void fail(std::string error);
  void put(char c) {
    room(1);
    *p_++ = c;
  }
  void put(std::string_view text) {
    if (text.size() > static_cast<size_t>(end_ - p_)) return put_in_pieces(text);
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void put_in_pieces(std::string_view text);
  void fill(char c, size_t count);
  bool fits(size_t size) const { return static_cast<size_t>(end_ - p_) >= size; }
  // Makes room for `size` bytes (at most the buffer's size), handing the buffer on when it is short.
  void room(size_t size) {
    if (!fits(size)) [[unlikely]]
      hand_on();
  }
  void hand_on();

  // The text before the next value of the open row.
  void row_member();

  Sink sink_;
  Layout layout_;
  std::unique_ptr<char[]> buffer_;
  char* p_;
  char* end_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool wrote_top_level_ = false;
  std::string error_;
  const JsonRowShape* row_ = nullptr;  // the open row
  size_t row_next_ = 0;                // its next member
  // The text before a name of number_members at the depth they were last written at, padded to a
  // block: made once, not per run, so that copying it never waits on the stores that made it.
  std::array<char, kSeparatorBlock + 1> number_block_{};
  size_t number_block_size_ = 0;  // the bytes kept of it; 0 before the first run
};

// The member names of objects written many times with the same members in the same order (the
// rows of a listing). The text before each value (brace or comma, line break and indentation,
// quoted name, colon) is made once for the layout and depth the rows are written at, so a member
// costs a block copy and a check for room instead of a name, a separator and their bookkeeping.
// Tested against the member-by-member writer (JsonWriter.RowsAreWhatMembersWouldBe).
class JsonRowShape {
 public:
  // Names that are not UTF-8 are the error value.
  static std::expected<JsonRowShape, std::string> make(std::span<const std::string_view> names);

 private:
  friend class JsonWriter;
  friend class JsonRowRun;
  explicit JsonRowShape(std::vector<std::string> names) : names_(std::move(names)) {}
  // Makes the prefixes for rows written in `layout` inside `depth` open containers.
  void prepare(JsonWriter::Layout layout, size_t depth);

  struct Prefix {
    std::array<char, JsonKey::kBlock> block;  // the text, when it fits, padded
    std::string text;                         // the text, when it does not
    size_t size;

    std::string_view view() const {
      return size <= JsonKey::kBlock ? std::string_view(block.data(), size) : text;
    }
  };
  std::vector<std::string> names_;  // quoted
  std::vector<Prefix> prefixes_;    // one per member
  std::string close_;
  JsonWriter::Layout layout_ = JsonWriter::Layout::Pretty;
  size_t depth_ = SIZE_MAX;  // none prepared yet
};

// Members of a row whose values repeat from row to row (an entry's namespace; its type code and
// label), written as one piece of text made once for the shape, layout and depth: a run of n
// members costs one copy instead of n prefixes and n values. Writing the rows of the bench's
// million-entry archive this way saves 19% of `list --json`. Tested against the member-by-member
// writer (JsonWriter.RowsAreWhatMembersWouldBe).
class JsonRowRun {
 public:
  // Members first .. first + values.size() - 1 of a shape's rows, each value as its JSON text (a
  // JsonString's quoted(), a number's digits, true or false).
  JsonRowRun(size_t first, std::vector<std::string> values)
      : first_(first), values_(std::move(values)) {}

 private:
  friend class JsonWriter;
  // Makes the text for rows of `shape` as it is prepared now.
  void prepare(const JsonRowShape& shape);

  size_t first_;
  std::vector<std::string> values_;
  std::string text_;
  const JsonRowShape* shape_ = nullptr;  // the text was made for it, at layout_ and depth_
  JsonWriter::Layout layout_ = JsonWriter::Layout::Pretty;
  size_t depth_ = SIZE_MAX;
};

template <typename Pairs, typename KeyOf>
void JsonWriter::number_members(const Pairs& pairs, KeyOf key_of) {
  assert(!levels_.empty() && levels_.back().object && !after_key_);
  const bool pretty = layout_ == Layout::Pretty;
  // The comma, line break and indentation before a name, and its opening quotation mark; the
  // first member goes without the comma when it opens the object.
  const size_t before = pretty ? 3 + 2 * levels_.size() : 2;
  if (before > kSeparatorBlock || static_cast<size_t>(end_ - buffer_.get()) < kNumberMemberRoom) {
    for (const auto& pair : pairs) {
      key(uint64_t{key_of(pair)});
      after_key_ = false;
      room(kNumberRoom);
      member_value(pair.second);
    }
    return;
  }
  if (before != number_block_size_) prepare_number_block(before);
  bool first = levels_.back().empty;
  for (const auto& pair : pairs) {
    room(kNumberMemberRoom);
    std::memcpy(p_, number_block_.data() + first, kSeparatorBlock);
    p_ += before - first;
    first = false;
    p_ = fmt::format_to(p_, FMT_COMPILE("{}"), uint64_t{key_of(pair)});
    std::memcpy(p_, "\": ", 3);
    p_ += pretty ? 3 : 2;
    member_value(pair.second);
  }
  levels_.back().empty = first;
}

// With room for a number after the prefix, which costs no second check.
inline void JsonWriter::row_member() {
  assert(row_ && row_next_ < row_->prefixes_.size());
  const JsonRowShape::Prefix& prefix = row_->prefixes_[row_next_++];
  if (prefix.size <= JsonKey::kBlock && fits(JsonKey::kBlock + kNumberRoom)) [[likely]] {
    std::memcpy(p_, prefix.block.data(), JsonKey::kBlock);
    p_ += prefix.size;
    return;
  }
  if (prefix.size <= JsonKey::kBlock)
    put(std::string_view(prefix.block.data(), prefix.size));
  else
    put(prefix.text);
  room(kNumberRoom);
}

template <std::integral T>
  requires(!std::same_as<T, bool>)
void JsonWriter::row_value(T v) {
  row_member();
  p_ = fmt::format_to(p_, FMT_COMPILE("{}"), v);
}

}  // namespace tessary
