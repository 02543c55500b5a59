// Faults found by fuzzing, each with the input that showed it.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/model_state.h"
#include "sorption/curve_file.h"
#include "sorption/sorpt.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// A curve line was read whole into memory: a name such as /dev/zero, which never ends a line,
// made the reader grow its line until memory ran out. Lines are now limited: a line exactly at the
// limit is read (with or without a carriage return, with or without a line end), one character
// more is refused.
TEST(FoundByFuzzing, CurveLineLongerThanTheLimitIsRefusedNotReadWhole) {
  const fs::path file = fs::temp_directory_path() / ("kalvo-long-line-" + std::to_string(getpid()));
  struct Case {
    size_t length;
    const char *end;
    bool accepted;
  } cases[] = {
      {4096, "\n", true}, {4096, "\r\n", true}, {4096, "", true}, {4097, "\n", false}, {4097, "", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " characters, line end \"" << c.end << "\"");
    std::string last = "1 0.9";
    last.resize(c.length, ' '); // blanks after the values a record needs are ignored
    std::ofstream(file, std::ios::binary) << "2 1.0\n0.1 0.2\n" << last << c.end;
    Model M;
    std::string why;
    EXPECT_EQ(readCurveFile(file.string(), M, why), c.accepted) << why;
    if (c.accepted)
      EXPECT_EQ(M.PHIDES[1], 0.9f);
    else
      EXPECT_NE(why.find("holds a line longer than 4096 characters in point 2"), std::string::npos) << why;
  }
  fs::remove(file);
}

// SORPT tested the product PHI0 * FAC in double precision and stored it as a float afterwards: a
// product just below 1 rounded up to exactly 1. Curve (0, 0.3), (1, 0.09) with correction base
// 0.09, looked up with U0 = 0 at u just above the last point (the float after 1): PHI0 = 0.09^(1/u)
// and FAC = 0.09^(-1/u) multiply to 1 less a few units in the ninth digit, which stores as 1.0f.
// The product is now tested as stored, and capped like any product of 1 or more: 0.999999.
TEST(FoundByFuzzing, SorptionLookupStaysBelowOneWhenTheProductRoundsUpToOne) {
  Model M;
  M.NDES = 2;
  M.CDES = 0.09f;
  M.UDES[0] = 0.0f, M.UDES[1] = 1.0f;
  M.PHIDES[0] = 0.3f, M.PHIDES[1] = 0.09f;
  float u = std::nextafter(1.0f, 2.0f), U0 = 0.0f, phi = 0.0f;
  SORPT(M, u, U0, phi);
  EXPECT_LT(phi, 1.0f);
  EXPECT_EQ(phi, 0.999999f);
}

} // namespace
} // namespace kalvo
