/*
 * Shows a single progress line on a stream, rewritten in place with carriage returns. The caller
 * constructs it with the total, calls update as points complete, and calls finish to blank the
 * line. Time is read from the given clock relative to construction, so a test can supply its own
 * clock.
 */
#include "sweep/progress.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace kalvo::sweep {

Progress::Progress(std::ostream &out, size_t total, bool enabled, Clock clock, double delay, double interval)
    : out_(out), total_(total), enabled_(enabled), clock_(std::move(clock)), start_(enabled ? clock_() : 0.0),
      delay_(delay), interval_(interval) {}

double Progress::steadySeconds() {
  // Only differences between readings are used, so the steady clock's epoch does not matter.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Progress::update(size_t done) {
  if (!enabled_)
    return;
  // Reading the clock costs little next to one operating point.
  const double now = clock_() - start_;
  // With delay 0.5 and interval 0.1: an update at 0.3 s prints nothing, one at 0.6 s prints and
  // sets last_ = 0.6, one at 0.65 s is skipped, and one at 0.7 s prints; last_ < 0 means no line
  // has been shown yet.
  if (now < delay_ || (last_ >= 0.0 && now - last_ < interval_))
    return;
  last_ = now;
  const std::string line = "kalvo-sweep: " + std::to_string(done) + " of " + std::to_string(total_) +
                           " points (" + std::to_string(total_ ? done * 100 / total_ : 100) + " %)";
  out_ << '\r' << line;
  // Trailing spaces cover any rest of an earlier, longer line, because '\r' only moves the cursor
  // back.
  if (line.size() < width_)
    out_ << std::string(width_ - line.size(), ' ');
  width_ = std::max(width_, line.size());
  out_.flush();
}

void Progress::finish() {
  if (!enabled_ || width_ == 0)
    return;
  // Blanks the widest line shown and returns to the line start, so the next output begins on a
  // clean line.
  out_ << '\r' << std::string(width_, ' ') << '\r';
  out_.flush();
  // Resetting the width makes a second finish print nothing.
  width_ = 0;
}

} // namespace kalvo::sweep
