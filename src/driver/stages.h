#pragma once
// The dialog stages of a run, in the order the run driver calls them. Each stage prompts and
// prints through the console; the answers go into the inputs of one calculation, whose steps the
// dialog takes between its prompts.

#include <string>

#include "driver/console.h"
#include "kalvo/kalvo.h"

namespace kalvo {

/// One run of the dialog: the console, the answers so far and the calculation they feed.
struct Dialog {
  explicit Dialog(Console &console) : C(console) {}
  Console &C;
  Inputs in;
  Calculation calc;
  std::string ANS = std::string(10, ' '); ///< the last "Give initial data" or method answer
};

void printBanner(Console &C);
/// Stage A: the two gas temperatures, the "Give initial data" answer (into ANS) and, unless it is
/// blank, the eleven physical-data prompts.
void stageA(Dialog &D);
/// Stage A2: the film conductivity and heat of evaporation, with their defaults from TGOUT, unless
/// ANS is blank.
void stageA2(Dialog &D);
/// Stage B: data file of the hygroscopic additive, surface temperature, integration method, curve.
void stageB(Dialog &D);
/// The calculation's steps, in the order it takes them: before each, the prompts of the answers it
/// needs; after it, its result lines. After the gas state (stage C) the report block follows only
/// when the outgoing gas is not below its dew point; it ends with a rule line.
void stages(Dialog &D);

} // namespace kalvo
