#include "driver/run.h"

#include <ostream>

#include "driver/console.h"
#include "driver/stages.h"
#include "props/flue_gas.h"

namespace kalvo {

int MAIN(std::istream &in, std::ostream &out, std::ostream &err) {
  Console C(in, out);
  Run R;
  std::string ANS(10, ' ');
  try {
    setStartupDefaults(R);
    printBanner(C);
    stageA(C, R, ANS);
    stageA2(C, R, ANS);
    stageB(C, R, ANS);
    stageC(C, R);
    if (!belowDewPoint(R)) {
      if (R.L.ISHOWTS == 1)
        surfaceTemperatureLine(C, R);
      stageD(C, R);
      stageE(C, R);
    }
    C.closing();
    (void)C.readText();
  } catch (const RunEnded &e) {
    out.flush();
    err << "kalvo: " << e.what() << '\n';
    return 1;
  }
  out.flush();
  return 0;
}

} // namespace kalvo
