#pragma once
// The dialog stages of a run, in the order the run driver calls them. Each stage prompts and
// prints through the console and leaves its results in the run's model state and driver locals.

#include <string>

#include "driver/console.h"
#include "driver/model_state.h"

namespace kalvo {

void printBanner(Console &C);
/// Stage A: the two gas temperatures, the "Give initial data" answer (into ANS) and, unless it is
/// blank, the eleven physical-data prompts.
void stageA(Console &C, Run &R, std::string &ANS);
/// Stage A2: defaults of XKFILM and HEVAP from TGOUT, and their prompts unless ANS is blank.
void stageA2(Console &C, Run &R, const std::string &ANS);
/// Stage B: data file of the hygroscopic additive, surface temperature, integration method, curve.
void stageB(Console &C, Run &R, std::string &ANS);
/// Stage C: H2O and SO2 of the inlet gas, the gas state, the dew-point warning.
void stageC(Console &C, Run &R);
/// The result line of the final droplet surface temperature that opens the report block.
void surfaceTemperatureLine(Console &C, const Run &R);
/// Stage D: stoichiometric ratio, recirculation, moisture contents, inlet slurry, corrections.
void stageD(Console &C, Run &R);
/// Stage E: conversion, drying time, total conversion, ratios, reactor slurry, closing rule line.
void stageE(Console &C, Run &R);

} // namespace kalvo
