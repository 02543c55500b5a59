/*
 * Runs the dialog stages in order on one console; a RunEnded thrown by any of them flushes
 * standard output, writes its message to err, and makes the status 1.
 */
#include "driver/run.h"

#include <ostream>

#include "driver/console.h"
#include "driver/stages.h"

namespace kalvo {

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

} // namespace kalvo
