// Every kind of bad input, at the console and in the curve file, and the program's whole response
// to it: what stdout shows, the exact report line on stderr, the exit status, and a working
// directory left as it was. Each row is one test, named in docs/manual/bad-input.md.
//
// Expected reports are built from the report forms: "input ended at the prompt" or "malformed
// answer" with the token, the reason and the prompt text without its colon; a curve file refused
// with its name, the record and the condition. Expected non-finite results follow from the rules
// of the quadrature and the corrections (worked out beside each row).
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/console.h"
#include "driver/run.h"
#include "sorption/curve_file.h"
#include "sorption/sorpt.h"
#include "state/model_state.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// Prompt texts as printed (one blank before each).
const std::string INLET = "Inlet    flue gas temperature (C)        : ";
const std::string OUTGOING = "Outgoing flue gas temperature (C)        : ";
const std::string DATAFILE = "Datafile (<Ret> => Non-hygroscopic case) : ";
const std::string METHOD = "Integration method (<Ret> => Default)    : ";
const std::string SUBINTERVALS = "Number of subintervals            (1000) : ";
const std::string H2O = "H2O in inlet flue gas (vol-% in wet gas) : ";
const std::string CLOSING = "  Press any key to end\n";

/// The prompt as a report names it: its text without the closing colon and blanks.
std::string at(const std::string &prompt) {
  return " at the prompt \"" + prompt.substr(0, prompt.find_last_not_of(": ") + 1) + "\"";
}
std::string malformed(const std::string &token, const std::string &why, const std::string &prompt) {
  return "malformed answer \"" + token + "\" (" + why + ")" + at(prompt);
}
std::string curve(const std::string &file, const std::string &what) {
  return "data file \"" + file + "\"" + what;
}
const std::string HEADER = "the header (point count and correction base)";
std::string point(int i) {
  return "point " + std::to_string(i) + " (moisture content and relative humidity)";
}

/// The answers after the two temperatures and Return at "Give initial data": the data file, its
/// surface temperature, then `method` (the integration-method answers) and the rest of the
/// typical dialog.
std::string hygroscopic(const std::string &file, const std::string &method = "\n") {
  return "150\n70\n\n" + file + "\n65\n" + method + "10\n1000\n1.5\n0.2\n50\n0.5\n\n";
}

/// `text` written `n` times.
std::string repeated(const std::string &text, int n) {
  std::string all;
  for (int i = 0; i < n; ++i)
    all += text;
  return all;
}

using Files = std::map<std::string, std::string>; // in the working directory; "NAME/" is a folder

struct Row {
  std::string name;
  std::string answers;
  Files files;
  int status;
  std::string report; // the stderr line after "kalvo: " (status 1)
  std::string shows;  // status 1: the prompt stdout ends with; status 0: text stdout holds
  std::string warns;  // status 0: the warning line on stderr after "kalvo: warning: "; "" for none
};

/// The run ends at `prompt` with `report` and status 1; stdout shows nothing after the prompt.
Row ends(std::string name, std::string answers, std::string report, std::string prompt, Files files = {}) {
  return {std::move(name), std::move(answers), std::move(files), 1, std::move(report), std::move(prompt), ""};
}
/// The run goes on to the closing line with status 0 and nothing on stderr; stdout holds `shows`.
Row goesOn(std::string name, std::string answers, std::string shows, Files files = {}) {
  return {std::move(name), std::move(answers), std::move(files), 0, "", std::move(shows), ""};
}
/// As goesOn, with one warning line on stderr.
Row warns(std::string name, std::string answers, std::string shows, Files files, std::string warning) {
  Row r = goesOn(std::move(name), std::move(answers), std::move(shows), std::move(files));
  r.warns = std::move(warning);
  return r;
}
/// The hygroscopic dialog reads curve file c.dat holding `content`, which is refused with `why`.
Row refused(std::string name, std::string content, std::string why) {
  return ends(std::move(name), hygroscopic("c.dat"), curve("c.dat", why), METHOD,
              {{"c.dat", std::move(content)}});
}

