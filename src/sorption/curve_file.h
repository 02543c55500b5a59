#pragma once
// Reading of the desorption-curve data file.
//
// Free-form text, read like console answers: a header record with the point count NDES and the
// correction base CDES, then one record (moisture content, relative humidity) per point. A record
// may continue over several lines; values after those a record needs are ignored, and the next
// record starts on a new line; blank lines are skipped; a slash ends a record and leaves its
// remaining values unchanged; r*value and r* repeat a value or a null value.

#include <string>
#include <string_view>

#include "driver/model_state.h"

namespace kalvo {

/// Reads the curve of the file `name` into M.NDES, M.CDES, M.UDES and M.PHIDES. The file is only
/// opened for reading, never created. The curve is checked as it is read: 2 to MAXDES points,
/// CDES above 0, every relative humidity above 0, moisture contents strictly increasing.
/// On failure returns false with a one-line reason that names the file and the point.
bool readCurveFile(const std::string &name, Model &M, std::string &why);

} // namespace kalvo
