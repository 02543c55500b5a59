// The desorption-curve reader under arbitrary file contents. A file is either refused with a
// one-line reason that names it (and no warning), or accepted as a curve the lookup can use: 2 to
// 500 points, a correction base above 0, relative humidities above 0 and at most 1, moisture
// contents not negative and strictly increasing. An accepted curve carries a warning exactly when
// its relative humidity falls somewhere: one line that names the file and the first point where it
// falls. An accepted curve is then looked up below, on, between and above its points with
// several initial moisture contents; the lookup must stay below 1 (or be not a number when the
// curve's own values overflow) and never read outside the curve.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sorption/curve_file.h"
#include "sorption/sorpt.h"
#include "state/model_state.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "curve_file_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

/// One scratch file per fuzzing process, removed at exit.
struct Scratch {
  std::string path;
  Scratch() {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kalvo-curve-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
      fail("cannot create a scratch file", pattern);
    close(fd);
    path = name.data();
  }
  ~Scratch() { std::remove(path.c_str()); }
};

void lookUp(kalvo::Model &M, float u, float u0) {
  float phi = 0.0f;
  kalvo::SORPT(M, u, u0, phi);
  if (phi >= 1.0f)
    fail("the lookup reached 1", std::to_string(u) + " " + std::to_string(u0) + " -> " + std::to_string(phi));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Scratch scratch;
  FILE *f = std::fopen(scratch.path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
    fail("cannot write the scratch file", scratch.path);

  // A heap copy of exactly one curve record, so that a write past the curve arrays is caught.
  auto *C = new kalvo::CurveData{};
  std::string why;
  int error = 0;
  const bool ok = kalvo::readCurveFile(scratch.path, *C, why, error) == kalvo::CurveRead::Ok;
  const std::string file = "data file \"" + scratch.path + "\"";
  if (!ok) {
    if (why.empty() || why.find('\n') != std::string::npos)
      fail("the reason is not one line", why);
    if (why.find(file) == std::string::npos)
      fail("the reason does not name the file", why);
    if (!C->warning.empty())
      fail("a refused file came with a warning", C->warning);
    delete C;
    return 0;
  }
  // The warning names the first point whose relative humidity is below that of the point before.
  int falls = 0;
  for (int i = 2; i <= C->NDES && falls == 0; ++i)
    if (C->PHIDES[static_cast<size_t>(i - 1)] < C->PHIDES[static_cast<size_t>(i - 2)])
      falls = i;
  if (falls == 0 && !C->warning.empty())
    fail("a rising curve came with a warning", C->warning);
  if (falls != 0 &&
      (C->warning.find('\n') != std::string::npos || C->warning.find(file) != 0 ||
       C->warning.find(" of point " + std::to_string(falls) + " is below ") == std::string::npos))
    fail("the warning is not one line naming the file and the first point where it falls",
         std::to_string(falls) + ": " + C->warning);
  // The curve as the model state holds it, for the lookup.
  auto *M = new kalvo::Model{};
  kalvo::loadCurve(*C, *M);
  delete C;
  if (!why.empty())
    fail("an accepted file came with a reason", why);
  if (M->NDES < 2 || M->NDES > kalvo::MAXDES)
    fail("accepted point count out of range", std::to_string(M->NDES));
  if (!(M->CDES > 0.0f))
    fail("accepted correction base not above 0", std::to_string(M->CDES));
  const size_t n = static_cast<size_t>(M->NDES);
  for (size_t i = 0; i < n; ++i) {
    if (!(M->PHIDES[i] > 0.0f))
      fail("accepted relative humidity not above 0", std::to_string(i + 1));
    if (!(M->PHIDES[i] <= 1.0f))
      fail("accepted relative humidity above 1", std::to_string(i + 1));
    if (!(M->UDES[i] >= 0.0f))
      fail("accepted moisture content negative", std::to_string(i + 1));
    if (i > 0 && !(M->UDES[i] > M->UDES[i - 1]))
      fail("accepted moisture contents not increasing", std::to_string(i + 1));
  }

  const float first = M->UDES[0], last = M->UDES[n - 1];
  std::vector<float> probes = {first,
                               last,
                               std::nextafter(first, -INFINITY),
                               std::nextafter(last, INFINITY),
                               first - 1.0f,
                               last * 2.0f,
                               0.0f,
                               -0.0f,
                               1.0f,
                               NAN,
                               INFINITY,
                               -INFINITY};
  for (size_t i = 0; i + 1 < n; i += 1 + n / 16)
    probes.push_back(static_cast<float>((static_cast<double>(M->UDES[i]) + M->UDES[i + 1]) / 2.0));
  for (float u0 : {last, first, 1.0f, 0.0f, 100.0f, -100.0f})
    for (float u : probes)
      lookUp(*M, u, u0);
  // The interpolation alone, on arrays of exactly n points, so that a read past the last point is
  // caught even where the record would hide it behind the next field.
  std::vector<float> X(M->UDES.begin(), M->UDES.begin() + M->NDES);
  std::vector<float> Y(M->PHIDES.begin(), M->PHIDES.begin() + M->NDES);
  for (float u : probes)
    for (bool increasing : {true, false}) {
      float y = 0.0f;
      int ier = -1;
      kalvo::LINTER(X.data(), Y.data(), M->NDES, u, y, ier, increasing);
      if (ier != 0 && ier != 2 && ier != 3)
        fail("the interpolation saw a curve the reader refuses", std::to_string(ier));
    }
  delete M;
  return 0;
}
