/*
 * JsonWriter streams JSON into a fixed buffer of at least kMinPieceSize bytes and hands each
 * filled piece to the sink callback. Each value goes through separate() first, and short pieces of
 * text are written straight to p_ after room() has made space for them. The first error is kept:
 * afterwards hand_on drops all output, and finish returns the error. JsonString, JsonKey and
 * JsonRowShape quote names once, ahead of time. A row is written as begin_row, then row_value or
 * row_run in member order, then end_row; the shape caches its member prefixes per layout and
 * depth, and a JsonRowRun caches the joined text of its values for one shape.
 */
#include "tessary/common/json.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>

#include "tessary/common/text.hpp"

namespace tessary {

namespace {

// The most one escape or one UTF-8 sequence takes.
constexpr size_t kEscapeRoom = 6;

// Bytes a string cannot copy as they are: control characters, quotation mark and backslash, which
// need escaping, and bytes from 0x80, which start or continue a sequence that must be checked as
// UTF-8.
bool needs_care(uint8_t c) {
  // For example, 'a' copies as is, but '"', '\n' and the lead byte 0xC3 each need care.
  return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

}  // namespace

bool JsonWriter::copies_as_is(std::string_view text) {
  // "abc" gives true; "a\"b" gives false because of the quotation mark.
  return std::ranges::none_of(text, [](char c) { return needs_care(static_cast<uint8_t>(c)); });
}

std::expected<JsonString, std::string> JsonString::make(std::string_view text) {
  std::string quoted;
  // Quoting goes through the writer itself, so its escapes and UTF-8 check match those of ordinary
  // strings. For a lone string the layout makes no difference.
  JsonWriter w([&quoted](std::string_view piece) { quoted += piece; }, JsonWriter::Layout::Pretty);
  w.string(text);
  if (auto r = w.finish(); !r) return std::unexpected(r.error());
  return JsonString(std::move(quoted));
}

std::expected<JsonKey, std::string> JsonKey::make(std::string_view name) {
  auto quoted = JsonString::make(name);
  if (!quoted) return std::unexpected(quoted.error());
  std::string member = std::string(quoted->quoted()) + ": ";
  const size_t size = member.size();
  // A member that fits is padded with spaces to kBlock, and its true length is kept beside it. For
  // example, name id gives "id" followed by a colon and a space, which is 6 bytes, so size is 6.
  if (size <= kBlock) member.resize(kBlock, ' ');
  return JsonKey(std::move(member), size);
}

std::expected<JsonRowShape, std::string> JsonRowShape::make(
    std::span<const std::string_view> names) {
  std::vector<std::string> quoted;
  for (std::string_view name : names) {
    auto q = JsonString::make(name);
    if (!q) return std::unexpected(q.error());
    quoted.emplace_back(q->quoted());
  }
  return JsonRowShape(std::move(quoted));
}

void JsonRowShape::prepare(JsonWriter::Layout layout, size_t depth) {
  // The cached prefixes are reused when neither the layout nor the depth has changed.
  if (layout == layout_ && depth == depth_) return;
  layout_ = layout;
  depth_ = depth;
  const bool pretty = layout == JsonWriter::Layout::Pretty;
  // A line break and the members' indentation, or nothing.
  std::string indent;
  // Pretty layout at depth 1 puts a line break and 4 spaces before each member.
  if (pretty) indent.append(1, '\n').append(2 * (depth + 1), ' ');
  prefixes_.clear();
  for (const std::string& name : names_) {
    // The first member opens the object and each later one starts with a comma. Compact names a
    // and b give {"a": and ,"b":
    std::string text(1, prefixes_.empty() ? '{' : ',');
    text.append(indent).append(name).append(pretty ? ": " : ":");
    Prefix prefix{.block = {}, .text = {}, .size = text.size()};
    // A prefix that fits is copied into the fixed block and a longer one into a heap string; size
    // records its length either way.
    if (text.size() <= JsonKey::kBlock)
      std::copy(text.begin(), text.end(), prefix.block.begin());
    else
      prefix.text = std::move(text);
    prefixes_.push_back(std::move(prefix));
  }
  std::string close;
  // A shape with no members closes as {}. A pretty one with members puts the closing brace on its
  // own line, indented to the object's own depth.
  if (names_.empty())
    close.push_back('{');
  else if (pretty)
    close.append(1, '\n').append(2 * depth, ' ');
  close.push_back('}');
  close_ = std::move(close);
}

JsonWriter::JsonWriter(Sink sink, Layout layout, size_t piece_size)
    : sink_(std::move(sink)),
      layout_(layout),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max(piece_size, kMinPieceSize))),
      p_(buffer_.get()),
      end_(p_ + std::max(piece_size, kMinPieceSize)) {}

void JsonWriter::key(std::string_view name) {
  // A key is allowed only inside an object and not straight after another key.
  assert(!levels_.empty() && levels_.back().object && !after_key_);
  separate();
  quoted(name);
  colon();
}

