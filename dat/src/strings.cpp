#include "tessary/dat/strings.hpp"

#include <array>
#include <vector>

#include "tessary/common/swar.hpp"
#include "tessary/common/text.hpp"

namespace tessary {

namespace {

// Swaps the two 4-bit halves of every byte, eight bytes at a time while there are eight.
void unscramble(std::span<const uint8_t> scrambled, uint8_t* out) {
  size_t i = 0;
  for (; scrambled.size() - i >= swar::kLanes; i += swar::kLanes)
    swar::store(out + i, swar::swap_nibbles(swar::load(scrambled.data() + i)));
  for (; i < scrambled.size(); ++i)
    out[i] = static_cast<uint8_t>(scrambled[i] << 4 | scrambled[i] >> 4);
}

}  // namespace

std::string read_pstring(Cursor& c, unsigned width) {
  uint64_t length;
  switch (width) {
    case 1:
      length = c.u8();
      break;
    case 2:
      length = c.u16();
      break;
    case 4:
      length = c.u32();
      break;
    default:
      c.fail_assertion("Unsupported PString length size");
      return {};
  }
  // bytes() checks the length against what is left before anything is set aside.
  return decode_client_text(c.bytes(length));
}

std::string read_obfuscated_string(Cursor& c) {
  const uint16_t length = c.u16();
  auto scrambled = c.bytes(length);
  if (scrambled.size() != length) return {};
  // Most client strings are short: unscramble them on the stack rather than in a heap copy.
  std::array<uint8_t, 512> small;
  if (length <= small.size()) {
    unscramble(scrambled, small.data());
    return decode_client_text(std::span(small).first(length));
  }
  std::vector<uint8_t> large(length);
  unscramble(scrambled, large.data());
  return decode_client_text(large);
}

}  // namespace tessary