std::vector<Row> rows() {
  const Files five = {{"five.dat", "5 1.0\n0.05 0.2\n0.1 0.4\n0.2 0.6\n0.5 0.8\n1.0 0.9\n"}};
  const std::string TOO_LARGE = "a value too large for a single-precision real";
  const std::string OUTSIDE_32_BITS = "an integer outside the 32-bit range";
  return {
      // ---- numeric answers
      ends("letter_in_number", "300C\n", malformed("300C", "not a number", INLET), INLET),
      ends("degree_sign", "150\xC2\xB0\n", malformed("150\\xC2\\xB0", "not a number", INLET), INLET),
      ends("control_character", "15\x01\n", malformed("15\\x01", "not a number", INLET), INLET),
      // A long answer is quoted by its first 60 characters and its length: the report stays short.
      ends("answer_of_100000_characters", std::string(100000, '1') + "\n",
           malformed(std::string(60, '1') + "... (100000 characters)", TOO_LARGE, INLET), INLET),
      // An answer line is read up to its limit, not whole: input that never ends a line (/dev/zero)
      // once grew the program's memory until it aborted. One character more than the limit ends the
      // run; an answer of exactly the limit is read as any other.
      ends("answer_longer_than_the_limit", std::string(Console::MAX_ANSWER + 1, '\0'),
           "an answer longer than 1000000 characters" + at(INLET), INLET),
      ends("answer_of_exactly_the_limit", std::string(Console::MAX_ANSWER, '1') + "\n",
           malformed(std::string(60, '1') + "... (1000000 characters)", TOO_LARGE, INLET), INLET),
      ends("long_answer_of_other_bytes", "150" + std::string(80, '\xff') + "\n",
           malformed("150" + repeated("\\xFF", 57) + "... (83 characters)", "not a number", INLET), INLET),
      ends("second_decimal_point", "150\n1.0.0\n", malformed("1.0.0", "a second decimal point", OUTGOING),
           OUTGOING),
      ends("exponent_sign_without_letter", "1.0+5\n",
           malformed("1.0+5", "an exponent without its letter", INLET), INLET),
      ends("exponent_letter_without_digits", "150\n70\n\n\n1e\n",
           malformed("1e", "an exponent letter without digits", H2O), H2O),
      ends("second_exponent", "1e5e5\n", malformed("1e5e5", "not a number", INLET), INLET),
      ends("nan_word", "NaN\n", malformed("NaN", "not a number", INLET), INLET),
      ends("logical_constant", ".TRUE.\n", malformed(".TRUE.", "not a number", INLET), INLET),
      ends("bad_repeat_count", "0*5\n", malformed("0*5", "a bad repeat count", INLET), INLET),
      ends("real_beyond_float_range", "1e39\n", malformed("1e39", TOO_LARGE, INLET), INLET),
      ends("integer_beyond_32_bits", hygroscopic("five.dat", "x\n3\n3e9\n"),
           malformed("3e9", OUTSIDE_32_BITS, SUBINTERVALS), SUBINTERVALS, five),
      // ---- end of input
      ends("end_of_input_after_blank_lines", "\n  \n\t\n", "input ended" + at(INLET), INLET),
      ends("end_of_input_at_text_prompt", "150\n70\n\n", "input ended" + at(DATAFILE), DATAFILE),
      // At the closing line the end of input is the normal end: the answers of the example dialog
      // without the closing answer print its whole report.
      goesOn("end_of_input_at_closing_line", "150\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n",
             " Total conversion of the SDA-reactor      =      48.480 %\n"),
      goesOn("end_of_input_at_closing_line_below_dew_point", "150\n50\n\n\n10\n1000\n",
             " Outlet flue gas temperature below dew point ! \n  Press any key to end\n"),
      // ---- answers the formulas cannot use: the run goes on and the fields show it
      // H2O of 100 vol-% leaves no dry gas: the gas quantities divide by zero.
      warns("all_water_gas", "150\n70\n\n\n100\n1000\n1.5\n0.2\n50\n0.5\n\n",
            " Dew point             \"     \"    \"   \"   =         NaN C\n", {},
            "H2O in the inlet gas 100 vol-% is not physical (it must be from 0 to below 100 vol-%); the "
            "results below mean nothing"),
      // An inlet temperature of 1e38 C: u(t=0) beyond the F10.3 field.
      warns("huge_inlet_temperature", "1e38\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n",
            " u(t=0)                                   =  ********** kg H2O/kg absorbent\n", {},
            "inlet gas temperature 1e+38 C lies outside the range usual in spray dryer absorbers (from "
            "120 "
            "to 250 C); the results below are computed all the same"),
      // ---- integration answers no rule can use
      // Method 4 runs no rule: both integrals stay 0, H = 0/0, F = positive/0.
      warns("integration_method_4", hygroscopic("five.dat", "x\n4\n40\n"),
            " Correction factor  H                     =         NaN\n"
            " Non-hygroscopic    Y                     =       0.744\n"
            " Shrinking factor   y                     =       0.403\n"
            " Correction factor  F                     =    Infinity\n",
            five, "integration rule 4 is not a whole number from 1 to 3; the results below mean nothing"),
      // 0 subintervals: the step (U0 - UTW)/0 is infinite and no panel runs: integral = inf * 0.
      warns("zero_subintervals", hygroscopic("five.dat", "x\n3\n0\n"),
            " Correction factor  F                     =         NaN\n", five,
            "subintervals 0 is not a whole number from 1 to 100000000; the results below mean "
            "nothing"),
      // -5 subintervals: a negative step and no panel: integrals -0, H = -0/-0, F = positive/-0.
      warns("negative_subintervals", hygroscopic("five.dat", "x\n3\n-5\n"),
            " Correction factor  F                     =   -Infinity\n", five,
            "subintervals -5 is not a whole number from 1 to 100000000; the results below mean "
            "nothing"),
      // ---- data file names
      ends("missing_data_file", hygroscopic("nosuch.dat"),
           "cannot open the data file \"nosuch.dat\": No such file or directory", METHOD),
      ends("leading_blank_in_file_name", hygroscopic(" five.dat"),
           "cannot open the data file \" five.dat\": No such file or directory", METHOD, five),
      ends("folder_as_data_file", hygroscopic("sub"), curve("sub", " could not be read at " + HEADER), METHOD,
           {{"sub/", ""}}),
      ends("device_that_never_ends_a_line", hygroscopic("/dev/zero"),
           curve("/dev/zero", " holds a line longer than 4096 characters in " + HEADER), METHOD),
      // ---- curve file contents
      refused("empty_curve_file", "", " ended before " + HEADER + " was complete"),
      refused("header_without_base", "3\n", " ended before " + HEADER + " was complete"),
      refused("fewer_points_than_announced", "3 1.0\n0.1 0.2\n",
              " ended before " + point(2) + " was complete"),
      refused("word_in_point", "3 1.0\n0.1 abc\n", " holds \"abc\" (not a number) in " + point(1)),
      refused("binary_curve_file",
              "\x7F"
              "ELF\x02\x01 x\n",
              " holds \"\\x7FELF\\x02\\x01\" (not a number) in " + HEADER),
      refused("long_word_in_curve", "2 1.0\n0.1 " + std::string(5, '\x80') + std::string(95, 'x') + "\n",
              " holds \"" + repeated("\\x80", 5) + std::string(55, 'x') +
                  "... (100 characters)\" (not a number) in " + point(1)),
      refused("curve_value_beyond_float_range", "2 1e40\n",
              " holds \"1e40\" (" + TOO_LARGE + ") in " + HEADER),
      refused("point_count_beyond_32_bits", "1e10 1.0\n",
              " holds \"1e10\" (" + OUTSIDE_32_BITS + ") in " + HEADER),
      refused("bad_repeat_count_in_curve", "2 1\n0*5 0.2\n",
              " holds \"0*5\" (a bad repeat count) in " + point(1)),
      refused("curve_line_too_long", "2 1.0 " + std::string(5000, '1') + "\n0.1 0.2\n1 0.9\n",
              " holds a line longer than 4096 characters in " + HEADER),
      refused("one_point", "1 1.0\n0.1 0.2\n", " announces 1 points; the curve needs at least 2"),
      refused("negative_point_count", "-4 1.0\n", " announces -4 points; the curve needs at least 2"),
      refused("more_than_500_points", "501 1.0\n0.1 0.2\n",
              " announces 501 points; the curve holds at most 500"),
      refused("correction_base_0", "2 0\n0.1 0.2\n1 0.9\n", ": the correction base 0 is not above 0"),
      refused("relative_humidity_below_0", "2 1\n0.1 0.2\n1 -0.5\n",
              ": the relative humidity -0.5 of point 2 is not above 0"),
      refused("slash_leaves_relative_humidity_0", "2 1\n0.1 0.2\n1 /\n",
              ": the relative humidity 0 of point 2 is not above 0"),
      refused("moisture_content_repeated", "3 1\n0.1 0.2\n0.1 0.3\n1 0.9\n",
              ": the moisture content 0.1 of point 2 is not above 0.1 of point 1"),
      refused("relative_humidity_in_per_cent", "5 1.0\n0.05 20\n0.1 40\n0.2 60\n0.5 80\n1.0 90\n",
              ": the relative humidity 20 of point 1 is above 1; it is a fraction, 0.2 for 20 %"),
      refused("relative_humidity_above_100", "2 1\n0.1 0.2\n1 150\n",
              ": the relative humidity 150 of point 2 is above 1; it is a fraction, at most 1"),
      refused("negative_moisture_content", "2 1\n-0.1 0.2\n1 0.9\n",
              ": the moisture content -0.1 of point 1 is negative"),
      // A relative humidity that falls is used as written; one line says where it first falls.
      warns("relative_humidity_falls", hygroscopic("c.dat"),
            " Total conversion of the SDA-reactor      =  ", {{"c.dat", "3 1\n0.1 0.2\n0.5 0.6\n1 0.5\n"}},
            "data file \"c.dat\": the relative humidity 0.5 of point 3 is below 0.6 of point 2; the curve is "
            "used as written, though a desorption curve rises"),
      // The edges: a relative humidity of exactly 1 and a moisture content of exactly 0.
      goesOn("relative_humidity_1_moisture_content_0", hygroscopic("c.dat"),
             " Total conversion of the SDA-reactor      =  ", {{"c.dat", "2 1\n0 0.2\n1 1\n"}}),
  };
}