void JsonWriter::key(uint64_t number) {
  assert(!levels_.empty() && levels_.back().object && !after_key_);
  separate();
  // Two extra bytes of room for the quotation marks around the digits, so key 42 is written as
  // "42".
  room(kNumberRoom + 2);
  *p_++ = '"';
  p_ = fmt::format_to(p_, FMT_COMPILE("{}"), number);
  *p_++ = '"';
  colon();
}

void JsonWriter::colon() {
  // Room for the colon and the space that pretty layout adds.
  room(2);
  *p_++ = ':';
  if (layout_ == Layout::Pretty) *p_++ = ' ';
  after_key_ = true;
}

void JsonWriter::value(bool v) {
  separate();
  put(v ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() {
  separate();
  put("null");
}

namespace {

// A double that is a whole number of sixteenths below 2^36 in size (1.0, 0.5, 2.5: common in
// templates), written as its exact decimal text, which is also its shortest: that text has at most
// four decimals, so any text with fewer lies at least 10^-4 from it, where doubles of this size
// are at most 2^-16 apart. fmt writes these in fixed notation too. None for other values.
// Against fmt's shortest form this saves 14% of `weenie-export` on the bench's templates (53.0 to
// 45.7 ms, medians of 11 alternating runs); JsonWriter.DoublesAreFmtsShortestTextThatReadsBack
// checks it against fmt.
char* sixteenths_text(char* out, double v) {
  const double scaled = v * 16;
  // This test also turns away NaN and infinities, since a comparison with NaN is false. 0x1p40
  // sixteenths is 2^36.
  if (!(std::fabs(scaled) < 0x1p40) || scaled != std::trunc(scaled)) return nullptr;
  static constexpr std::array<std::string_view, 16> kFractions = {
      ".0", ".0625", ".125", ".1875", ".25", ".3125", ".375", ".4375",
      ".5", ".5625", ".625", ".6875", ".75", ".8125", ".875", ".9375"};
  // For -1.25, scaled is -20, giving 20 sixteenths: whole part 20 >> 4 = 1 and fraction index 20 &
  // 15 = 4, so the text is -1.25. The sign comes from signbit, so -0.0 is written as -0.0.
  const auto sixteenths = static_cast<uint64_t>(std::fabs(scaled));
  if (std::signbit(v)) *out++ = '-';
  out = fmt::format_to(out, FMT_COMPILE("{}"), sixteenths >> 4);
  const std::string_view fraction = kFractions[sixteenths & 15];
  return std::copy_n(fraction.data(), fraction.size(), out);
}

}  // namespace

// fmt's "{}" gives the shortest round-trip text of the argument's own width.
template <typename T>
char* JsonWriter::floating_text(char* out, T v) {
  // JSON has no NaN or infinity, so these are written as null.
  if (!std::isfinite(v)) return std::copy_n("null", 4, out);
  if constexpr (std::is_same_v<T, double>)
    if (char* end = sixteenths_text(out, v)) return end;
  char* const start = out;
  out = fmt::format_to(out, FMT_COMPILE("{}"), v);
  // fmt writes 3.0f as 3 and 1e20 as 1e+20. Only text with neither '.' nor 'e' gets .0 appended,
  // so 3 becomes 3.0 and still reads back as a floating value.
  if (std::none_of(start, out, [](char c) { return c == '.' || c == 'e'; }))
    out = std::copy_n(".0", 2, out);
  return out;
}
template char* JsonWriter::floating_text(char*, double);
template char* JsonWriter::floating_text(char*, float);

template <typename T>
void JsonWriter::floating(T v) {
  // null() makes its own separation, so this returns before separate().
  if (!std::isfinite(v)) {
    null();
    return;
  }
  separate();
  room(kNumberRoom);
  p_ = floating_text(p_, v);
}

void JsonWriter::number(double v) {
  floating(v);
}
void JsonWriter::number(float v) {
  floating(v);
}

void JsonWriter::string(std::string_view text) {
  separate();
  quoted(text);
}

void JsonWriter::prepare_number_block(size_t size) {
  // The block starts as a separator (the first kSeparatorBlock bytes of the pretty one, or a
  // comma) and has a quotation mark at its last byte, size - 1.
  if (layout_ == Layout::Pretty)
    std::memcpy(number_block_.data(), kSeparator.data(), kSeparatorBlock);
  else
    number_block_[0] = ',';
  number_block_[size - 1] = '"';
  number_block_size_ = size;
}

void JsonWriter::begin_row(JsonRowShape& shape) {
  assert(!row_);
  separate();
  // The depth is the number of open levels, so member prefixes are indented for where the row
  // actually sits.
  shape.prepare(layout_, levels_.size());
  row_ = &shape;
  row_next_ = 0;
}

void JsonWriter::row_value(bool v) {
  row_member();
  put(v ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::row_value(const JsonString& v) {
  row_member();
  put(v.quoted());
}

void JsonRowRun::prepare(const JsonRowShape& shape) {
  assert(first_ + values_.size() <= shape.prefixes_.size());
  shape_ = &shape;
  layout_ = shape.layout_;
  depth_ = shape.depth_;
  text_.clear();
  for (size_t i = 0; i < values_.size(); ++i)
    text_.append(shape.prefixes_[first_ + i].view()).append(values_[i]);
}

void JsonWriter::row_run(JsonRowRun& run) {
  // A run must start at the next member due. Its cached text is rebuilt when it was made for
  // another shape, layout or depth.
  assert(row_ && row_next_ == run.first_);
  if (run.shape_ != row_ || run.layout_ != row_->layout_ || run.depth_ != row_->depth_)
    run.prepare(*row_);
  put(run.text_);
  row_next_ += run.values_.size();
}

void JsonWriter::end_row() {
  // Every member must have been written before the row closes.
  assert(row_ && row_next_ == row_->prefixes_.size());
  put(row_->close_);
  row_ = nullptr;
}

std::expected<void, std::string> JsonWriter::finish() {
  assert(levels_.empty() && !after_key_);
  if (!error_.empty()) return std::unexpected(error_);
  // Compact output ends with a line feed after its last top-level value; pretty output does not.
  // hand_on then passes on whatever remains in the buffer.
  if (layout_ == Layout::Compact && wrote_top_level_) put('\n');
  hand_on();
  return {};
}

void JsonWriter::separate_top_level() {
  // Top-level values after the first are each preceded by a line feed.
  if (wrote_top_level_) put('\n');
  wrote_top_level_ = true;
}

// Deeper than the block reaches, or with the buffer short of a block.
void JsonWriter::newline_in_pieces(bool comma) {
  // When the whole line break and indentation fit in kSeparator, the buffer is handed on and
  // newline is tried again. Otherwise the text is written in parts through put and fill, which can
  // cross pieces.
  if (comma + 1 + 2 * levels_.size() < kSeparator.size()) {
    hand_on();
    return newline(comma);
  }
  put(comma ? std::string_view(",\n") : std::string_view("\n"));
  fill(' ', 2 * levels_.size());
}

void JsonWriter::quoted(std::string_view text) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = in + text.size();
  put('"');
  while (true) {
    in = copy_plain_run(in, end);
    if (in == end) break;
    // An ASCII byte that stopped the run is one that needs escaping.
    if (*in < 0x80) {
      escape(*in++);
      continue;
    }
    const size_t sequence = utf8_sequence_length(std::span(in, end));
    // Length 0 marks an invalid or cut-off sequence. The whole text is validated again to report
    // where the first bad byte is, and the string is left unfinished, since nothing is handed on
    // after an error.
    if (sequence == 0) {
      fail("string is not UTF-8: " + validate_utf8(text)->to_string());
      return;
    }
    // Room for the whole sequence, at most 4 bytes, so the byte-by-byte copy below never crosses a
    // piece.
    room(kEscapeRoom);
    for (const uint8_t* const sequence_end = in + sequence; in < sequence_end; ++in)
      *p_++ = static_cast<char>(*in);
  }
  put('"');
}

const uint8_t* JsonWriter::copy_plain_run(const uint8_t* in, const uint8_t* end) {
  const uint8_t* const run_end = std::find_if(in, end, needs_care);
  put(std::string_view(reinterpret_cast<const char*>(in), static_cast<size_t>(run_end - in)));
  return run_end;
}

void JsonWriter::escape(uint8_t c) {
  switch (c) {
    case '"':
      put("\\\"");
      break;
    case '\\':
      put("\\\\");
      break;
    case '\b':
      put("\\b");
      break;
    case '\f':
      put("\\f");
      break;
    case '\n':
      put("\\n");
      break;
    case '\r':
      put("\\r");
      break;
    case '\t':
      put("\\t");
      break;
    default:
      room(kEscapeRoom);
      p_ = fmt::format_to(p_, FMT_COMPILE("\\u{:04x}"), c);
  }
}

void JsonWriter::fail(std::string error) {
  // Only the first error is kept; later ones are dropped.
  if (error_.empty()) error_ = std::move(error);
}

void JsonWriter::put_in_pieces(std::string_view text) {
  while (!text.empty()) {
    // The buffer is handed on each time it fills, so text of any length is split across pieces.
    if (p_ == end_) hand_on();
    const size_t n = std::min(text.size(), static_cast<size_t>(end_ - p_));
    p_ = std::copy_n(text.data(), n, p_);
    text.remove_prefix(n);
  }
}

void JsonWriter::fill(char c, size_t count) {
  while (count > 0) {
    if (p_ == end_) hand_on();
    const size_t n = std::min(count, static_cast<size_t>(end_ - p_));
    p_ = std::fill_n(p_, n, c);
    count -= n;
  }
}

// After an error nothing more is handed on: the buffer is emptied and dropped.
void JsonWriter::hand_on() {
  // An empty buffer is not handed on, so the sink never receives an empty piece.
  if (error_.empty() && p_ != buffer_.get())
    sink_(std::string_view(buffer_.get(), static_cast<size_t>(p_ - buffer_.get())));
  p_ = buffer_.get();
}

}  // namespace tessary
