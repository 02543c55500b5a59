#pragma once
// KALVO: the spray dryer absorber of one operating point, as a library.
//
// Hot flue gas is cooled by an atomised lime slurry; the droplets dry and the lime absorbs SO2.
// For one operating point the library computes the flue-gas state before and after the absorber,
// the drying of one slurry droplet (optionally with a hygroscopic additive described by its
// desorption curve), and the conversion of the lime, limited by the diffusion of SO2 and by the
// dissolution of the lime, with recirculated reactor powder.
//
// Every front end (the dialog, kalvo-sweep, the Python package) computes through this header,
// which gathers the topic headers beside it:
//   - Inputs                the inputs of one point, with their defaults;
//   - DesorptionCurve       a checked desorption curve, shared by many points;
//   - computePoint()        one point at once, returning a Report;
//   - Calculation           the same computation step by step, for a dialog that asks its
//                           answers between the steps;
//   - quantities(), inputs(), steps()  the tables of reported quantities, of keyed inputs and
//                           of the steps of a point;
//   - Target, solvePoint()  a design target: the input that gives a wanted result;
//   - Study                 a grid of points over one or two inputs, on several threads;
//   - sensitivity(), Sampling  how sure the answer is: the tornado of a point, and the
//                           distribution of every quantity over inputs drawn at random;
//   - Study                 a grid of points over one or two inputs, or the rows of cases
//                           (CaseTable), on several threads;
//   - fitCases()            inputs calibrated to measured values over the rows of cases;
//   - columns(), valueOf()  the columns of a study and the value of a column in a report;
//   - StudyRequest, StudyRun  a study as every face asks it (what is given, varied, solved for,
//                           drawn, fitted), checked once, run, its rows written as CSV, JSON or
//                           arrays (writeRows), and the summaries of a tornado and of samples;
//   - unitConversion()      the units a column of cases may be written in, converted to the
//                           input's own;
//   - shortestDecimal()     how every face writes a float.
// The library does no I/O except reading a curve file when asked, never prints, keeps no global
// state, and may be called from several threads at once on different points. Every stored value
// is a single-precision float, as the results are defined.

#include "kalvo/calculation.h"
#include "kalvo/cases.h"
#include "kalvo/columns.h"
#include "kalvo/cost.h"
#include "kalvo/curve.h"
#include "kalvo/decimal.h"
#include "kalvo/errors.h"
#include "kalvo/fit.h"
#include "kalvo/inputs.h"
#include "kalvo/report.h"
#include "kalvo/request.h"
#include "kalvo/run.h"
#include "kalvo/step.h"
#include "kalvo/study.h"
#include "kalvo/target.h"
#include "kalvo/uncertainty.h"
#include "kalvo/units.h"
#include "kalvo/version.h"
