// Tests of the root finder BOLZAN and the quadrature rules SMPSON, EINT and WINTER on plain functions.
//
// The integrands and root functions below evaluate in double and store a float, as the model functions
// do. Expected values are worked by hand in the comment beside each case; where a case is exact in float
// arithmetic its tolerance is zero, otherwise the comment says which roundings the tolerance covers.

#include "numerics/bolzan.h"
#include "numerics/quadrature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kalvo {
namespace {

using Fn = float (*)(float);

float Store(double v) {
  return static_cast<float>(v);
}

float XMinus3(float x) {
  return Store(static_cast<double>(x) - 3.0);
}
float XMinusThird(float x) {
  return Store(static_cast<double>(x) - 1.0 / 3.0);
}
float XPlus1(float x) {
  return Store(static_cast<double>(x) + 1.0);
}
float Identity(float x) {
  return x;
}
float SquarePlus1(float x) {
  return Store(static_cast<double>(x) * x + 1.0);
}
float TinyXMinus3(float x) {
  return Store(1.0E-21 * (static_cast<double>(x) - 3.0));
}
float Square(float x) {
  return Store(static_cast<double>(x) * x);
}
float Hyperbola(float x) {
  return Store(1.0 / (1.0 + 2.0 * static_cast<double>(x)));
}
float Exp(float x) {
  return Store(std::exp(static_cast<double>(x)));
}
float Constant(float) {
  return 2.5f;
}
float ShiftedSquare(float x) {
  return Store((static_cast<double>(x) - 0.5) * (static_cast<double>(x) - 0.5));
}
float FlatTop(float x) {
  return Store(static_cast<double>(x) * (1.5 - static_cast<double>(x)));
}

// c * x^2 for the three first-difference cases of WINTER: on [0, 1] the first difference is c/4.
constexpr double kCBelow = 1.0E-11;             // c/4 = 2.5E-12, well below 1.0E-10
constexpr double kCAt = 4.0 * double{1.0E-10f}; // c/4 is exactly the float 1.0E-10
constexpr double kCAbove = 8.0 * double{1.0E-10f};
float ScaledSquareBelow(float x) {
  return Store(kCBelow * x * x);
}
float ScaledSquareAt(float x) {
  return Store(kCAt * x * x);
}
float ScaledSquareAbove(float x) {
  return Store(kCAbove * x * x);
}

// Hyperbolic panel mean of x^2 over [0, 1]: R = 3, C = 2 ln 3, P = (0.75 C - 1)/2.
const double kParabolaOnePanel = 0.75 * std::log(3.0) - 0.5; // 0.3239592

// ---------------------------------------------------------------------------------------------------------
// BOLZAN

struct BolzanCase {
  const char *what; // the case and where its numbers come from
  Fn g;
  float A, B;
  int NIN;
  float EPS;
  float XBEFORE; // X on entry, to see whether it is written
  float X;       // expected, exactly: every midpoint below is worked out in float
  int IER, N, CALLS;
};

TEST(BolzanTest, ExitsMatchHandWorkedBisection) {
  const BolzanCase cases[] = {
      {"x-3 on [0,10], EPS 1E-6: ends stay exact floats for 23 halvings (width 10/2^23 = 1.19E-6, not "
       "below EPS); the 24th midpoint 3 + 2^-23 is a tie that rounds to 3.0, where F is zero. "
       "So 24 halvings evaluated, N = 26, X is 3 exactly",
       XMinus3, 0.0f, 10.0f, 200, 1.0E-6f, -1.0f, 3.0f, 0, 26, 26},
      {"reversed bracket [10,0]: midpoints are symmetric in the ends, so the same brackets and root", XMinus3,
       10.0f, 0.0f, 200, 1.0E-6f, -1.0f, 3.0f, 0, 26, 26},
      {"x+1 positive on [1E-7,20]: same sign, end of smaller magnitude, two evaluations", XPlus1, 1.0E-7f,
       20.0f, 200, 1.0E-6f, -1.0f, 1.0E-7f, -1, 2, 2},
      {"x^2+1 on [-5,3]: same sign, B is the end of smaller magnitude", SquarePlus1, -5.0f, 3.0f, 200,
       1.0E-6f, -1.0f, 3.0f, -1, 2, 2},
      {"x^2+1 on [-2,2]: magnitudes tie, A is returned", SquarePlus1, -2.0f, 2.0f, 200, 1.0E-6f, -1.0f, -2.0f,
       -1, 2, 2},
      {"x^2+1 on [2,-2]: magnitudes tie, A is returned", SquarePlus1, 2.0f, -2.0f, 200, 1.0E-6f, -1.0f, 2.0f,
       -1, 2, 2},
      {"x on [0,5]: product exactly zero, IER 0 and the end nearer zero", Identity, 0.0f, 5.0f, 200, 1.0E-6f,
       -1.0f, 0.0f, 0, 2, 2},
      {"x on [-1,1]: the first midpoint 0 is the zero", Identity, -1.0f, 1.0f, 200, 1.0E-6f, -1.0f, 0.0f, 0,
       3, 3},
      {"1E-21(x-3) on [0,10]: |F(5)| = 2E-21 < 1E-20 ends the search at the first midpoint", TinyXMinus3,
       0.0f, 10.0f, 200, 1.0E-6f, -1.0f, 5.0f, 0, 3, 3},
      {"x-3 on [0,10], EPS 1: midpoints 5, 2.5, 3.75, 3.125 leave [2.5,3.125], width 0.625 < 1, so the "
       "unevaluated midpoint 2.8125 is returned after 4 halvings",
       XMinus3, 0.0f, 10.0f, 200, 1.0f, -1.0f, 2.8125f, 0, 6, 6},
      {"limit 5: three halvings 5, 2.5, 3.75; X is the third midpoint", XMinus3, 0.0f, 10.0f, 5, 1.0E-6f,
       -1.0f, 3.75f, 1, 5, 5},
      {"limit 2: only the ends are evaluated and X keeps its entry value", XMinus3, 0.0f, 10.0f, 2, 1.0E-6f,
       42.0f, 42.0f, 1, 2, 2},
      {"limit 0 behaves as limit 2", XMinus3, 0.0f, 10.0f, 0, 1.0E-6f, 42.0f, 42.0f, 1, 2, 2},
      {"x-1/3 on [0,1], EPS 1E-8 below the float spacing 2^-25 = 3.0E-8 at 1/3: the ends become the two "
       "neighbours of 1/3, their midpoint ties to the even lower one 0x1.555554p-2 (1/3 - 2.0E-8) for good, "
       "and the limit is reached",
       XMinusThird, 0.0f, 1.0f, 200, 1.0E-8f, -1.0f, 0x1.555554p-2f, 1, 200, 200},
  };
  for (const BolzanCase &c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    auto f = [&](float &x) {
      ++calls;
      return c.g(x);
    };
    float X = c.XBEFORE;
    int N = c.NIN;
    int IER = 99;
    BOLZAN(c.A, c.B, X, N, c.EPS, IER, f);
    EXPECT_EQ(X, c.X);
    EXPECT_EQ(IER, c.IER);
    EXPECT_EQ(N, c.N);
    EXPECT_EQ(calls, c.CALLS);
  }
}

// F(0) = -1E-35 and F(x) = 1E-12 (x - 3) elsewhere. The end product -7E-47 and the first halving product
// -2E-47 are both below the smallest float subnormal (1.4E-45): formed in float they become -0, which
// would end the search at once (zero product) or move the wrong end. Formed in double they keep their
// sign, so the search follows x - 3 exactly: X = 3, N = 26 as worked in the table above.
TEST(BolzanTest, TinyEndValuesWouldLoseTheirSignInAFloatProduct) {
  auto f = [](float &x) { return x == 0.0f ? -1.0E-35f : Store(1.0E-12 * (static_cast<double>(x) - 3.0)); };
  const float A = 0.0f, B = 10.0f, EPS = 1.0E-6f;
  float X = -1.0f;
  int N = 200, IER = 99;
  BOLZAN(A, B, X, N, EPS, IER, f);
  EXPECT_EQ(X, 3.0f);
  EXPECT_EQ(IER, 0);
  EXPECT_EQ(N, 26);
}

// The ends are evaluated through the routine's own copies of A and B; each midpoint through X itself,
// so a function may read the current estimate from the caller's variable.
TEST(BolzanTest, EndsSeeLocalCopiesAndMidpointsSeeX) {
  const float A = 0.0f, B = 10.0f, EPS = 1.0E-6f;
  float X = -1.0f;
  std::string seen;
  auto f = [&](float &x) {
    seen += &x == &X ? 'X' : &x == &A ? 'A' : &x == &B ? 'B' : '.';
    return XMinus3(x);
  };
  int N = 5, IER = 99;
  BOLZAN(A, B, X, N, EPS, IER, f);
  EXPECT_EQ(seen, "..XXX");
}

// ---------------------------------------------------------------------------------------------------------
// Quadrature rules

enum class Rule { Simpson, Trapezoid, Winter };

const char *Name(Rule r) {
  return r == Rule::Simpson ? "SMPSON" : r == Rule::Trapezoid ? "EINT" : "WINTER";
}

float Integrate(Rule r, const float &A, const float &B, int N, RealFunction F) {
  float S = -999.0f;
  switch (r) {
  case Rule::Simpson:
    SMPSON(S, A, B, N, F);
    break;
  case Rule::Trapezoid:
    EINT(A, B, N, S, F);
    break;
  case Rule::Winter:
    WINTER(S, A, B, N, F);
    break;
  }
  return S;
}

struct SmpsonCountCase {
  int NIN, NOUT;
  double S, tol;
};

// x^2 on [0,1]. With 2 or 4 subintervals every value is an exact binary fraction: M = 2 gives
// 0.5 (0 + 1 + 4(0.25))/3 and M = 4 gives 0.25 (1 + 4(0.0625 + 0.5625) + 2(0.25))/3, both 1/3 with only
// the last store rounding, hence tolerance 0. With 1000 subintervals Simpson is still exact for x^2, but
// the 1000 float additions into a sum that reaches ~1000, times H/3, leave ~1E-7 typically (half-ulp
// 3E-5 per addition, square-root growth); 1E-6 bounds that.
TEST(SmpsonTest, CountIsRoundedDownToEvenAndWrittenBack) {
  const float third = Store(1.0 / 3.0);
  const SmpsonCountCase cases[] = {
      {2, 2, third, 0.0},  {3, 2, third, 0.0}, {1, 2, third, 0.0},          {0, 2, third, 0.0},
      {-5, 2, third, 0.0}, {4, 4, third, 0.0}, {1001, 1000, 1.0 / 3, 1E-6}, {1000, 1000, 1.0 / 3, 1E-6},
  };
  for (const SmpsonCountCase &c : cases) {
    SCOPED_TRACE("N = " + std::to_string(c.NIN));
    int calls = 0;
    auto f = [&](float &x) {
      ++calls;
      return Square(x);
    };
    const float A = 0.0f, B = 1.0f;
    float S = -999.0f;
    int N = c.NIN;
    SMPSON(S, A, B, N, f);
    EXPECT_EQ(N, c.NOUT);
    EXPECT_EQ(calls, c.NOUT + 1);
    EXPECT_NEAR(S, c.S, c.tol);
  }
}

// x^2 on [0,1]: N = 1 gives 1 (0/2 + 1/2) = 0.5; N = 4 gives 0.25 (0/2 + 0.0625 + 0.25 + 0.5625 + 1/2)
// = 0.34375. All binary fractions, so exact.
TEST(EintTest, TrapezoidOnParabolaIsExactInBinaryFractions) {
  const struct {
    int N;
    float S;
  } cases[] = {{1, 0.5f}, {4, 0.34375f}};
  for (const auto &c : cases) {
    SCOPED_TRACE("N = " + std::to_string(c.N));
    int calls = 0;
    auto f = [&](float &x) {
      ++calls;
      return Square(x);
    };
    const float A = 0.0f, B = 1.0f;
    float S = -999.0f;
    EINT(A, B, c.N, S, f);
    EXPECT_EQ(S, c.S);
    EXPECT_EQ(calls, c.N + 1);
  }
}

struct WinterCase {
  const char *what; // the case, its hand value and why the tolerance
  Fn g;
  float A, B;
  int N;
  double S, tol;
};

TEST(WinterTest, PanelMeansMatchHandValues) {
  const double r = std::exp(0.5);
  const WinterCase cases[] = {
      {"x^2, one panel: R = 3, |ln 3| > 0.1, hyperbolic mean (0.75 C - 1)/2 with C = 2 ln 3, i.e. 0.3239592, "
       "not 1/3; tol covers the float stores of L and C (half-ulps 6E-8, 1.2E-7, weighted 0.375)",
       Square, 0.0f, 1.0f, 1, kParabolaOnePanel, 2E-7},
      {"x^2, 1000 panels: the five panels with |ln R| > 0.1 ((i-1/4)/(i-3/4), i = 1..5) err by 1E-11 each, "
       "the rest are Simpson and exact; tol covers 1000 float additions into a sum reaching 333 (half-ulp "
       "1.5E-5, square-root growth), times H",
       Square, 0.0f, 1.0f, 1000, 1.0 / 3.0, 1E-6},
      {"1/(1+2x), one panel: a hyperbola, so exact: ln(3)/2; tol 2E-7 (~3 ulps) covers the stores of "
       "F(1) = 1/3, R, L and C",
       Hyperbola, 0.0f, 1.0f, 1, std::log(3.0) / 2.0, 2E-7},
      {"exp(x), one panel: R = e^0.5, |ln R| = 0.5, hyperbolic mean r(3 - r)/(2(r - 1)) with r = e^0.5, "
       "1.7171334, short of e - 1 by 0.00115; tol 1E-6 covers float stores whose half-ulps (up to 1.2E-7) "
       "enter a numerator cancelling from 3.4 to 1.1",
       Exp, 0.0f, 1.0f, 1, r * (3.0 - r) / (2.0 * (r - 1.0)), 1E-6},
      {"constant 2.5, one panel: first difference 0, Simpson mean 15/6 = 2.5, exact", Constant, 0.0f, 2.0f, 1,
       5.0, 0.0},
      {"constant 2.5, 4 panels: Simpson mean in every panel, step a power of two, exact", Constant, 0.0f,
       2.0f, 4, 5.0, 0.0},
      {"constant 2.5, 1024 panels: as above, every sum of 2.5s exact", Constant, 0.0f, 2.0f, 1024, 5.0, 0.0},
      {"1E-11 x^2: first difference 2.5E-12 <= 1E-10, Simpson mean c/3 (the hyperbola would give 0.324c); "
       "tol 1E-6 relative covers a few float roundings",
       ScaledSquareBelow, 0.0f, 1.0f, 1, kCBelow / 3.0, kCBelow * 1E-6},
      {"4E-10 x^2: first difference exactly 1E-10, still Simpson: c/3", ScaledSquareAt, 0.0f, 1.0f, 1,
       kCAt / 3.0, kCAt * 1E-6},
      {"8E-10 x^2: first difference 2E-10 > 1E-10, hyperbolic: c (0.75 ln 3 - 0.5)", ScaledSquareAbove, 0.0f,
       1.0f, 1, kCAbove * kParabolaOnePanel, kCAbove * 1E-6},
      {"(x-1/2)^2: differences -1/4, +1/4, R = -1, Simpson mean 1/12, exact (a log of -1 would give NaN)",
       ShiftedSquare, 0.0f, 1.0f, 1, Store(1.0 / 12.0), 0.0},
      {"x(3/2-x): second difference 0, R = 0, Simpson mean 5/12, exact (a log of 0 would give NaN)", FlatTop,
       0.0f, 1.0f, 1, Store(5.0 / 12.0), 0.0},
      {"x^2 on [5,6]: R = 23/21, |ln R| = 0.091 <= 0.1, Simpson mean 182/6, the exact 91/3", Square, 5.0f,
       6.0f, 1, Store(91.0 / 3.0), 0.0},
      {"x^2 on [4,5]: R = 19/17, |ln R| = 0.111 > 0.1, hyperbolic: C = 18 ln(19/17), "
       "P = (16R - 20.25C + 25(C-1))/(R-1) = 20.333230, 1.0E-4 below Simpson's 61/3; tol 2E-5 covers the "
       "stores of R and C in a numerator that cancels from ~40 to 2.4 and is divided by R - 1 = 2/17",
       Square, 4.0f, 5.0f, 1, 20.333230316, 2E-5},
  };
  for (const WinterCase &c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    auto f = [&](float &x) {
      ++calls;
      return c.g(x);
    };
    float S = -999.0f;
    WINTER(S, c.A, c.B, c.N, f);
    EXPECT_NEAR(S, c.S, c.tol);
    EXPECT_EQ(calls, 2 * c.N + 1);
  }
}

// An integrand that is infinite at a panel point: the panel's difference or ratio is not a number,
// which passes none of the three tests that lead to Simpson's mean, so the panel takes the hyperbolic
// formula and the integral is NaN. (Sent to Simpson's mean instead, the first case would give +inf.)
TEST(QuadratureTest, WinterSendsNonFinitePanelToHyperbolicFormula) {
  const struct {
    const char *what;
    float (*g)(float);
  } cases[] = {
      {"1/(x - 1/2): FL = -2, F1 = +inf, F2 = 2; D = inf, R = -inf/inf = NaN",
       [](float x) { return static_cast<float>(1.0 / (static_cast<double>(x) - 0.5)); }},
      {"1/x: FL = +inf, F1 = 2, F2 = 1; D = -inf, R = -1/-inf = +0 <= 1E-10, Simpson: +inf",
       [](float x) { return static_cast<float>(1.0 / static_cast<double>(x)); }},
      {"+inf everywhere: D = inf - inf = NaN", [](float) { return std::numeric_limits<float>::infinity(); }},
  };
  const bool wantNaN[] = {true, false, true};
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    auto f = [&](float &x) { return cases[k].g(x); };
    float S = 0.0f;
    WINTER(S, 0.0f, 1.0f, 1, f);
    if (wantNaN[k])
      EXPECT_TRUE(std::isnan(S)) << S;
    else
      EXPECT_EQ(S, std::numeric_limits<float>::infinity());
  }
}

