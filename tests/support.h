#pragma once
// What the tests that run programs share: a scratch folder for their files, removed at the end; a
// whole file read as bytes; a program run to its end with its exit status and what it wrote; and
// whether a program is on the PATH.

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h> // mkdtemp, getenv
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kalvo::test_support {

/// A new folder of its own under the system's temporary folder, removed with all it holds.
struct Scratch {
  Scratch() {
    std::string t = (std::filesystem::temp_directory_path() / "kalvo-test-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  /// The names of the files in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> f;
    for (const auto &e : std::filesystem::directory_iterator(dir))
      f.push_back(e.path().filename().string());
    std::sort(f.begin(), f.end());
    return f;
  }
  std::filesystem::path dir;
};

/// The bytes of a file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// True when `program` is an executable file in a folder of the PATH.
inline bool onPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && ::access((std::filesystem::path(d) / program).c_str(), X_OK) == 0)
      return true;
  return false;
}

/// How a program ended: its exit status (128 + the signal that ended it), and what it wrote on
/// standard output (when caught) and standard error.
struct Ran {
  int status = -1;
  std::string out, err;
};

/// Standard output of a run: caught in a file and read back into Ran::out, closed, or a
/// descriptor of this process.
inline constexpr int CAUGHT = -2, CLOSED = -1;

/// How a program is run: in `cwd` (the test's own when empty), standard input on the descriptor
/// `in` of this process (/dev/null when below 0), standard output as `out` says, PATH replaced by
/// `path` when set, files no larger than `fileLimit` bytes when set (as under `ulimit -f`, SIGXFSZ
/// at its default action), `whileRunning` called with its process id once it has started (to talk
/// to it, signal it, or close this process's ends of its pipes).
struct RunOptions {
  std::filesystem::path cwd;
  int in = -1;
  int out = CAUGHT;
  std::optional<std::string> path;
  std::optional<rlim_t> fileLimit;
  std::function<void(pid_t)> whileRunning;

  RunOptions &inFolder(const std::filesystem::path &folder) {
    cwd = folder;
    return *this;
  }
  RunOptions &input(int fd) {
    in = fd;
    return *this;
  }
  RunOptions &output(int fd) {
    out = fd;
    return *this;
  }
  RunOptions &withPath(std::optional<std::string> p) {
    path = std::move(p);
    return *this;
  }
  RunOptions &limitFiles(rlim_t bytes) {
    fileLimit = bytes;
    return *this;
  }
  RunOptions &meanwhile(std::function<void()> f) {
    if (f)
      whileRunning = [f = std::move(f)](pid_t) { f(); };
    return *this;
  }
  RunOptions &meanwhile(std::function<void(pid_t)> f) {
    whileRunning = std::move(f);
    return *this;
  }
};

/// Runs `exe` with `args` to its end, as `how` says: standard error (and a caught standard output)
/// in the files stderr (and stdout) of the folder `io`, removed afterwards; SIGPIPE and SIGXFSZ have
/// their default actions in the program.
inline Ran runProgram(const std::string &exe, const std::vector<std::string> &args,
                      const std::filesystem::path &io, const RunOptions &how = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (how.in < 0)
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&fa, how.in, 0);
  const std::string out = (io / "stdout").string(), err = (io / "stderr").string();
  if (how.out == CAUGHT)
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else if (how.out == CLOSED)
    posix_spawn_file_actions_addclose(&fa, 1);
  else
    posix_spawn_file_actions_adddup2(&fa, how.out, 1);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!how.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&fa, how.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (std::string &a : argv)
    cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (!how.path || std::string(*e).rfind("PATH=", 0) != 0)
      env.push_back(*e);
  if (how.path)
    env.push_back("PATH=" + *how.path);
  std::vector<char *> cenv;
  for (std::string &e : env)
    cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = 0;
  Ran r;
  // The limit is inherited: this process holds it only while it starts the program.
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  if (how.fileLimit) {
    const rlimit limited{*how.fileLimit, before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  const int spawned = posix_spawn(&pid, exe.c_str(), &fa, &attr, cargv.data(), cenv.data());
  if (how.fileLimit)
    ::setrlimit(RLIMIT_FSIZE, &before);
  if (spawned == 0) {
    if (how.whileRunning)
      how.whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (how.out == CAUGHT) {
    r.out = slurp(out);
    std::filesystem::remove(out);
  }
  r.err = slurp(err);
  std::filesystem::remove(err);
  return r;
}

/// True when gnuplot, which draws the charts, is on the PATH.
inline bool gnuplotInstalled() {
  return onPath("gnuplot");
}

} // namespace kalvo::test_support

// What a chart test does without gnuplot: it skips, unless the build requires the chart tests
// (KALVO_REQUIRE_GNUPLOT, as in CI), where a missing gnuplot is a failure.
#ifdef KALVO_REQUIRE_GNUPLOT
#define NO_GNUPLOT FAIL() << "gnuplot is not installed, and this build requires the chart tests"
#else
#define NO_GNUPLOT GTEST_SKIP() << "gnuplot is not installed"
#endif
