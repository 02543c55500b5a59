// Cost of the whole process for a typical dialog, against a C++ program that only starts and
// exits. Each iteration spawns the program with its answers on standard input from a file and
// its output to /dev/null, and waits for it; wall-clock time. The run should cost little more
// than starting a process.
//   0: the empty program (it needs the C library alone)
//   1: the empty program touching the standard streams, which loads the C++ standard library
//   2: kalvo, the typical non-hygroscopic dialog (150 C, 70 C, defaults, 10 vol-%, 1000 vol-ppm,
//      1.5, 0.2, 50 micrometres, 0.5)
//   3: kalvo, the same dialog with the five-point example curve, Winter and 1000 subintervals
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char **environ;

namespace {

namespace fs = std::filesystem;

/// The scratch folder the programs run in: the answer files and the curve. Removed at exit.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("kalvo-process-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "typical.in") << "150\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n";
    std::ofstream(dir / "hygro.in") << "150\n70\n\nfive.dat\n65\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n";
    std::ofstream(dir / "five.dat") << "5 1.0\n0.05 0.2\n0.1 0.4\n0.2 0.6\n0.5 0.8\n1.0 0.9\n";
  }
  ~Scratch() { fs::remove_all(dir); }
};

/// Runs `program` in `dir` with standard input from `input` and its output discarded; its exit status.
int spawnAndWait(const char *program, const fs::path &dir, const fs::path &input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  char *argv[] = {const_cast<char *>(program), nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Process(benchmark::State &state) {
  static const Scratch scratch;
  const char *programs[] = {EMPTY_PROGRAM, EMPTY_STREAMS_PROGRAM, KALVO_PROGRAM, KALVO_PROGRAM};
  const char *program = programs[state.range(0)];
  const fs::path input = scratch.dir / (state.range(0) == 3 ? "hygro.in" : "typical.in");
  for (auto _ : state) {
    if (spawnAndWait(program, scratch.dir, input) != 0) {
      state.SkipWithError("the program did not end with status 0");
      break;
    }
  }
}
BENCHMARK(BM_Process)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
