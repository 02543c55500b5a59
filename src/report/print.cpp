// The calculation report printed to PDF by headless Chromium.
#include "report/print.h"

#include "tempfiles/tempfiles.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kalvo::report {

namespace {

/// The first of `names` that is an executable file in a folder of PATH; empty when none is.
std::string onPath(std::initializer_list<std::string_view> names) {
  const char *path = std::getenv("PATH");
  for (const std::string_view name : names) {
    std::string_view rest = path ? path : "";
    while (true) {
      const size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + std::string(name);
      if (::access(candidate.c_str(), X_OK) == 0)
        return candidate;
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  return {};
}

/// Writes all of `text` to `fd`; false with errno on failure.
bool writeAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

/// Writes `text` to a new file `path` (which must not exist); false on any failure.
bool writeNew(const std::string &path, const std::string &text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool ok = writeAll(fd, text);
  return ::close(fd) == 0 && ok;
}

/// Runs `argv` with its output to /dev/null; its exit status, or -1 when it could not start, ended
/// by a signal or ran longer than PRINT_SECONDS (it is then stopped).
int run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0); // its own group: the browser's helpers are stopped with it
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (started != 0)
    return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(PRINT_SECONDS);
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      break;
    if (done < 0 && errno != EINTR)
      return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Writes `text` to `file` through a new file beside it renamed onto it; false with `why` on failure.
bool replaceWith(const std::string &file, const std::string &text, std::string &why) {
  const size_t slash = file.rfind('/');
  std::string part =
      (slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash)) +
      "/.kalvo-report-XXXXXX";
  const tempfiles::Registered registered(part, O_CLOEXEC); // removed at a signal too
  const int fd = registered.fd();
  if (fd < 0) {
    why = "cannot write '" + file + "': " + std::strerror(errno);
    return false;
  }
  // The file a rename makes of it gets the permissions a new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  bool ok = writeAll(fd, text);
  const int code = errno;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok)
    std::filesystem::rename(part, file, ec);
  if (!ok || ec) {
    why = "cannot write '" + file + "': " + (ok ? ec.message() : std::string(std::strerror(code)));
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

} // namespace

std::optional<ReportFormat> reportFormatOf(std::string_view file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file[dot - 1] == '/')
    return std::nullopt;
  std::string ext(file.substr(dot + 1));
  for (char &c : ext)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "html" || ext == "htm")
    return ReportFormat::html;
  if (ext == "pdf")
    return ReportFormat::pdf;
  return std::nullopt;
}

Printed writeReport(const Document &doc, const std::string &file, std::string &why) {
  const std::optional<ReportFormat> format = reportFormatOf(file);
  if (!format) {
    why = "the report file '" + file + "' must end in .html or .pdf";
    return Printed::Failed;
  }
  if (*format == ReportFormat::pdf)
    return printPdf(html(doc), file, why);
  return replaceWith(file, html(doc), why) ? Printed::Written : Printed::Failed;
}

Printed printPdf(const std::string &html, const std::string &file, std::string &why) {
  const std::string chromium = onPath({"chromium", "chromium-browser"});
  if (chromium.empty()) {
    why = "cannot print '" + file +
          "': no Chromium is installed to print the report to PDF "
          "(Debian: chromium); --report FILE.html writes it as HTML";
    return Printed::NoBrowser;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const char *tmp = std::getenv("TMPDIR");
  std::string made = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalvo-report.XXXXXX";
  if (::mkdtemp(made.data()) == nullptr) {
    why = std::string("cannot make a folder for printing the report: ") + std::strerror(errno);
    return Printed::Failed;
  }
  const std::string folder = made;
  const std::string page = folder + "/report.html", pdf = folder + "/report.pdf",
                    profile = folder + "/profile";
  Printed result = Printed::Failed;
  if (!writeNew(page, html))
    why = "cannot write the report for printing in " + folder;
  else if (run({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--no-pdf-header-footer", "--print-to-pdf=" + pdf,
                "file://" + page}) != 0 ||
           !fs::is_regular_file(pdf, ec) || fs::file_size(pdf, ec) == 0)
    why = "cannot print '" + file + "': Chromium (" + chromium + ") printed no PDF";
  else {
    // Beside the file, under another name, then renamed onto it: a whole PDF or none.
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty())
      why = "cannot print '" + file + "': Chromium printed an empty PDF";
    else if (replaceWith(file, bytes, why))
      result = Printed::Written;
  }
  fs::remove_all(folder, ec);
  return result;
}

} // namespace kalvo::report
