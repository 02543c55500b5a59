#pragma once
// Progress of a long sweep on a terminal: one line, rewritten in place, that disappears at the end.

#include <chrono>
#include <functional>
#include <iosfwd>

namespace kalvo::sweep {

class Progress {
public:
  using Clock = std::function<double()>; ///< seconds since some fixed instant

  /// Shows the progress of `total` points on `out`, first after `delay` seconds, then at most every
  /// `interval` seconds. A disabled progress prints nothing.
  Progress(std::ostream &out, size_t total, bool enabled, Clock clock = steadySeconds, double delay = 0.5,
           double interval = 0.1);

  /// `done` points of the total are computed.
  void update(size_t done);

  /// Clears the line, if one was shown.
  void finish();

  static double steadySeconds();

private:
  std::ostream &out_;
  size_t total_;
  bool enabled_;
  Clock clock_;
  double start_, delay_, interval_, last_ = -1.0;
  size_t width_ = 0; ///< length of the line shown, to blank it out
};

} // namespace kalvo::sweep
