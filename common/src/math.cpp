/*
 * Reads Vector3 and Quaternion from a Cursor as consecutive 32-bit floats, each value inside a
 * named record so a failure carries the record and field names. Vector3 also formats itself for
 * debug output.
 */
#include "tessary/common/math.hpp"

#include <fmt/format.h>

#include "tessary/common/number_text.hpp"

namespace tessary {

Vector3 Vector3::read(Cursor& c) {
  auto record = c.record("Vector3");
  Vector3 v;
  v.x = c.f32("x");
  v.y = c.f32("y");
  v.z = c.f32("z");
  return v;
}

std::string Vector3::debug() const {
  return fmt::format("Vector3 {{ x: {}, y: {}, z: {} }}", float_debug(x), float_debug(y),
                     float_debug(z));
}

Quaternion Quaternion::read(Cursor& c) {
  auto record = c.record("Quaternion");
  Quaternion q;
  // On input, w comes before x, y and z.
  q.w = c.f32("w");
  q.x = c.f32("x");
  q.y = c.f32("y");
  q.z = c.f32("z");
  return q;
}

}  // namespace tessary
