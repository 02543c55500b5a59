// The console layer: the free-form numeric answer, the 10-character text answer, the Fw.d
// number format and the line forms. Expected values are worked by hand from the answer rules
// and the F-field rules; float values are the floats nearest the decimals written.
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/console.h"
#include "text/format.h"

namespace kalvo {
namespace {

constexpr float KEEP = -7.25f; // the value a target holds before the read (what a null answer keeps)

struct RealCase {
  const char *input;
  float expected; // ignored when error is set
  const char *error = nullptr;
};

float readRealFrom(const std::string &input, std::string *rest = nullptr) {
  std::istringstream in(input);
  std::ostringstream out;
  Console C(in, out);
  C.prompt("Test prompt                              : ");
  float x = KEEP;
  C.readReal(x);
  if (rest)
    std::getline(in, *rest);
  return x;
}

TEST(FreeFormReal, TableOfAnswers) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<RealCase> cases = {
      {"5\n", 5.0f},
      {"  42.5  \n", 42.5f},
      {"\n   \n\t\n7.5\n", 7.5f}, // empty and blank lines do not answer: the read waits
      {",\n", KEEP},              // null value keeps the default
      {"   ,  9\n", KEEP},        // a comma where the value should be, blanks before it
      {"/\n", KEEP},
      {"  / 9\n", KEEP},
      {"1,5\n", 1.0f},      // the comma separates values; it is no decimal sign
      {"300 70\n", 300.0f}, // one value per read; the rest of the line is discarded
      {"300\t70\n", 300.0f},
      {"8/\n", 8.0f},
      {"1e3\n", 1000.0f},
      {"1E3\n", 1000.0f},
      {"1d3\n", 1000.0f},
      {"1D+3\n", 1000.0f},
      {"1q3\n", 1000.0f},
      {"25Q-1\n", 2.5f},
      {"-.5\n", -0.5f},
      {"+5.\n", 5.0f},
      {"3*2.5\n", 2.5f}, // repeat form: the first copy answers
      {"3*\n", KEEP},    // r* is r null values
      {"3*, 7\n", KEEP},
      {"0.1\n", 0.1f},
      {"16777217\n", 16777216.0f}, // halfway between two floats: the even one
      {"16777219\n", 16777220.0f},
      {"3.4028235e38\n", FLT_MAX},
      {"1e-45\n", tiny}, // nearest float is the smallest subnormal
      {"1e-50\n", 0.0f}, // below half the smallest subnormal: zero, no error
      {"5\r\n", 5.0f},   // CRLF line end
      {"6", 6.0f},       // a last line without a line end counts
      {"  12  \r\n", 12.0f},
      {"300C\n", 0, "300C"},
      {"NaN\n", 0, "NaN"},
      {"Inf\n", 0, "Inf"},
      {"infinity\n", 0, "infinity"},
      {"T\n", 0, "\"T\""},
      {".TRUE.\n", 0, ".TRUE."},
      {"F\n", 0, "\"F\""},
      {"1.0+5\n", 0, "exponent without its letter"},
      {".\n", 0, "not a number"},
      {"-\n", 0, "not a number"},
      {"+\n", 0, "not a number"},
      {"0*5\n", 0, "repeat count"},
      {"*5\n", 0, "repeat count"},
      {"-2*5\n", 0, "repeat count"},
      {"2*x\n", 0, "\"x\""},
      {"1.2.3\n", 0, "second decimal point"},
      {"1e\n", 0, "without digits"},
      {"e5\n", 0, "not a number"},
      {"1e5e5\n", 0, "not a number"},
      {"1e5.0\n", 0, "not a number"},
      {"3.5e38\n", 0, "too large"},
      {"1e39\n", 0, "too large"},
      {"-1e400\n", 0, "too large"},
      {"5;\n", 0, "5;"},
      {"1\r2\n", 0, "\"1\\x0D2\""},
      {"", 0, "input ended"},
      {"\n \n", 0, "input ended"},
  };
  for (const RealCase &c : cases) {
    SCOPED_TRACE(std::string("answer: ") + c.input);
    if (c.error) {
      try {
        readRealFrom(c.input);
        ADD_FAILURE() << "no error";
      } catch (const RunEnded &e) {
        std::string what = e.what();
        EXPECT_NE(what.find(c.error), std::string::npos) << what;
        EXPECT_NE(what.find("Test prompt"), std::string::npos) << "the report names the prompt: " << what;
      }
    } else {
      float x = readRealFrom(c.input);
      EXPECT_EQ(x, c.expected);
      EXPECT_EQ(std::signbit(x), std::signbit(c.expected));
    }
  }
}

TEST(FreeFormReal, NegativeUnderflowIsNegativeZero) {
  float x = readRealFrom("-1e-60\n");
  EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(std::signbit(x));
}

TEST(FreeFormReal, NextReadStartsOnANewLine) {
  std::istringstream in("300 70\n,\n50 60\n");
  std::ostringstream out;
  Console C(in, out);
  float a = 0, b = 1, c = 0;
  C.readReal(a);
  C.readReal(b);
  C.readReal(c);
  EXPECT_EQ(a, 300.0f);
  EXPECT_EQ(b, 1.0f); // the 70 was discarded with the rest of the first line
  EXPECT_EQ(c, 50.0f);
}

struct IntCase {
  const char *input;
  int expected;
  const char *error = nullptr;
};

TEST(FreeFormInteger, TableOfAnswers) {
  const std::vector<IntCase> cases = {
      {"3\n", 3},
      {"3.7\n", 3}, // truncated toward zero
      {"-2.5\n", -2},
      {"0.9\n", 0},
      {"-0.9\n", 0},
      {"1e3\n", 1000},
      {"1.5D1\n", 15},
      {"1e-5\n", 0},
      {"2.1e9\n", 2100000000},
      {"2147483647\n", 2147483647},
      {"2147483647.999999999999\n", 2147483647}, // decided on the digits, not on a rounded double
      {"-2147483648\n", -2147483647 - 1},
      {"12345678901234567890e-15\n", 12345},
      {"0000000000000000000042\n", 42},
      {",\n", 77},
      {"/\n", 77},
      {"2*9\n", 9},
      {"2*\n", 77},
      {"\n\n4 5\n", 4},
      {"2147483648\n", 0, "32-bit"},
      {"-2147483649\n", 0, "32-bit"},
      {"3e9\n", 0, "32-bit"},
      {"1e99999999999999\n", 0, "32-bit"},
      {"three\n", 0, "three"},
      {"4x\n", 0, "4x"},
      {"", 0, "input ended"},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(std::string("answer: ") + c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    Console C(in, out);
    C.prompt("Number of subintervals            (1000) : ");
    int n = 77;
    if (c.error) {
      try {
        C.readInteger(n);
        ADD_FAILURE() << "no error";
      } catch (const RunEnded &e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    } else {
      C.readInteger(n);
      EXPECT_EQ(n, c.expected);
    }
  }
}

TEST(TextAnswer, FirstTenCharactersPaddedWithBlanks) {
  struct Case {
    const char *input;
    const char *answer;
    bool blank;
  };
  const std::vector<Case> cases = {
      {"\n", "          ", true},
      {"n\n", "n         ", false},
      {"abcdefghijklmn\n", "abcdefghij", false}, // characters after the tenth are discarded
      {"          x\n", "          ", true},     // ten blanks whatever follows: blank
      {"\tx\n", "\tx        ", false},           // a tab is not a blank
      {" , /\n", " , /      ", false},
      {"\r\n", "          ", true},
      {"curve.dat", "curve.dat ", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    Console C(in, out);
    std::string a = C.readText();
    EXPECT_EQ(a, c.answer);
    EXPECT_EQ(Console::isBlank(a), c.blank);
  }
}

TEST(TextAnswer, TheWholeLineTellsWhetherMoreThanBlanksWasCut) {
  struct Case {
    const char *input, *line;
    bool cut;
  } cases[] = {
      {"five.dat\n", "five.dat", false},
      {"abcdefghij\n", "abcdefghij", false},         // exactly 10
      {"abcdefghij   \r\n", "abcdefghij   ", false}, // only blanks after the tenth
      {"abcdefghijk\n", "abcdefghijk", true},
      {"five.dat  xy\n", "five.dat  xy", true},
      {"abcdefghij\t\n", "abcdefghij\t", true}, // a tab is not a blank
      {"           five.dat\n", "           five.dat", true},
      {"            \n", "            ", false},
      {"\n", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    Console C(in, out);
    std::string line;
    const std::string answer = C.readText(line);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(answer, (line + std::string(10, ' ')).substr(0, 10));
    EXPECT_EQ(Console::isCut(line), c.cut);
  }
}

TEST(TextAnswer, EndOfInputEndsTheRun) {
  std::istringstream in("");
  std::ostringstream out;
  Console C(in, out);
  C.closing();
  EXPECT_THROW(C.readText(), RunEnded);
}

TEST(ClosingAnswer, OneLineOrTheEndOfInputEndsTheRunNormally) {
  struct Case {
    const char *input, *left; // the input, and what the answer leaves of it
  } cases[] = {{"", ""}, {"\n", ""}, {"x", ""}, {"any key\nmore\n", "more\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    Console C(in, out);
    C.closing();
    EXPECT_NO_THROW(C.readClosingAnswer());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.left);
    EXPECT_EQ(out.str(), "  Press any key to end\n");
  }
}

struct FCase {
  float value;
  int w, d;
  const char *text;
};

TEST(FormatF, TableOfFields) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<FCase> cases = {
      {0.5f, 10, 3, "     0.500"},
      {-0.25f, 10, 3, "    -0.250"},
      {1000000.0f, 10, 3, "**********"}, // one million needs 11 characters
      {999999.875f, 10, 3, "999999.875"},
      {-99999.898f, 10, 3, "-99999.898"},
      {-100000.0f, 10, 3, "**********"},
      {980.0f, 6, 1, " 980.0"},
      {94.0f, 6, 1, "  94.0"},
      {1.0f, 6, 3, " 1.000"},
      {0.0292f, 6, 4, "0.0292"},
      {1.5E-5f, 9, 7, "0.0000150"},
      {2.1f, 4, 1, " 2.1"},
      {4.2f, 5, 2, " 4.20"},
      {101.3f, 5, 1, "101.3"},
      {2330.4f, 6, 1, "2330.4"},
      {0.5f, 4, 3, ".500"},   // no room for the leading zero
      {-0.5f, 5, 3, "-.500"}, // room for only one of sign and zero: the sign
      {-0.5f, 4, 3, "****"},
      {0.9996f, 4, 3, "****"}, // rounds to 1.000, which has no leading zero to drop
      {9.9996f, 6, 3, "10.000"},
      {-0.0004f, 10, 3, "    -0.000"}, // the sign of a value below zero stays
      {-0.0f, 10, 3, "     0.000"},    // negative zero prints without a sign
      {0.125f, 5, 2, " 0.12"},         // exact ties go to the even digit
      {0.375f, 5, 2, " 0.38"},
      {1.0005f, 10, 3, "     1.000"}, // the float lies just below 1.0005
      {12345.678f, 7, 1, "12345.7"},
      {12345.678f, 6, 1, "******"},
      {nan, 10, 3, "       NaN"},
      {inf, 10, 3, "  Infinity"},
      {-inf, 10, 3, " -Infinity"},
      {nan, 4, 1, " NaN"},
      {inf, 6, 1, "******"},
      {-inf, 9, 7, "-Infinity"},
      {FLT_MAX, 10, 3, "**********"},
  };
  for (const FCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "F" << c.w << "." << c.d << " of " << c.value);
    EXPECT_EQ(formatF(c.value, c.w, c.d), c.text);
  }
}

TEST(LineForms, PromptResultTextAndClosing) {
  std::istringstream in;
  std::ostringstream out;
  Console C(in, out);
  C.prompt("Outgoing flue gas temperature (C)        : ");
  C.result("Drying time                              =  ", 1.38f, "s");
  C.result("B                                        =  ", 0.516f);
  C.text("Outlet flue gas temperature below dew point ! ");
  C.closing();
  EXPECT_EQ(out.str(), " Outgoing flue gas temperature (C)        : "
                       " Drying time                              =       1.380 s\n"
                       " B                                        =       0.516\n"
                       " Outlet flue gas temperature below dew point ! \n"
                       "  Press any key to end\n");
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

TEST(FreeFormReal, ReportQuotesControlCharactersSoItStaysOneLine) {
  try {
    readRealFrom(std::string("4\0"
                             "2\x1b[2J\n",
                             7));
    ADD_FAILURE() << "no error";
  } catch (const RunEnded &e) {
    EXPECT_NE(std::string(e.what()).find("\"4\\x002\\x1B[2J\""), std::string::npos) << e.what();
  }
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

// Outside text as a report quotes it: at most 60 characters, each byte outside printable ASCII as
// \xHH, a longer text followed by its whole length. The expected texts are written out by hand.
TEST(QuotedText, AtMostSixtyCharactersOfPrintableAscii) {
  const std::string sixty(60, '7');
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"", ""},
      {"five.dat", "five.dat"},
      {" ~!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}", " ~!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}"},
      {std::string("\0\x01\t\n\r\x1b\x1f", 7), "\\x00\\x01\\x09\\x0A\\x0D\\x1B\\x1F"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"150\xC2\xB0"
       "C",
       "150\\xC2\\xB0C"}, // a degree sign in UTF-8: two bytes, both written as \xHH
      {sixty, sixty},     // exactly 60: whole, no length
      {sixty + "8", sixty + "... (61 characters)"},
      {std::string(100000, '1'), std::string(60, '1') + "... (100000 characters)"},
      // The 60 are characters of the text, counted before they are written as \xHH.
      {std::string(59, 'a') + "\xe9\xe9", std::string(59, 'a') + "\\xE9... (61 characters)"},
      {std::string(70, '\x01'),
       [] {
         std::string s;
         for (int i = 0; i < 60; ++i)
           s += "\\x01";
         return s + "... (70 characters)";
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(printable(c.text), c.quoted);
  }
}

} // namespace
} // namespace kalvo
