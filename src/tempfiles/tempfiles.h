#pragma once
// Temporary files removed on every way a program ends. The code that makes one removes it itself on
// its own paths (a rename when the file is complete, an unlink on an error); while it exists it is
// registered here, and a program that calls removeAtSignals() has the registered files removed when
// SIGINT, SIGTERM or SIGHUP ends it too. The program then ends by that signal as it would have (a
// shell sees the same status), only without the files.

#include <cstddef>
#include <string>

namespace kalvo::tempfiles {

/// The most temporary files registered at once; one beyond them is still removed on every path
/// but a signal.
inline constexpr size_t MOST = 32;

/// Installs the handler that removes the registered files at SIGINT, SIGTERM and SIGHUP, for each
/// of them the program was not started with ignored (as a background job ignores SIGINT).
void removeAtSignals();

/// A temporary file's name registered for as long as the object lives (a name longer than a path
/// can be is not registered).
class Registered {
public:
  explicit Registered(const std::string &path);
  ~Registered();
  Registered(const Registered &) = delete;
  Registered &operator=(const Registered &) = delete;

private:
  int slot_ = -1; ///< -1: not registered
};

} // namespace kalvo::tempfiles
