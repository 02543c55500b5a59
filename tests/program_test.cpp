// The kalvo program as a script runs it: its arguments, and output that cannot be written. The
// program is started as a process with its standard streams on files, /dev/full or pipes, and
// with the default action of SIGPIPE, so that a closed pipe would kill it unless it handles that
// itself. Expected causes are the system's texts of the error numbers (ENOSPC for /dev/full, EPIPE
// for a pipe without a reader).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/console.h"
#include "driver/run.h"
#include "kalvo/kalvo.h"
#include "support.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

/// The answers of the example dialog: 150 C to 70 C, defaults, non-hygroscopic, 10 vol-% H2O,
/// 1000 vol-ppm SO2, ratio 1.5, 20 % recirculated, 50 micrometres, b = 0.5, and Return at the end.
const std::string TYPICAL = "150\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n";

const std::string FIRST_PROMPT = " Inlet    flue gas temperature (C)        : ";

std::string lost(int error) {
  return "kalvo: cannot write to standard output: " + std::string(std::strerror(error)) + "\n";
}

using test_support::Scratch;

using test_support::slurp;

using test_support::Ran;
using test_support::runProgram;

/// Where the program's standard output goes; FileAtLimit is a file that may not grow beyond 1024
/// bytes (ulimit -f 1).
enum class Target { File, DevFull, PipeWithoutReader, FileAtLimit };

/// Runs kalvo with `args` on the answers `answers`, standard output on `target`; `out` receives
/// what a file target holds afterwards.
Ran run(const std::vector<std::string> &args, const std::string &answers, Target target,
        std::string *out = nullptr) {
  Scratch s;
  std::ofstream(s.dir / "answers", std::ios::binary) << answers;
  const int in = ::open((s.dir / "answers").c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (target == Target::File || target == Target::FileAtLimit) {
    fd = ::open((s.dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } else if (target == Target::DevFull) {
    fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      ::close(p[0]); // the reader is gone before the program writes anything
      fd = p[1];
    }
  }
  EXPECT_GE(in, 0);
  EXPECT_GE(fd, 0);
  test_support::RunOptions how = test_support::RunOptions().input(in).output(fd);
  if (target == Target::FileAtLimit)
    how.limitFiles(1024);
  Ran r = runProgram(KALVO_EXE, args, s.dir, how);
  ::close(in);
  ::close(fd);
  if (out)
    *out = slurp(s.dir / "stdout");
  return r;
}

TEST(LostOutput, AFullDiskOrAClosedPipeIsOneLineAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string answers;
    Target target;
    int error;
  } cases[] = {
      {{}, TYPICAL, Target::DevFull, ENOSPC},                // all answers given: was status 0
      {{}, TYPICAL, Target::PipeWithoutReader, EPIPE},       // was death by SIGPIPE
      {{}, "", Target::DevFull, ENOSPC},                     // no answer: the output fails first
      {{"--help"}, "", Target::DevFull, ENOSPC},             //
      {{"--version"}, "", Target::PipeWithoutReader, EPIPE}, //
      {{}, TYPICAL, Target::FileAtLimit, EFBIG},             // was death by SIGXFSZ (status 153)
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.args.empty() ? "the dialog" : c.args[0]) << ", "
                                    << (c.target == Target::DevFull       ? "/dev/full"
                                        : c.target == Target::FileAtLimit ? "a file at the size limit"
                                                                          : "a pipe without reader"));
    const Ran r = run(c.args, c.answers, c.target);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lost(c.error));
  }
}

TEST(LostOutput, AReaderThatGoesAwayInTheMiddleEndsTheRunAtTheNextPrompt) {
  // This process writes the answers only after it has closed its end of the program's output, so
  // that the program meets the closed pipe at the prompt after the first answer.
  const auto previous = std::signal(SIGPIPE, SIG_IGN); // should the program be gone already
  Scratch s;
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::string seen;
  bool written = false;
  const Ran r =
      runProgram(KALVO_EXE, {}, s.dir, test_support::RunOptions().input(in[0]).output(out[1]).meanwhile([&] {
        ::close(in[0]);
        ::close(out[1]);
        char buf[4096];
        while (!seen.ends_with(FIRST_PROMPT)) {
          const ssize_t n = ::read(out[0], buf, sizeof buf);
          if (n <= 0)
            break;
          seen.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        written = ::write(in[1], TYPICAL.data(), TYPICAL.size()) == static_cast<ssize_t>(TYPICAL.size());
        ::close(in[1]);
      }));
  std::signal(SIGPIPE, previous);
  EXPECT_TRUE(seen.ends_with(FIRST_PROMPT)) << seen;
  EXPECT_TRUE(written);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, lost(EPIPE));
}

