#pragma once
// Reading and checking of a desorption curve.
//
// The data file is free-form text, read like console answers: a header record with the point
// count NDES and the correction base CDES, then one record (moisture content, relative humidity)
// per point. A record may continue over several lines; values after those a record needs are
// ignored, and the next record starts on a new line; blank lines are skipped; a slash ends a
// record and leaves its remaining values unchanged; r*value and r* repeat a value or a null value.

#include <algorithm>
#include <string>

#include "state/model_state.h"

namespace kalvo {

/// A desorption curve as the model state holds it: NDES points (UDES, PHIDES) and the base CDES,
/// with the warning of an accepted curve (see curveWarning; empty when there is none).
struct CurveData {
  int NDES = 0;
  float CDES = 0;
  std::array<float, MAXDES> UDES{};
  std::array<float, MAXDES> PHIDES{};
  std::string warning;
};

/// How reading a curve file ended.
enum class CurveRead {
  Ok,         ///< the curve is read and passed every check
  CannotOpen, ///< the file could not be opened; the error number is given
  Invalid,    ///< the file could not be read to its end, or the curve fails a check
};

/// Reads the curve of the file `name` into C. The file is only opened for reading, never created.
/// The curve is checked as it is read (see checkCurvePoint). On failure `why` holds a one-line
/// reason that names the file and the point, and on CannotOpen `error` the error number. An
/// accepted curve gets its warning in C.warning (see curveWarning).
CurveRead readCurveFile(const std::string &name, CurveData &C, std::string &why, int &error);

/// The checks of the header: 2 to MAXDES points and CDES above 0. `source` names the curve in the
/// reason ("data file \"x.dat\"").
bool checkCurveHeader(int NDES, float CDES, const std::string &source, std::string &why);

/// The check of the base alone: above 0.
bool checkCurveBase(float CDES, const std::string &source, std::string &why);

/// The checks of point i (1-based) once it is read, in this order: relative humidity above 0 and
/// at most 1 (a fraction; a per-cent value is refused with a hint), moisture content not negative,
/// moisture content above that of point i - 1 (in C.UDES).
bool checkCurvePoint(const CurveData &C, int i, const std::string &source, std::string &why);

/// The warning of a curve that passed every check: one line naming the first point whose relative
/// humidity is below that of the point before it, or empty when the relative humidity never falls.
/// Such a curve is used as written (a stored curve may hold a measured dip), but a desorption curve
/// rises with the moisture content, and the surface-temperature reasoning of the corrections
/// assumes it does.
std::string curveWarning(const CurveData &C, const std::string &source);

/// The curve into the model state.
inline void loadCurve(const CurveData &C, Model &M) {
  M.NDES = C.NDES;
  M.CDES = C.CDES;
  std::copy_n(C.UDES.begin(), C.NDES, M.UDES.begin());
  std::copy_n(C.PHIDES.begin(), C.NDES, M.PHIDES.begin());
}

} // namespace kalvo