// A count of 0 divides by zero when the step is formed: EINT evaluates once (at A + 0 * inf, a NaN) and
// WINTER once at A, and the result is not finite. A negative count runs no panel and gives 0; WINTER
// still evaluates the integrand once at A.
TEST(QuadratureTest, ZeroCountIsNotFiniteAndNegativeCountGivesZero) {
  const struct {
    Rule rule;
    int N;
    bool finite;
    int calls;
  } cases[] = {
      {Rule::Trapezoid, 0, false, 1}, {Rule::Trapezoid, -1, true, 0}, {Rule::Trapezoid, -7, true, 0},
      {Rule::Winter, 0, false, 1},    {Rule::Winter, -1, true, 1},    {Rule::Winter, -7, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(Name(c.rule)) + ", N = " + std::to_string(c.N));
    int calls = 0;
    auto f = [&](float &x) {
      ++calls;
      return Square(x);
    };
    const float S = Integrate(c.rule, 0.0f, 1.0f, c.N, f);
    EXPECT_EQ(std::isfinite(S), c.finite);
    if (c.finite) {
      EXPECT_EQ(S, 0.0f);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

// Abscissas in calling order on [0,1], where every abscissa is an exact binary fraction, and which
// calls receive the caller's own A or B: SMPSON evaluates its ends through the caller's limits, then the
// odd and the even interior points in ascending order; EINT goes left to right; WINTER evaluates A
// through its own copy, then the right end and the midpoint of each panel.
TEST(QuadratureTest, IntegrandCallOrder) {
  const struct {
    Rule rule;
    int N;
    std::vector<float> xs;
    const char *seen; // 'A' / 'B': the caller's limit itself, '.': another variable
  } cases[] = {
      {Rule::Simpson, 2, {0.0f, 1.0f, 0.5f}, "AB."},
      {Rule::Simpson, 4, {0.0f, 1.0f, 0.25f, 0.75f, 0.5f}, "AB..."},
      {Rule::Simpson, 8, {0.0f, 1.0f, 0.125f, 0.375f, 0.625f, 0.875f, 0.25f, 0.5f, 0.75f}, "AB......."},
      {Rule::Trapezoid, 2, {0.0f, 0.5f, 1.0f}, "..."},
      {Rule::Winter, 2, {0.0f, 0.5f, 0.25f, 1.0f, 0.75f}, "....."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(Name(c.rule)) + ", N = " + std::to_string(c.N));
    const float A = 0.0f, B = 1.0f;
    std::vector<float> xs;
    std::string seen;
    auto f = [&](float &x) {
      xs.push_back(x);
      seen += &x == &A ? 'A' : &x == &B ? 'B' : '.';
      return Square(x);
    };
    Integrate(c.rule, A, B, c.N, f);
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(seen, c.seen);
  }
}

// On [0,1] with 10 subintervals the step is the float H = 0.1 = 0.100000001490116, and each abscissa is
// A + k H formed afresh and stored. Two abscissas show it:
//   k = 9: 0.900000013 lies above 0.900000006, the midpoint between the floats 0.89999998 and 0.90000004,
//          so it stores as 0.90000004 (0x1.cccccep-1); an unrounded step (exactly 0.9) would give 0.89999998.
//   k = 10: 1.0000000149 stores as 1.0 exactly; a running float sum of ten steps reaches 1.0000001192, one
//          ulp past B. EINT and WINTER evaluate the last point as A + N H, not as B.
TEST(QuadratureTest, RunningSumOrUnroundedStepWouldMoveAbscissas) {
  const float NINE_H = 0x1.cccccep-1f; // 0.90000004, the float just above 0.9f
  for (Rule rule : {Rule::Simpson, Rule::Trapezoid, Rule::Winter}) {
    SCOPED_TRACE(Name(rule));
    std::vector<float> xs;
    auto f = [&](float &x) {
      xs.push_back(x);
      return Square(x);
    };
    Integrate(rule, 0.0f, 1.0f, 10, f);
    EXPECT_NE(std::find(xs.begin(), xs.end(), NINE_H), xs.end());
    EXPECT_EQ(std::find(xs.begin(), xs.end(), 0.9f), xs.end());
    EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), 1.0f);
  }
}

} // namespace
} // namespace kalvo
