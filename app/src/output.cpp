#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <span>

#include "tessary/common/io.hpp"
#include "tessary/common/text.hpp"

namespace tessary::app {

void Output::flush() {
  write_out(std::string_view(buf_.data(), buf_.size()));
  buf_.clear();
}

void Output::write_out(std::string_view bytes) {
  if (into_) {
    into_->append(bytes);
    return;
  }
  const auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  auto written = write_all(fd_, data);
  // A write that made no progress has no errno of its own; EIO stands for it.
  if (!written && write_error_ == 0)
    write_error_ = written.error().os_code != 0 ? written.error().os_code : EIO;
}

bool Output::is_terminal() const {
  return !into_ && ::isatty(fd_) == 1;
}

std::string Output::shown(std::string_view text, bool keep_line_feeds) const {
  if (!is_terminal()) return std::string(text);
  return escape_controls(text, keep_line_feeds);
}

}  // namespace tessary::app
