// KALVO: diffusion- and dissolution-limited conversion in a spray dryer absorber, one operating
// point per run, as a console dialog. The command line: no argument runs the dialog; --help or
// --version alone prints its text; anything else is refused with a one-line usage, status 2.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/console.h"
#include "driver/run.h"
#include "kalvo/kalvo.h"
#include "text/lines.h"

namespace {

const char USAGE[] = "usage: kalvo [--help | --version] (the answers are read from standard input)";

const char HELP[] = R"(Usage: kalvo [--help | --version]

KALVO computes one operating point of a spray dryer absorber: the flue gas
before and after the absorber, the drying of one lime-slurry droplet
(optionally with a hygroscopic additive whose desorption curve is read from a
data file) and the conversion of the lime. It asks for its answers one prompt
at a time on standard input and prints the report on standard output.

Answers, one per line:
  - Numbers are free-form: 150, 1e3, 1.5D0, -.5. Only the first value of a
    line is read; a lone comma or slash keeps the default the prompt shows;
    an empty line does not answer (the prompt waits).
  - "Give initial data": Return keeps all physical data at their defaults;
    any other answer asks them one by one.
  - "Datafile": Return is the non-hygroscopic case; otherwise the name of
    the desorption-curve file, of which the first 10 characters count.
  - "Press any key to end": any line, or the end of the answers.

Scripted runs: write the answers in a file, one per line, and run
    kalvo < answers.txt > report.txt
Exit status:
  0  the report was printed to its closing line (lines "kalvo: warning: ..."
     on standard error do not change that);
  1  the run ended early: a malformed answer, answers that end before "Press
     any key to end", an unusable data file, or output that cannot be
     written; one line on standard error says why;
  2  a bad command line.

Options:
  --help     print this text
  --version  print the version
)";

/// Prints `text` on `out`; status 0, or 1 with the cause on `err` when it cannot be written.
int print(std::ostream &out, std::string_view text, std::ostream &err) {
  out << text;
  out.flush();
  if (!out) {
    err << "kalvo: cannot write to standard output: " << kalvo::outputFailure(out) << '\n';
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // A pipe whose reader has gone, or a file grown to the file-size limit (ulimit -f), is a failed
  // write that the run reports, not a signal that ends it without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  kalvo::DescriptorOutput buffer(STDOUT_FILENO);
  std::ostream out(&buffer);
  if (args.empty())
    return kalvo::MAIN(std::cin, out, std::cerr);
  const bool known = args[0] == "--help" || args[0] == "--version";
  if (!known || args.size() > 1) {
    const std::string_view bad = known ? args[1] : args[0];
    std::cerr << "kalvo: unknown argument '" << kalvo::printable(bad) << "'; " << USAGE << '\n';
    return 2;
  }
  if (args[0] == "--help")
    return print(out, HELP, std::cerr);
  return print(out, "kalvo (KALVO) " + std::string(kalvo::version()) + "\n", std::cerr);
}
