/*
 * Stores an uploaded curve text as a file in a private temporary folder's "curves" subfolder,
 * hands its bare name to the library's curve reader, and unlinks it. The constructor makes that
 * subfolder the process's working directory, so it must run before threads start. The mutex
 * serialises uploads so that equal safe names never collide.
 */
#include "web/curve_upload.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kalvo::web {

CurveUploads::CurveUploads() {
  const char *tmp = std::getenv("TMPDIR");
  // mkdtemp fills in the X's in place, so pattern then holds the made folder's path.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalvo-web.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + pattern);
  folder_ = std::filesystem::absolute(pattern).string();
  if (::mkdir((folder_ + "/charts").c_str(), 0700) != 0 ||
      ::mkdir((folder_ + "/curves").c_str(), 0700) != 0 || ::chdir((folder_ + "/curves").c_str()) != 0) {
    // errno is saved first because remove_all may change it.
    const int e = errno;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw std::system_error(e, std::generic_category(), "cannot use the folder " + folder_);
  }
}

CurveUploads::~CurveUploads() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string CurveUploads::safeName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  std::string safe;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+')
      safe += c;
  // Leading dots are dropped so ".." or ".x" cannot be a name: "..a" becomes "a".
  safe.erase(0, safe.find_first_not_of('.'));
  safe.resize(std::min<size_t>(safe.size(), 64));
  // For example "../my curve.dat" gives "mycurve.dat" and "///" gives "curve.dat".
  return safe.empty() ? "curve.dat" : safe;
}

std::shared_ptr<const DesorptionCurve> CurveUploads::read(std::string_view name, std::string_view text) {
  const std::string file = safeName(name);
  const std::lock_guard<std::mutex> lock(mutex_);
  // O_EXCL and O_NOFOLLOW refuse an existing file or link rather than overwrite it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw StorageFailed("the server cannot store the uploaded curve: " + std::string(std::strerror(errno)));
  // Removed whatever happens below.
  struct Remove {
    const std::string &file;
    ~Remove() { ::unlink(file.c_str()); }
  } remove{file};
  size_t done = 0;
  // A write may take fewer bytes than asked, so it loops and retries on EINTR.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const std::string why = n < 0 ? std::strerror(errno) : "a write was cut short";
      ::close(fd);
      throw StorageFailed("the server cannot store the uploaded curve (" + why + "); try again later");
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0)
    throw StorageFailed("the server cannot store the uploaded curve (" + std::string(std::strerror(errno)) +
                        "); try again later");
  // The reader runs before Remove unlinks the file, still under the lock.
  return DesorptionCurve::read(file);
}

} // namespace kalvo::web