/// The names and contents of everything in `dir`, to show that a run left it as it was.
std::map<std::string, std::string> listing(const fs::path &dir) {
  std::map<std::string, std::string> seen;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    std::string content = "<folder>";
    if (e.is_regular_file()) {
      std::ifstream f(e.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(f), {});
    }
    seen[fs::relative(e.path(), dir).string()] = content;
  }
  return seen;
}

void PrintTo(const Row &row, std::ostream *os) {
  *os << row.name;
}

class Response : public ::testing::TestWithParam<Row> {};

TEST_P(Response, Matches) {
  const Row &row = GetParam();
  const fs::path dir =
      fs::temp_directory_path() / ("kalvo-bad-input-" + std::to_string(getpid()) + "-" + row.name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto &[name, content] : row.files) {
    if (name.ends_with('/'))
      fs::create_directories(dir / name);
    else
      std::ofstream(dir / name, std::ios::binary) << content;
  }
  const auto before = listing(dir);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  std::istringstream in(row.answers);
  std::ostringstream out, err;
  const int status = MAIN(in, out, err);
  fs::current_path(home);
  EXPECT_EQ(listing(dir), before) << "the run changed its working directory";
  fs::remove_all(dir);

  EXPECT_EQ(status, row.status);
  if (row.status == 1) {
    EXPECT_EQ(err.str(), "kalvo: " + row.report + "\n");
    EXPECT_TRUE(out.str().ends_with(" " + row.shows)) << "stdout goes on after the prompt:\n" << out.str();
  } else {
    EXPECT_EQ(err.str(), row.warns.empty() ? "" : "kalvo: warning: " + row.warns + "\n");
    EXPECT_NE(out.str().find(row.shows), std::string::npos) << out.str();
    EXPECT_TRUE(out.str().ends_with(CLOSING));
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, Response, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Faults found by fuzzing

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
    CurveData M;
    std::string why;
    int error = 0;
    EXPECT_EQ(readCurveFile(file.string(), M, why, error) == CurveRead::Ok, c.accepted) << why;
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
