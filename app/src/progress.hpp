#pragma once
// Progress of a long run, drawn on standard error while it is a terminal: items done of total,
// bytes, rate and time left, redrawn at most ten times a second. Where standard error is not a
// terminal nothing is drawn, so scripts, pipes and logs see only the run's own lines.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary::app {

class Progress {
 public:
  // `total_bytes` is what the run reads; the rate and the time left are reckoned in it, or in
  // items where it is 0. `items` names what is counted.
  Progress(uint64_t total_items, uint64_t total_bytes, std::string_view items = "resources");
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // One more item done, of `bytes` bytes.
  void advance(uint64_t bytes);
  // `items` done of `total_items`, for a run that learns its total as it goes.
  void reach(uint64_t items, uint64_t total_items);
  // Whether a line is drawn at all: standard error is a terminal. A run that writes to standard
  // output flushes it before the next line is drawn, so the two keep their order on the screen.
  bool shown() const { return shown_; }
  // Erases the drawn line, before any other line is written to either stream.
  void clear();
  // A line on standard error, the progress line erased first.
  void warn(std::string_view line);

 private:
  using Clock = std::chrono::steady_clock;
  void draw_when_due();
  void draw(Clock::time_point now);

  bool shown_ = false;  // standard error is a terminal
  bool drawn_ = false;  // a line is on the screen
  uint64_t total_items_;
  uint64_t total_bytes_;
  std::string what_;
  uint64_t items_ = 0;
  uint64_t bytes_ = 0;
  Clock::time_point start_;
  Clock::time_point next_draw_;
};

}  // namespace tessary::app