/// Output that takes its first `limit` characters and refuses every one after them.
class Limited : public std::streambuf {
public:
  explicit Limited(size_t limit) : limit_(limit) {}
  std::string taken;

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || taken.size() >= limit_)
      return traits_type::eof();
    taken.push_back(traits_type::to_char_type(c));
    return c;
  }

private:
  size_t limit_;
};

TEST(LostOutput, EveryCharacterIsCheckedUpToTheLastLineEnd) {
  std::ostringstream whole, none;
  {
    std::istringstream in(TYPICAL);
    ASSERT_EQ(MAIN(in, whole, none), 0);
  }
  const size_t all = whole.str().size();
  ASSERT_TRUE(whole.str().ends_with("  Press any key to end\n"));
  // Nothing, the banner only, the report without its closing line, all but the last line end.
  for (size_t limit : {size_t{0}, size_t{700}, all - 23, all - 1, all}) {
    SCOPED_TRACE(testing::Message() << limit << " of " << all << " characters taken");
    Limited buffer(limit);
    std::ostream out(&buffer);
    std::istringstream in(TYPICAL);
    std::ostringstream err;
    const int status = MAIN(in, out, err);
    EXPECT_EQ(buffer.taken, whole.str().substr(0, limit));
    if (limit < all) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err.str(), "kalvo: cannot write to standard output: the output stream failed\n");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(err.str(), "");
    }
  }
}

TEST(LostOutput, TheDescriptorBufferPassesEverythingOnAndKeepsTheCauseOfAFailure) {
  Scratch s;
  std::string text;
  for (int i = 0; text.size() < 10000; ++i) // more than its buffer holds
    text += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
  {
    const int fd = ::open((s.dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    DescriptorOutput buffer(fd);
    std::ostream out(&buffer);
    out << text;
    out.flush();
    EXPECT_TRUE(out.good());
    EXPECT_EQ(buffer.error(), 0);
    ::close(fd);
  }
  EXPECT_EQ(slurp(s.dir / "out"), text);

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  DescriptorOutput buffer(full);
  std::ostream out(&buffer);
  out << "x";
  EXPECT_TRUE(out.good()); // still in the buffer
  out.flush();
  EXPECT_FALSE(out.good());
  EXPECT_EQ(buffer.error(), ENOSPC);
  EXPECT_EQ(outputFailure(out), std::strerror(ENOSPC));
  ::close(full);
}

TEST(Arguments, HelpAndVersionPrintTheirTextAndEndWithStatusZero) {
  std::string out;
  Ran r = run({"--version"}, "", Target::File, &out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out, "kalvo (KALVO) " + std::string(version()) + "\n");
  EXPECT_EQ(r.err, "");
  r = run({"--help"}, TYPICAL, Target::File, &out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(out.starts_with("Usage: kalvo [--help | --version]\n")) << out;
  for (const char *says : {"spray dryer absorber", "free-form", "kalvo < answers.txt", "Exit status"})
    EXPECT_NE(out.find(says), std::string::npos) << says;
  EXPECT_EQ(out.find("Press any key to end\n"), std::string::npos) << "the dialog ran";
}

TEST(Arguments, AnyOtherIsRefusedWithAOneLineUsageAndStatusTwo) {
  const std::string usage =
      "; usage: kalvo [--help | --version] (the answers are read from standard input)\n";
  struct Case {
    std::vector<std::string> args;
    std::string named; // the argument the report names, as quoted
  } cases[] = {
      {{"-h"}, "-h"},
      {{"--HELP"}, "--HELP"},
      {{"--help=yes"}, "--help=yes"},
      {{"help"}, "help"},
      {{""}, ""},
      {{"-"}, "-"},
      {{"answers.txt"}, "answers.txt"},
      {{"--help", "--version"}, "--version"}, // one of them alone
      {{"--version", "x", "y"}, "x"},
      {{std::string(70, '\xe4')},
       [] {
         std::string s;
         for (int i = 0; i < 60; ++i)
           s += "\\xE4";
         return s + "... (70 characters)";
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    std::string out;
    const Ran r = run(c.args, TYPICAL, Target::File, &out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(out, "") << "the dialog ran";
    EXPECT_EQ(r.err, "kalvo: unknown argument '" + c.named + "'" + usage);
  }
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

TEST(EndlessInput, AnAnswerThatNeverEndsIsOneLineAndStatusOne) {
  // Standard input on /dev/zero, one line without end: the program once grew its memory until it
  // aborted (exit 134). It reads the answer up to its limit and ends the run.
  Scratch s;
  const int in = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const Ran r = runProgram(KALVO_EXE, {}, s.dir, test_support::RunOptions().input(in));
  ::close(in);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo: an answer longer than " + std::to_string(Console::MAX_ANSWER) +
                       " characters at the prompt \"Inlet    flue gas temperature (C)\"\n");
  EXPECT_TRUE(r.out.ends_with(FIRST_PROMPT));
}

} // namespace
} // namespace kalvo
