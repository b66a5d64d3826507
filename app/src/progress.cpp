/*
 * Keeps counts of items and bytes and draws them as one status line on standard error, each draw
 * starting with kErase so it overwrites the last. advance and reach update the counts, then draw
 * only when next_draw_ has passed. drawn_ records whether a line is on screen, so clear and warn
 * erase it only then.
 */
#include "progress.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <span>
#include <string>

#include "tessary/common/io.hpp"
#include "tessary/common/text.hpp"

namespace tessary::app {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
// Back to the line's start and erase it.
constexpr std::string_view kErase = "\r\x1b[K";

void to_stderr(std::string_view text) {
  // A progress line that cannot be drawn is not worth failing the run for.
  (void)write_all(STDERR_FILENO,
                  std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string mebibytes(uint64_t bytes) {
  // Bytes over 2^20, one decimal: 1572864 gives "1.5 MiB".
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1 << 20));
}

std::string duration(double seconds) {
  // Rounded to the nearest second: 3725 gives "1:02:05", and 59.6 rounds to 60, giving "1:00".
  const auto s = static_cast<uint64_t>(seconds + 0.5);
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

Progress::Progress(uint64_t total_items, uint64_t total_bytes, std::string_view items)
    : shown_(::isatty(STDERR_FILENO) == 1),
      total_items_(total_items),
      total_bytes_(total_bytes),
      what_(items),
      start_(Clock::now()),
      next_draw_(start_ + kRedraw) {}

void Progress::advance(uint64_t bytes) {
  ++items_;
  bytes_ += bytes;
  draw_when_due();
}

void Progress::reach(uint64_t items, uint64_t total_items) {
  items_ = items;
  total_items_ = total_items;
  draw_when_due();
}

void Progress::draw_when_due() {
  if (!shown_) return;
  if (const auto now = Clock::now(); now >= next_draw_) draw(now);
}

void Progress::draw(Clock::time_point now) {
  next_draw_ = now + kRedraw;
  // The rate and time left use bytes when a byte total was given, else items; 250 of 1000 items
  // after 5 s gives 50/s and 750 / 50 = 15 s, "0:15 left".
  const bool by_bytes = total_bytes_ != 0;
  const uint64_t done = by_bytes ? bytes_ : items_;
  const uint64_t total = by_bytes ? total_bytes_ : total_items_;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  std::string line = fmt::format("{}{}/{} {}", kErase, items_, total_items_, what_);
  if (by_bytes) line += fmt::format(", {} of {}", mebibytes(bytes_), mebibytes(total_bytes_));
  // No rate or time left is shown until something is done; std::min keeps the remainder at 0 when
  // done passes the total.
  if (rate > 0)
    line +=
        fmt::format(", {}/s, {} left",
                    by_bytes ? mebibytes(static_cast<uint64_t>(rate)) : fmt::format("{:.0f}", rate),
                    duration(static_cast<double>(total - std::min(done, total)) / rate));
  to_stderr(line);
  drawn_ = true;
}

void Progress::clear() {
  // Nothing is written when no line is on screen, so a non-terminal standard error gets no erase
  // codes.
  if (!drawn_) return;
  to_stderr(kErase);
  drawn_ = false;
}

void Progress::warn(std::string_view line) {
  clear();
  // Texts from files are escaped on a terminal, which would obey their control characters.
  std::string text = shown_ ? escape_controls(line, false) : std::string(line);
  text += '\n';
  to_stderr(text);
}

}  // namespace tessary::app
