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

/// A temporary file, made and registered at once, its name registered for as long as the object
/// lives (the file itself is the maker's to rename or remove).
class Registered {
public:
  /// Makes the file: `pattern`'s trailing XXXXXX replaced as mkostemp(3) replaces them, opened with
  /// `flags` (O_CLOEXEC, ...), its name registered (unless it is longer than a path can be). SIGINT,
  /// SIGTERM and SIGHUP are held back in the calling thread meanwhile, so that none comes between the
  /// file and its registration there.
  Registered(std::string &pattern, int flags);
  ~Registered();
  Registered(const Registered &) = delete;
  Registered &operator=(const Registered &) = delete;

  /// The file's descriptor, or -1 when it could not be made (errno says why).
  int fd() const { return fd_; }

private:
  int fd_ = -1;
  int slot_ = -1; ///< -1: not registered
};

} // namespace kalvo::tempfiles
