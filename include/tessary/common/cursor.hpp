#pragma once
// Bounds-checked little-endian reader over one in-memory resource. Position 0 is the first byte of
// the resource, so alignment steps are relative to the resource, not to the record being read.
//
// Failure is sticky. The first read that runs out of bytes (or the first fail()) keeps its error,
// and every read after it yields zeros and empty spans, so a decoder writes its record's layout
// once, field by field in file order, and looks at ok() only where a loop or a choice depends on
// what it read. The error carries the "While parsing field '…' in …" chain of the moment it
// happened: decoders name the record they are in (record()), and the field a read belongs to (the
// name passed to the read, or field() around a nested read). Innermost first, as
//   failed to fill whole buffer
//   While parsing field 'z' in Vector3
//   While parsing field 'origin' in Frame
// A read without a name belongs to the field the enclosing frame is in, if any.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "tessary/common/decode_error.hpp"

namespace tessary {

class Cursor {
 public:
  // Nesting of the deepest record (a landblock's object frame vector) is four.
  static constexpr uint32_t kMaxDepth = 16;

  explicit Cursor(std::span<const uint8_t> data, uint64_t pos = 0)
      : data_(data), limit_(data.size()), pos_(pos) {}

  uint64_t pos() const { return pos_; }
  void seek(uint64_t pos) { pos_ = pos; }
  size_t size() const { return data_.size(); }
  std::span<const uint8_t> data() const { return data_; }
  uint64_t remaining() const { return pos_ >= limit_ ? 0 : limit_ - pos_; }

  // The capacity to set aside for `count` items read from the file, each at least `item_size`
  // bytes long: never more than the remaining bytes could hold, whatever the count claims.
  uint64_t capacity_for(uint64_t count, uint64_t item_size) const {
    return std::min(count, remaining() / item_size);
  }

  // Moves to the next multiple of 4 without reading or checking the skipped bytes.
  void align4() { pos_ = (pos_ + 3) & ~uint64_t{3}; }

  bool ok() const { return !error_; }
  // The first failure; only while !ok().
  const DecodeError& error() const { return *error_; }
  // The value when every read succeeded, else the first failure.
  template <typename T>
  Decoded<T> result(T&& value) {
    if (error_) return std::unexpected(std::move(*error_));
    return std::forward<T>(value);
  }
  Decoded<void> result() {
    if (error_) return std::unexpected(std::move(*error_));
    return {};
  }

  // Takes n bytes. On a short read the position moves to the end and the span is empty.
  std::span<const uint8_t> bytes(uint64_t n, const char* field = nullptr,
                                 const char* eof_text = DecodeError::kFillBuffer) {
    if (n > remaining()) [[unlikely]] {
      fail_end_of_data(field, eof_text);
      return {};
    }
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  template <size_t N>
  std::array<uint8_t, N> array(const char* field = nullptr) {
    std::array<uint8_t, N> out{};
    if (auto b = bytes(N, field); !b.empty()) std::memcpy(out.data(), b.data(), N);
    return out;
  }

  uint8_t u8(const char* field = nullptr) { return scalar<uint8_t>(field); }
  uint16_t u16(const char* field = nullptr) { return scalar<uint16_t>(field); }
  uint32_t u32(const char* field = nullptr) { return scalar<uint32_t>(field); }
  uint64_t u64(const char* field = nullptr) { return scalar<uint64_t>(field); }
  int32_t i32(const char* field = nullptr) { return scalar<int32_t>(field); }
  int64_t i64(const char* field = nullptr) { return scalar<int64_t>(field); }
  float f32(const char* field = nullptr) { return scalar<float>(field); }
  double f64(const char* field = nullptr) { return scalar<double>(field); }

  // Fails with `error` under the fields the enclosing frames are in, unless already failed. Later
  // reads fail too; the position stays where it is.
  void fail(DecodeError error) { fail_with(std::move(error), nullptr); }
  // An assertion failure at the current position.
  void fail_assertion(std::string message);

  // While alive, reads belong to record `name`.
  class [[nodiscard]] RecordScope {
   public:
    RecordScope(const RecordScope&) = delete;
    ~RecordScope() { --c_.depth_; }

   private:
    friend class Cursor;
    RecordScope(Cursor& c, const char* name) : c_(c) {
      c_.frames_[c_.depth_++] = {name, nullptr};
    }
    Cursor& c_;
  };
  RecordScope record(const char* name) { return RecordScope(*this, name); }

  // While alive, the enclosing record is in field `name` (around a nested record or list).
  class [[nodiscard]] FieldScope {
   public:
    FieldScope(const FieldScope&) = delete;
    ~FieldScope() { c_.frames_[c_.depth_ - 1].field = previous_; }

   private:
    friend class Cursor;
    FieldScope(Cursor& c, const char* name)
        : c_(c), previous_(std::exchange(c.frames_[c.depth_ - 1].field, name)) {}
    Cursor& c_;
    const char* previous_;
  };
  FieldScope field(const char* name) { return FieldScope(*this, name); }

 private:
  struct Frame {
    const char* record;
    const char* field;
  };

  template <typename T>
  T scalar(const char* field) {
    static_assert(std::endian::native == std::endian::little);
    T v{};
    if (sizeof(T) > remaining()) [[unlikely]] {
      fail_end_of_data(field, DecodeError::kFillBuffer);
      return v;
    }
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  [[gnu::cold]] void fail_end_of_data(const char* field, const char* text);
  [[gnu::cold]] void fail_with(DecodeError error, const char* field);

  std::span<const uint8_t> data_;
  uint64_t limit_;  // data_.size() until the first failure, 0 after it
  uint64_t pos_;
  Frame frames_[kMaxDepth];
  uint32_t depth_ = 0;
  std::unique_ptr<DecodeError> error_;
};

// Reads a little-endian scalar from a buffer already known to be long enough.
template <typename T>
T load_le(const uint8_t* p) {
  static_assert(std::endian::native == std::endian::little);
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <typename T>
void store_le(uint8_t* p, T v) {
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(p, &v, sizeof(T));
}

}  // namespace tessary
