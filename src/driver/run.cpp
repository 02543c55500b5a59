#include "driver/run.h"

#include <ostream>

#include "driver/console.h"
#include "driver/stages.h"
#include "kalvo/kalvo.h"
#include "text/lines.h"

namespace kalvo {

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

} // namespace

int MAIN(std::istream &in, std::ostream &out, std::ostream &err) {
  Console C(in, out, err);
  Dialog D(C);
  try {
    printBanner(C);
    stageA(D);
    stageA2(D);
    stageB(D);
    stages(D);
    C.closing();
    C.readClosingAnswer();
    C.flush();
  } catch (const RunEnded &e) {
    out.flush();
    err << "kalvo: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

int program(std::span<const std::string_view> args, std::istream &in, std::ostream &out, std::ostream &err) {
  if (args.empty())
    return MAIN(in, out, err);
  const bool known = args[0] == "--help" || args[0] == "--version";
  if (!known || args.size() > 1) {
    const std::string_view bad = known ? args[1] : args[0];
    err << "kalvo: unknown argument '" << printable(bad) << "'; " << USAGE << '\n';
    return 2;
  }
  if (args[0] == "--help")
    out << HELP;
  else
    out << "kalvo (KALVO) " << version() << '\n';
  out.flush();
  if (!out) {
    err << "kalvo: cannot write to standard output: " << outputFailure(out) << '\n';
    return 1;
  }
  return 0;
}

} // namespace kalvo
