/*
 * Cursor's failure paths keep only the first error: a later failure returns at once. The kept
 * error gets context from the open record frames, and limit_ is set to zero.
 */
#include "tessary/common/cursor.hpp"

namespace tessary {

void Cursor::fail_assertion(std::string message) {
  fail(DecodeError::assertion(std::move(message), pos_));
}

void Cursor::fail_end_of_data(const char* field, const char* text) {
  if (error_) return;
  // An end-of-data error reports a position no earlier than the data's end.
  pos_ = std::max<uint64_t>(pos_, data_.size());
  fail_with(DecodeError::end_of_data(text), field);
}

void Cursor::fail_with(DecodeError error, const char* field) {
  if (error_) return;
  // Walks the frames from innermost to outermost, so context is added in that order. The innermost
  // frame names the field being read, when one is given, in place of its own field.
  for (uint32_t i = depth_; i-- > 0;) {
    const char* name = i + 1 == depth_ && field ? field : frames_[i].field;
    if (name) error.add_context(name, frames_[i].record);
  }
  error_ = std::make_unique<DecodeError>(std::move(error));
  limit_ = 0;
}

}  // namespace tessary
