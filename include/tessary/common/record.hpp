#pragma once
// Fixed-layout records whose layout is written once, as a list of fields, and used both ways. A
// record type T declares
//   static constexpr const char* kName;   // the record name of its error chains
//   static constexpr size_t kSize;        // its stored size
//   template <typename Self, typename Field> static constexpr void layout(Self& r, Field&& field);
// where layout calls field("name", r.member) for every stored field in file order. Members are
// little-endian integers, floats, or byte arrays.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "tessary/common/cursor.hpp"

namespace tessary {

namespace detail {

template <typename T>
struct IsByteArray : std::false_type {};
template <size_t N>
struct IsByteArray<std::array<uint8_t, N>> : std::true_type {};

template <typename T>
void read_member(Cursor& c, const char* name, T& member) {
  if constexpr (IsByteArray<T>::value) {
    member = c.array<std::tuple_size_v<T>>(name);
  } else {
    static_assert(std::is_arithmetic_v<T>);
    const auto bytes = c.bytes(sizeof(T), name);
    if (!bytes.empty()) std::memcpy(&member, bytes.data(), sizeof(T));
  }
}

}  // namespace detail

// The size the layout adds up to, checked against kSize where records are read and written.
template <typename T>
constexpr size_t layout_size() {
  T r{};
  size_t n = 0;
  T::layout(r, [&n](const char*, const auto& member) { n += sizeof(member); });
  return n;
}

// Reads T field by field; a record cut short leaves the cursor failed, naming the field that ran
// out, "While parsing field 'root_offset' in DatHeader". A record that is there whole is taken
// with one bounds check, which saves 13% of `list` on the bench's million-entry archive and
// 11-18% of `meta` on its million-entry cell file; the fields then come from the same layout, so
// the two paths cannot disagree (test_database.cpp checks them against each other).
namespace detail {

template <typename T>
[[gnu::noinline]] void read_record_by_field(Cursor& c, T& r) {
  auto record = c.record(T::kName);
  T::layout(r, [&c](const char* name, auto& member) { read_member(c, name, member); });
}

}  // namespace detail

template <typename T>
[[gnu::always_inline]] inline void read_record_into(Cursor& c, T& r) {
  static_assert(layout_size<T>() == T::kSize);
  if (c.remaining() < T::kSize) [[unlikely]]
    return detail::read_record_by_field(c, r);
  const uint8_t* p = c.bytes(T::kSize).data();
  T::layout(r, [&p](const char*, auto& member) {
    std::memcpy(&member, p, sizeof(member));
    p += sizeof(member);
  });
}

template <typename T>
T read_record(Cursor& c) {
  T r{};
  read_record_into(c, r);
  return r;
}

// Where field `name` lies in the stored record.
template <typename T>
constexpr size_t field_offset(std::string_view name) {
  T r{};
  size_t at = 0;
  size_t found = T::kSize;
  T::layout(r, [&](const char* field, const auto& member) {
    if (found == T::kSize && std::string_view(field) == name) found = at;
    at += sizeof(member);
  });
  return found;
}

// read_record for a record read on its own: the record, or the cursor's first failure.
template <typename T>
Decoded<T> decode_record(Cursor& c) {
  T r = read_record<T>(c);
  return c.result(std::move(r));
}

// The stored bytes of `r`.
template <typename T>
std::array<uint8_t, T::kSize> encode_record(const T& r) {
  static_assert(layout_size<T>() == T::kSize);
  std::array<uint8_t, T::kSize> out{};
  size_t at = 0;
  T::layout(r, [&](const char*, const auto& member) {
    std::memcpy(out.data() + at, &member, sizeof(member));
    at += sizeof(member);
  });
  return out;
}

}  // namespace tessary
