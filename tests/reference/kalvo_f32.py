#!/usr/bin/env python3
"""Second, independent float32 derivation of the numbers KALVO prints.

This script recomputes, for one set of dialog answers, every result line of
the run: the stage A2 defaults (film heat conductivity and heat of
evaporation), the nine flue-gas lines with the dew-point warning, and the
report block (surface-temperature line, drying stage, conversion stage,
closing rule line).  It is written from the description of the model alone,
so that the digits of the transcript tests can be checked against a second
derivation.  Standard library only.

Precision model (this is what makes the digits match):
  * every stored quantity is an IEEE single; f32() rounds a double to it;
  * every formula between two stores is evaluated in double (Python floats);
  * decimal constants are the singles nearest to the decimals (fdec());
  * a quantity that a step names and assigns is stored as a single, the
    terms inside one formula are not; a printed expression is rounded to
    single before it is formatted;
  * real functions (PM, TM, TMATN, FUNC3, FUNC4, FUNC99, FUNC1, FUNC2, FUN)
    return singles; HOA and HVA return their double value and the caller
    stores it.

Usage
-----
  python3 kalvo_f32.py --case N            # one of the built-in cases 1..6,
                                           # 51..53 (see CASES below)
  python3 kalvo_f32.py --all               # every built-in case in turn
  python3 kalvo_f32.py --check             # the example values the model
                                           # description states, with a
                                           # PASS/FAIL line each
  python3 kalvo_f32.py --tgin 150 --tgout 70 --h2o 10 --so2 1000 \\
          --sr 1.5 --frecir 0.2 --dia 50 --b 0.5
  hygroscopic case: add
          --curve "0.05:0.2 0.1:0.4 0.2:0.6 0.5:0.8 1.0:0.9" --cdes 1.0 \\
          --tsfin 65 [--meth 3 --nsub 1000]
     or   --curve-file FILE   (header NDES CDES, then one point per record)

  Physical data (answering the "Give initial data" prompt with anything but
  Return) are given with --rhow --rhopr --ampr --rhoabs --wpct --amgas
  --cpgas --diff --xnu --ratek --ptot --xkfilm-w --hevap; --initial-data
  alone means "answered, but every prompt kept its shown value".  Answers are
  given as decimal text and converted to the nearest single, as a
  list-directed read does.

Output: the result lines exactly as the program prints them (one blank, the
44-character label, F10.3, the unit), the warning and rule text lines, in
dialog order, without the prompts.  Lines starting with "#" are not program
output: the first two show the stage A2 defaults in the form of prompts 12
and 13 (XKFILM*1000 as F6.4, HEVAP as F6.1).
"""

import argparse
import math
import struct
import sys
from fractions import Fraction

# ---------------------------------------------------------------------------
# single precision helpers
# ---------------------------------------------------------------------------

INF = float("inf")
NAN = float("nan")


def f32(x):
    """Round a double to the nearest IEEE single (as a double)."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(INF, x)


def _f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def _bits_f32(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def fdec(text):
    """Single nearest to the decimal text (correct rounding, ties to even)."""
    fr = Fraction(str(text).replace("d", "e").replace("D", "e"))
    x = f32(float(fr))
    if math.isinf(x):
        return x
    # compare with both neighbours exactly; guards against double rounding
    best = x
    for b in (_f32_bits(x) - 1, _f32_bits(x) + 1):
        if b < 0 or b > 0xFFFFFFFF:
            continue
        y = _bits_f32(b)
        if math.isnan(y) or math.isinf(y):
            continue
        dy = abs(Fraction(y) - fr)
        db = abs(Fraction(best) - fr)
        if dy < db or (dy == db and (_f32_bits(y) & 1) == 0):
            best = y
    if best == 0.0 and fr < 0:
        best = -0.0
    return best


def dv(a, b):
    """IEEE double division (no exception on a zero divisor)."""
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def sexp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def slog(x):
    if math.isnan(x) or x < 0.0:
        return NAN
    if x == 0.0:
        return -INF
    return math.log(x)


def slog10(x):
    if math.isnan(x) or x < 0.0:
        return NAN
    if x == 0.0:
        return -INF
    return math.log10(x)


def spow(a, b):
    try:
        return math.pow(a, b)
    except OverflowError:
        return INF
    except ValueError:
        if a == 0.0 and b < 0:
            return INF
        return NAN


# ---------------------------------------------------------------------------
# console forms
# ---------------------------------------------------------------------------

def fmt_f(x, w, d):
    """Fortran Fw.d: exact binary value rounded to d decimals (ties to even)."""
    if math.isnan(x):
        s = "NaN"
    elif math.isinf(x):
        s = "Infinity" if x > 0 else "-Infinity"
    else:
        s = "%.*f" % (d, x)
        if len(s) > w:
            if s.startswith("0."):
                s = s[1:]
            elif s.startswith("-0."):
                s = "-" + s[2:]
    if len(s) > w:
        return "*" * w
    return s.rjust(w)


def result_line(label, value, unit=""):
    assert len(label) == 44, (label, len(label))
    print(" " + label + fmt_f(f32(value), 10, 3) + unit)


def text_line(text):
    print(" " + text)


# ---------------------------------------------------------------------------
# constants
# ---------------------------------------------------------------------------

C_273_15 = fdec("273.15")
C_0_001 = fdec("0.001")
C_1_019716 = fdec("1.019716")
C_4_18684 = fdec("4.18684")
C_99_64 = fdec("99.64")
C_329_64 = fdec("329.64")
C_11_78 = fdec("11.78")
C_18_02 = fdec("18.02")
C_1_89 = fdec("1.89")
C_THIRD = fdec("0.333333")

# ---------------------------------------------------------------------------
# water and steam
# ---------------------------------------------------------------------------


def PM(tc):
    """Saturation pressure of water, kPa, for tc in C."""
    return f32(100.0 * sexp(dv(C_11_78 * (tc - C_99_64), tc + 230.0)))


def TM(pk):
    """Saturation temperature of water, C, for pk in kPa (inverse of PM)."""
    if pk == 100.0:
        return C_99_64
    return f32(C_99_64 + dv(C_329_64, dv(C_11_78, slog(pk / 100.0)) - 1.0))


_TMATN_A = [fdec(s) for s in (
    "0.7518866", "0.053508278", "-0.34899026", "-0.40843296", "-0.24875312",
    "-0.091569774", "-0.020194728", "-0.002328703", "-0.0000497819",
    "0.0000166034", "0.0000012563")]
_P_LOW = fdec("0.006108")
_P_CRIT = fdec("221.287")
_T_CRIT = fdec("374.15")


def TMATN(pb):
    """Saturation temperature, C, for pb in bar (steam-table fit)."""
    if pb < _P_LOW:
        return 0.0
    if pb > _P_CRIT:
        return _T_CRIT
    pi = f32(pb * C_0_001 * C_1_019716)
    x = f32(slog10(pi))
    s = _TMATN_A[10]
    for k in range(9, -1, -1):
        s = s * x + _TMATN_A[k]
    ths = f32(s)
    return f32(1000.0 * ths - C_273_15)


def _reduced(te, pe):
    theta = f32((te + C_273_15) * C_0_001)
    pi = f32(pe * C_0_001 * C_1_019716)
    return theta, pi


def _clamp_pressure(pb):
    pe = pb
    if pb < _P_LOW:
        pe = _P_LOW
    if pb > 350.0:
        pe = 350.0
    return pe


_HOA_A = [fdec(s) for s in ("-1.67", "494.9", "374.6", "85")]
_HOA_B1 = fdec("-116.832")
_HOA_C2 = [fdec(s) for s in (
    "0.001672575", "-0.012262732", "0.028756015", "-0.021790626")]
_HOA_B2 = [fdec(s) for s in (
    "122934.78", "-1328164.75", "6062236", "-15152324", "22405200",
    "-19610250", "9413994", "-1913802.125")]
_HOA_B3_M8 = fdec("-7.60756")
_HOA_B3_M16 = fdec("0.006929937")
_HOA_B3 = [fdec(s) for s in (
    "68943.26", "-798514.44", "3367053.75", "-6960258.5", "7621924",
    "-4251027", "952321.3")]
_HOA_C4 = [fdec(s) for s in (
    "-0.04571741", "0.7299433", "-4.939401", "18.381327", "-40.65371",
    "53.453716", "-38.68979", "11.889978")]
_HOA_B4 = [fdec(s) for s in (
    "4936819.5", "-37505976", "118589360", "-199879872", "189505136",
    "-95857104", "20211968")]
_C_0_1 = fdec("0.1")


def HOA(tc, pb):
    """Specific enthalpy of steam, kJ/kg (double, not rounded)."""
    pe = _clamp_pressure(pb)
    ts = f32(TMATN(pe) - _C_0_1)
    te = tc
    if tc < ts - 2.0:
        te = f32(ts - 2.0)
    if tc > 900.0:
        te = 900.0
    th, pi = _reduced(te, pe)
    th2 = f32(th * th)
    th3 = f32(th2 * th)
    thm10 = f32(spow(th, -10.0))
    # powers 0..7: the stored singles up to theta^3, then double products
    pw = [1.0, th, th2, th3]
    for _ in range(4, 8):
        pw.append(pw[-1] * th)
    thm8 = spow(th, -8.0)
    thm16 = spow(th, -16.0)
    thm32 = spow(th, -32.0)

    def ssum(coef):
        s = 0.0
        for k, c in enumerate(coef):
            s += c * pw[k]
        return s

    a = f32(_HOA_A[1] + dv(_HOA_A[0], th) + _HOA_A[2] * th + _HOA_A[3] * th2)
    b1 = f32(dv(_HOA_B1, th3))
    b2 = f32(thm10 * (ssum(_HOA_B2) + thm16 * ssum(_HOA_C2)))
    b3 = thm10 * (ssum(_HOA_B3) + _HOA_B3_M8 * thm8 + _HOA_B3_M16 * thm16)
    b4 = thm10 * (ssum(_HOA_B4) + thm32 * ssum(_HOA_C4))
    return C_4_18684 * (a + pi * (b1 + pi * (b2 + pi * (b3 + pi * b4))))


_HVA_S = [fdec(s) for s in ("1.55508", "1.416584", "1.550703", "1.569656")]
_HVA_D0 = [fdec(s) for s in (
    "9591.3", "-98879.2", "364280.3", "-571338.1", "325146.2")]
_HVA_E1 = [fdec(s) for s in (
    "30.07", "459.96", "-4866.03", "18303.69", "-30844.85", "19475.4")]
_HVA_D1 = [fdec(s) for s in (
    "-34793480", "364552704", "-1506982912", "3073785344", "-3095966464",
    "1232820480")]
_HVA_D2 = [fdec(s) for s in (
    "4193509632", "-46429921280", "213499281408", "-521903374336",
    "715341037568", "-521260040192", "157768155136")]
_HVA_D3 = [fdec(s) for s in (
    "-4140572672", "28939247616", "-75699175424", "87832182784",
    "-38141267968")]
_C_M273_15 = fdec("-273.15")


def HVA(tc, pb):
    """Specific enthalpy of liquid water, kJ/kg (double, not rounded)."""
    pe = _clamp_pressure(pb)
    te = tc
    if tc < 0.0:
        te = 0.0
    if tc > 320.0:
        te = 320.0
    th, pi = _reduced(te, pe)
    pw = [1.0, th]
    for _ in range(2, 7):
        pw.append(f32(pw[-1] * th))

    def ssum(coef):
        s = 0.0
        for k, c in enumerate(coef):
            s += c * pw[k]
        return s

    g0 = f32(_HVA_S[0] * th)
    g1 = f32(_HVA_S[1] * th)
    g2 = f32(_HVA_S[2] * th)
    g3 = f32(_HVA_S[3] * th)
    h0 = f32((1000.0 * th + _C_M273_15) + spow(g0, 12) * ssum(_HVA_D0))
    h1 = f32(ssum(_HVA_E1) + spow(g1, 21) * ssum(_HVA_D1))
    h2 = f32(spow(g2, 32) * ssum(_HVA_D2))
    h3 = spow(g3, 64) * ssum(_HVA_D3)
    return C_4_18684 * (h0 + pi * (h1 + pi * (h2 + pi * h3)))


# ---------------------------------------------------------------------------
# numerical methods
# ---------------------------------------------------------------------------

_C_1E_20 = fdec("1.0e-20")


def BOLZAN(a, b, x, n, eps, f):
    """Bisection.  Returns (x, n, ier); x is the value the caller had."""
    xa, xb = a, b
    ier = 0
    fa = f32(f(xa))
    fb = f32(f(xb))
    prod = fa * fb
    if prod > 0.0:
        ier = -1
    if prod >= 0.0:
        x = xa if abs(xa) <= abs(xb) else xb
        return x, 2, ier
    k = 2
    if n > 2:
        while True:
            x = f32((xa + xb) * 0.5)
            if abs(xa - xb) < eps:
                return x, k, 0
            fm = f32(f(x))
            k += 1
            if abs(fm) < _C_1E_20:
                return x, k, 0
            if fm * fa < 0.0:
                xb = x
            else:
                xa = x
                fa = fm
            if not k < n:
                break
    return x, k, 1


def SMPSON(a, b, n, f):
    m = int(n / 2) * 2
    if m < 2:
        m = 2
    h = f32(dv(b - a, m))
    s = f32(f(a))
    s = f32(s + f(b))
    for j in range(1, m, 2):
        s = f32(4.0 * f(f32(a + j * h)) + s)
    if m != 2:
        for j in range(2, m - 1, 2):
            s = f32(2.0 * f(f32(a + j * h)) + s)
    return f32(h * s / 3.0), m


def EINT(a, b, n, f):
    h = f32(dv(b - a, n))
    t = 0.0
    for i in range(1, n + 2):
        v = f32(2.0 * f(f32(a + (i - 1) * h)))
        if i == 1:
            v = f32(v * 0.5)
        if i == n + 1:
            v = f32(v * 0.5)
        t = f32(t + v)
    return f32(h * t * 0.5)


_C_1E_10 = fdec("1.0e-10")


def WINTER(a, b, n, f):
    s = 0.0
    xl = a
    h = f32(dv(b - a, n))
    f0 = f32(f(xl))
    for i in range(1, n + 1):
        fl = f0
        xr = f32(a + i * h)
        xm = f32((xl + xr) / 2.0)
        f0 = f32(f(xr))
        f1 = f32(f(xm))
        f2 = f0
        # Each test sends the panel to the Simpson mean only when it holds; a NaN passes none.
        simpson = True
        d = f32(f1 - fl)
        if not abs(d) <= _C_1E_10:
            r = f32(dv(f2 - f1, d))
            if not r <= _C_1E_10:
                lr = f32(slog(r))
                if not abs(lr) <= _C_0_1:
                    c = f32(dv(lr * (r + 1.0), r - 1.0))
                    p = f32(dv(fl * r - c * f1 + (c - 1.0) * f2, r - 1.0))
                    simpson = False
        if simpson:
            p = f32((4.0 * f1 + fl + f2) / 6.0)
        s = f32(p + s)
        xl = xr
    return f32(h * s)


# ---------------------------------------------------------------------------
# model state
# ---------------------------------------------------------------------------

class State:
    pass


S = State()


def reset_state():
    global _SORPT_PHI0, _YNUM
    S.__dict__.clear()
    S.TOLU = fdec("1.0e-6")
    S.WCAOH2 = fdec("0.94")
    S.RGAS = fdec("8.314")
    S.AMPR = 118.0
    S.TOLETA = fdec("1.0e-8")
    S.AMGAS = 29.0
    S.CPGAS = 1.0
    S.MH2O = fdec("18.02")
    S.MCAOH2 = fdec("74.09")
    S.RHOW = 980.0
    S.DIFF = fdec("1.5e-5")
    S.RHOABS = 2500.0
    S.RHOPR = 2500.0
    S.XNU = fdec("2.1")
    S.RATEK = fdec("4.2")
    S.PTOT = fdec("101.3")
    S.XKFILM = 0.0
    S.HEVAP = 0.0
    S.UDES = []
    S.PHIDES = []
    S.NDES = 0
    S.CDES = 0.0
    S.U0 = 0.0
    S.UTW = 0.0
    S.RHOSL = 0.0
    S.EDRY = 0.0
    S.YHYG = 0.0
    S.NSUB = 0
    S.METH = 0
    S.SRTOT = 0.0
    S.FRECIR = 0.0
    # wet-bulb parameter block
    S.TG9 = S.FPS9 = S.AMD9 = S.CPD9 = S.XG9 = S.XEX9 = S.PT9 = 0.0
    _SORPT_PHI0 = 0.0
    _YNUM = 0.0


# ---------------------------------------------------------------------------
# flue gas, wet bulb
# ---------------------------------------------------------------------------

_C_2500_09 = fdec("2500.09")
_C_1_887 = fdec("1.887")
_C_4_19 = fdec("4.19")


def IXTTTV(tg, twet, pt, fps, amd, cpd):
    """Humidity of a gas at tg that saturates adiabatically at twet."""
    ps = f32(PM(twet) * fps)
    xsw = f32(dv((C_18_02 / amd) * ps, pt - ps))
    hv_w = _C_2500_09 + _C_1_887 * twet
    hl_w = _C_4_19 * twet
    hv_g = _C_2500_09 + _C_1_887 * tg
    xc = f32(dv(cpd * twet - cpd * tg + xsw * (hv_w - hl_w), hv_g - hl_w))
    if xc > xsw:
        S.XEX9 = f32(xc - xsw)
        return xsw
    return xc


def FUNC99(twet):
    xw = IXTTTV(S.TG9, twet, S.PT9, S.FPS9, S.AMD9, S.CPD9)
    return f32(S.XG9 - xw)


_C_1E10 = fdec("1.0e10")
_C_0_99999 = fdec("0.99999")
_C_1E_4 = fdec("1.0e-4")


def IXTTX(tg, xg, pt, fps, amd, cpd):
    """Wet-bulb temperature; returns (twet, xexc)."""
    S.TG9, S.FPS9, S.AMD9, S.CPD9, S.XG9, S.PT9 = tg, fps, amd, cpd, xg, pt
    xexc = 0.0
    ps = PM(tg)
    xs = _C_1E10
    if pt > ps:
        xs = f32(dv((C_18_02 / amd) * ps, pt - ps))
    if xg > xs:
        return tg, f32(xg - xs)
    pw = f32(dv(xg * pt, C_18_02 / amd + xg))
    tl = TM(pw)
    tu = TM(f32(_C_0_99999 * pt))
    twet, _, _ = BOLZAN(tl, tu, 0.0, 200, _C_1E_4, FUNC99)
    return twet, xexc


def stage_a2():
    tg = S.TGOUT
    S.XKFILM = f32((fdec("0.007") * tg + fdec("2.43")) * fdec("1.0e-5"))
    p = f32(PM(tg) / 100.0)
    h_liquid = f32(HVA(tg, p))
    h_steam = f32(HOA(tg, p))
    S.HEVAP = f32(h_steam - h_liquid)


def stage_c(h2o, so2):
    S.YSO2 = f32(so2 / 1000000.0)
    ywin = f32(h2o / 100.0)
    xin = f32(dv((S.MH2O / S.AMGAS) * ywin, 1.0 - ywin))
    S.CPGIN = f32(dv(S.CPGAS + C_1_89 * xin, 1.0 + xin))
    S.AMGIN = f32(dv(S.AMGAS + xin * S.MH2O, 1.0 + xin))
    q = f32((S.TGIN - S.TGOUT) * S.CPGIN)
    amgout = f32(dv((q + S.HEVAP) * S.AMGIN,
                    S.AMGIN / S.MH2O * q + S.HEVAP))
    rhogin = f32(dv(S.AMGIN * S.PTOT / S.RGAS, S.TGIN + C_273_15))
    S.RHOGOUT = f32(dv(amgout * S.PTOT / S.RGAS, S.TGOUT + C_273_15))
    xout = f32(dv((1.0 + xin) * (1.0 - dv(amgout, S.AMGIN)),
                  amgout / S.MH2O - 1.0) + xin)
    ywout = f32(dv(xout, 1.0 + xout) * 100.0 / S.MH2O * amgout)
    S.TWB, _ = IXTTX(S.TGOUT, xout, S.PTOT, 1.0, S.AMGAS, S.CPGAS)
    pwout = f32(dv(xout, S.MH2O / S.AMGAS + xout) * S.PTOT)
    S.TDEW = TM(pwout)
    rhum = f32(dv(pwout, PM(S.TGOUT)) * 100.0)

    result_line("Specific heat of the inlet wet flue gas  =  ", S.CPGIN,
                " kJ/kg/C")
    result_line('Molar mass     "  "    "    "    "   "   =  ', S.AMGIN,
                " g/mol")
    result_line('Density        "  "    "    "    "   "   =  ', rhogin,
                " kg/m3")
    result_line("Molar mass of the outgoing wet flue gas  =  ", amgout,
                " g/mol")
    result_line('H2O        in  "      "     "    "   "   =  ', ywout,
                " vol-%")
    result_line('Density    of  "      "     "    "   "   =  ', S.RHOGOUT,
                " kg/m3")
    result_line('Wet bulb temperature  "     "    "   "   =  ', S.TWB, " C")
    result_line('Dew point             "     "    "   "   =  ', S.TDEW, " C")
    result_line('Relative humidity     "     "    "   "   =  ', rhum, " %")
    if S.TGOUT < S.TDEW:
        text_line("Outlet flue gas temperature below dew point ! ")


# ---------------------------------------------------------------------------
# sorption lookup
# ---------------------------------------------------------------------------

_SORPT_PHI0 = 0.0
_C_0_999999 = fdec("0.999999")


def LINTER(x, y, n, xv):
    """Linear interpolation; returns (yv or None, ier)."""
    if n < 2:
        return None, 1
    ier = 0
    lo, up = n - 2, n - 1
    for k in range(0, n - 1):
        lo, up = k, k + 1
        if x[up] <= x[lo]:
            ier = 4
        if xv < x[up]:
            break
    yv = f32(y[lo] + dv(y[up] - y[lo], x[up] - x[lo]) * (xv - x[lo]))
    if xv > x[n - 1]:
        ier = 3
    elif xv < x[0]:
        ier = 2
    return yv, ier


def SORPT(u, uref):
    """Equilibrium relative humidity at moisture content u (U0 := uref)."""
    global _SORPT_PHI0
    S.U0 = uref
    ulast = S.UDES[S.NDES - 1]
    if u <= ulast:
        yv, _ = LINTER(S.UDES, S.PHIDES, S.NDES, u)
        if yv is not None:
            _SORPT_PHI0 = yv
    else:
        _SORPT_PHI0 = f32(spow(S.PHIDES[S.NDES - 1], dv(ulast, u)))
    phi0 = _SORPT_PHI0
    e = f32(dv(S.U0 - ulast, u))
    if e > 50.0:
        e = 50.0
    if e < -50.0:
        e = -50.0
    fac = f32(spow(S.CDES, e))
    if phi0 * fac < 1.0:
        return f32(phi0 * fac)
    return f32(dv(_C_0_999999, phi0) * phi0)


# ---------------------------------------------------------------------------
# drying stage
# ---------------------------------------------------------------------------

def FUNC3(u):
    t_wb = f32(S.TWB + C_273_15)
    t_s = f32(S.TSFIN + C_273_15)
    aeq = f32(sexp(dv(-(S.MH2O * S.HEVAP * (t_s - t_wb)),
                      S.RGAS * t_wb * t_s)))
    a_w = SORPT(u, S.U0)
    return f32(aeq - a_w)


def UINIT():
    num = (S.TGIN - S.TGOUT) * S.CPGIN * S.AMGIN
    den = S.SRTOT * S.HEVAP * S.YSO2 * S.MCAOH2
    return f32(dv(num, den) + S.UTW)


def DRDEN0(rw, ra, u):
    return f32(dv(u + 1.0, dv(rw, ra) + u) * rw)


MAX_PASSES = 1000


def stage_d(sr, frecir):
    S.SRTOT = sr
    S.FRECIR = frecir
    if S.FRECIR >= 1.0 or S.FRECIR < 0.0:
        S.FRECIR = 0.0
        result_line("Fraction recirculated reactor powder     =  ", S.FRECIR)
    S.passes = 0
    if S.NONHYG == 0:
        S.U0 = S.UDES[S.NDES - 1]
        while True:
            S.passes += 1
            S.UTW, _, _ = BOLZAN(fdec("1.0e-7"), 20.0, S.UTW, 200, S.TOLU,
                                 FUNC3)
            u_new = UINIT()
            if abs(S.U0 - u_new) < _C_1E_4:
                break
            if S.passes >= MAX_PASSES:
                print("# moisture iteration stopped after %d passes"
                      % MAX_PASSES)
                break
            S.U0 = u_new
    else:
        S.UTW = 0.0
        S.U0 = UINIT()
    result_line("u(tw)" + " " * 36 + "=  ", S.WCAOH2 * S.UTW,
                " kg H2O/kg absorbent")
    result_line("u(t=0)" + " " * 35 + "=  ", S.WCAOH2 * S.U0,
                " kg H2O/kg absorbent")
    S.RHOSL = DRDEN0(S.RHOW, S.RHOABS, S.U0)
    S.YSHRINK = f32(spow(1.0 + dv(S.RHOSL, S.RHOW) *
                         dv(S.UTW - S.U0, S.U0 + 1.0), C_THIRD))
    if S.NONHYG == 0:
        S.YHYG = BERYOH()
    y = S.YSHRINK
    ynonh = f32(dv((y * y + (y + 1.0)) * 2.0, (y + 1.0) * 3.0))
    S.RLIME = f32(dv(dv(S.RHOSL, S.RHOW) - 1.0,
                     1.0 - dv(S.RHOSL, S.RHOABS)))
    S.RABS = f32(dv(S.RLIME, S.WCAOH2))
    rhoin = f32(dv(S.RABS + 1.0, dv(1.0, S.RHOW) + dv(S.RABS, S.RHOABS)))
    result_line("Slurry density      (inlet  lime slurry) =  ", rhoin,
                " kg/m3")
    result_line('Weight-% lime          "      "     "    =  ',
                dv(S.RLIME, S.RABS + 1.0) * 100.0, " %")
    result_line('Weight-% lime+inert    "      "     "    =  ',
                dv(S.RABS, S.RABS + 1.0) * 100.0, " %")
    result_line("Correction factor  H" + " " * 21 + "=  ", S.HCORR)
    result_line("Non-hygroscopic    Y" + " " * 21 + "=  ", ynonh)
    result_line("Shrinking factor   y" + " " * 21 + "=  ", S.YSHRINK)
    if S.NONHYG == 0:
        S.FCORR = BERF()
    result_line("Correction factor  F" + " " * 21 + "=  ", S.FCORR)


# ---------------------------------------------------------------------------
# hygroscopic corrections
# ---------------------------------------------------------------------------

_YNUM = 0.0


def TYTA(u):
    a_w = SORPT(u, S.U0)
    t_wb = f32(S.TWB + C_273_15)
    q = f32(S.MH2O * S.HEVAP)
    c = f32(dv(t_wb * S.RGAS, q))
    return f32(dv(t_wb, slog(a_w) * c + 1.0) - C_273_15)


def FUN(u):
    S.RHOSL = f32(dv(S.U0 + 1.0, dv(S.RHOW, S.RHOABS) + S.U0) * S.RHOW)
    return f32(spow(1.0 + dv(S.RHOSL, S.RHOW) * dv(u - S.U0, S.U0 + 1.0),
                    C_THIRD))


def FUNC1(u):
    t_s = TYTA(u)
    return f32(dv(1.0, S.TGOUT - t_s))


def FUNC2(u):
    f1 = FUNC1(u)
    return f32(dv(f1, FUN(u)))


def integrate(f, prev):
    a, b, n = S.UTW, S.U0, S.NSUB
    if S.METH == 1:
        return SMPSON(a, b, n, f)[0]
    if S.METH == 2:
        return EINT(a, b, n, f)
    if S.METH == 3:
        return WINTER(a, b, n, f)
    return prev


def BERYOH():
    global _YNUM
    _YNUM = integrate(FUNC1, _YNUM)
    S.EDRY = integrate(FUNC2, S.EDRY)
    S.YHYG = f32(dv(_YNUM, S.EDRY))
    y = S.YSHRINK
    S.HCORR = f32(dv(S.YHYG * 3.0 * (y + 1.0), (y * y + (y + 1.0)) * 2.0))
    return S.YHYG


def BERF():
    y = S.YSHRINK
    num = S.RHOW * 3.0 * (S.U0 + 1.0) * (1.0 - y * y)
    den = (S.TGOUT - S.TWB) * (S.RHOSL * 2.0) * S.EDRY
    S.FCORR = f32(dv(num, den))
    return S.FCORR


# ---------------------------------------------------------------------------
# conversion stage
# ---------------------------------------------------------------------------

def TORKT(d):
    y = S.YSHRINK
    num = (S.HEVAP * S.RHOW) * (1.0 - y * y) * (d * d)
    den = ((S.TGOUT - S.TWB) * ((S.XKFILM * 4.0) * S.XNU)) * S.FCORR
    return f32(dv(num, den))


_C_1E_5 = fdec("1.0e-5")
_C_1E_6 = fdec("1.0e-6")


def FUNC4(x):
    S.SRREAC = f32(dv(S.SRTOT - S.FRECIR * x, 1.0 - S.FRECIR))
    z = f32(1.0 - dv(x, S.ETAD))
    if z <= _C_1E_5:
        return f32(S.SRREAC - (dv(x, S.GDISS) + 1000000.0))
    if S.BREAC <= _C_1E_6:
        return f32(S.SRREAC - (dv(x, S.GDISS) - 1000000.0 * slog(z)))
    return f32(S.SRREAC - (dv(x, S.GDISS)
                           + (1.0 - dv(1.0, S.BREAC)) * slog(z)))


def stage_e(dia_um, b):
    S.BPAR = f32(dv(S.CPGIN * S.RHOGOUT * S.DIFF * S.HEVAP * S.XNU,
                    ((S.TGIN - S.TGOUT) * S.CPGIN + S.HEVAP)
                    * S.XKFILM * S.XNU))
    S.TETA = f32(dv(S.TGIN - S.TGOUT, S.TGOUT - S.TWB))
    hbt = S.HCORR * S.BPAR * S.TETA
    xdiff = f32(dv(hbt, S.FCORR + hbt))
    result_line("SO2-diffusion limited conversion         =  ",
                xdiff * 100.0, " %")
    result_line(' "     "  (non-hygroscopic) conversion   =  ',
                dv(S.TETA * S.BPAR * 100.0, S.TETA * S.BPAR + 1.0), " %")
    result_line("B" + " " * 40 + "=  ", S.BPAR)
    result_line("Teta" + " " * 37 + "=  ", S.TETA)

    dia0 = f32(dia_um * fdec("1.0e-6"))
    tdry = TORKT(dia0)
    result_line("Drying time" + " " * 30 + "=  ", tdry, " s")

    # ETAREK
    t = TORKT(dia0)
    S.GDISS = f32(1.0 - spow(S.RATEK * 2.0 * t + 1.0, -0.5))
    S.DROPD = dia0
    S.BREAC = b
    hbt = S.HCORR * S.BPAR * S.TETA
    S.ETAD = f32(dv(hbt, S.FCORR + hbt))
    xtot, _, _ = BOLZAN(0.0, S.ETAD, 0.0, 200, S.TOLETA, FUNC4)

    result_line("G" + " " * 40 + "=  ", S.GDISS)
    result_line("Total conversion of the SDA-reactor      =  ",
                xtot * 100.0, " %")
    S.SRREAC = f32(dv(S.SRTOT - xtot * S.FRECIR, 1.0 - S.FRECIR))
    result_line("Stoichiometric ratio (Ca reactor/S inlet)=  ", S.SRREAC)

    p = dv(S.FRECIR, 1.0 - S.FRECIR)
    rlprod = f32(((dv((64.0 - S.MH2O) / S.MCAOH2 * xtot, S.SRTOT) + 1.0) * p
                  + 1.0) * S.RLIME)
    rrec = f32(dv((1.0 - S.WCAOH2) * S.RABS * S.FRECIR, 1.0 - S.FRECIR)
               + (rlprod - S.RLIME))
    rsol = f32(rrec + S.RABS)
    rslur = f32(rsol + 1.0)
    rhore = f32(dv(rslur, dv(1.0, S.RHOW)
                   + (dv(rrec, S.RHOPR) + dv(S.RABS, S.RHOABS))))
    srrcv = f32(dv(S.SRREAC, xtot))
    result_line("Stoichiometric ratio (Ca reactor/S conv) =  ", srrcv)
    S.SRTOT = f32(dv(S.SRTOT, xtot))
    result_line("Stoichiometric ratio (Ca total  /S conv) =  ", S.SRTOT)
    result_line("Slurry density     (reactor lime slurry) =  ", rhore,
                " kg/m3")
    result_line('Weight-% lime            "    "     "    =  ',
                dv(dv(srrcv, S.SRTOT) * S.RLIME, rslur) * 100.0, " %")
    result_line('Weight-% lime+prod       "    "     "    =  ',
                dv(rlprod, rslur) * 100.0, " %")
    result_line('Weight-% lime+prod+inert "    "     "    =  ',
                dv(rsol, rslur) * 100.0, " %")
    text_line("#" * 66)


# ---------------------------------------------------------------------------
# one run
# ---------------------------------------------------------------------------

def read_curve_file(path):
    """Free-form reader: header (NDES, CDES), then NDES records (u, phi)."""
    with open(path) as fh:
        lines = fh.read().splitlines()
    it = iter(lines)

    def record(count):
        vals = []
        for line in it:
            line = line.split("/")[0]
            toks = [t for t in line.replace(",", " ").split() if t]
            for t in toks:
                if len(vals) < count:
                    vals.append(t)
            if len(vals) >= count:
                return vals
        raise SystemExit("curve file ended early")

    nd, cd = record(2)
    ndes = int(float(nd.replace("d", "e").replace("D", "e")))
    pts = [record(2) for _ in range(max(ndes, 0))]
    return cd, pts


def run(a):
    reset_state()
    S.TGIN = fdec(a.tgin)
    S.TGOUT = fdec(a.tgout)

    phys = [a.rhow, a.rhopr, a.ampr, a.rhoabs, a.wpct, a.amgas, a.cpgas,
            a.diff, a.xnu, a.ratek, a.ptot, a.xkfilm_w, a.hevap]
    asked = a.initial_data or any(v is not None for v in phys)
    if asked:
        if a.rhow is not None:
            S.RHOW = fdec(a.rhow)
        if a.rhopr is not None:
            S.RHOPR = fdec(a.rhopr)
        if a.ampr is not None:
            S.AMPR = fdec(a.ampr)
        if a.rhoabs is not None:
            S.RHOABS = fdec(a.rhoabs)
        tmp = 94.0 if a.wpct is None else fdec(a.wpct)
        S.WCAOH2 = f32(tmp / 100.0)
        if a.amgas is not None:
            S.AMGAS = fdec(a.amgas)
        if a.cpgas is not None:
            S.CPGAS = fdec(a.cpgas)
        if a.diff is not None:
            S.DIFF = fdec(a.diff)
        if a.xnu is not None:
            S.XNU = fdec(a.xnu)
        if a.ratek is not None:
            S.RATEK = fdec(a.ratek)
        if a.ptot is not None:
            S.PTOT = fdec(a.ptot)

    stage_a2()
    shown_k = f32(S.XKFILM * 1000.0)
    print("# Heat conductivity (film) (" + fmt_f(shown_k, 6, 4)
          + "  W/m/K) : ")
    print("# Heat of evaporation       (" + fmt_f(S.HEVAP, 6, 1)
          + " kJ/kg) : ")
    if asked:
        tmp = shown_k if a.xkfilm_w is None else fdec(a.xkfilm_w)
        S.XKFILM = f32(tmp / 1000.0)
        if a.hevap is not None:
            S.HEVAP = fdec(a.hevap)

    # stage B
    S.FCORR = 1.0
    S.HCORR = 1.0
    S.NONHYG = 1
    S.ISHOWTS = 1
    S.TSFIN = S.TGOUT
    curve = None
    if a.curve_file:
        cdes, pts = read_curve_file(a.curve_file)
        curve = (cdes, pts)
    elif a.curve:
        pts = [p.split(":") for p in a.curve.replace(";", " ").split()]
        curve = (a.cdes if a.cdes is not None else "1.0", pts)
    if curve is not None:
        if a.tsfin is not None:
            S.TSFIN = fdec(a.tsfin)
        S.ISHOWTS = 1 if S.TSFIN > S.TGOUT else 0
        if S.TSFIN >= S.TGOUT:
            S.TSFIN = f32(S.TGOUT - C_0_001)
        S.METH = 3
        S.NSUB = 1000
        if a.meth is not None:
            S.METH = int(float(a.meth))
        if a.nsub is not None:
            S.NSUB = int(float(a.nsub))
        S.NONHYG = 0
        cdes, pts = curve
        S.CDES = fdec(cdes)
        S.UDES = [fdec(u) for u, _ in pts]
        S.PHIDES = [fdec(ph) for _, ph in pts]
        S.NDES = len(pts)

    stage_c(fdec(a.h2o), fdec(a.so2))
    if S.TGOUT < S.TDEW:
        return
    if S.ISHOWTS == 1:
        result_line("Final droplet surface temperature        =  ", S.TSFIN,
                    " C")
    stage_d(fdec(a.sr), fdec(a.frecir))
    stage_e(fdec(a.dia), fdec(a.b))


# ---------------------------------------------------------------------------
# built-in cases and the stated example values
# ---------------------------------------------------------------------------

_BASE = dict(tgin="150", tgout="70", h2o="10", so2="1000", sr="1.5",
             frecir="0.2", dia="50", b="0.5")
_CURVE5 = dict(curve="0.05:0.2 0.1:0.4 0.2:0.6 0.5:0.8 1.0:0.9",
               cdes="1.0", tsfin="65")
CASES = {
    1: ("defaults, non-hygroscopic", dict(_BASE)),
    2: ("TGOUT 50: below dew point", dict(_BASE, tgout="50")),
    3: ("H2O 0", dict(_BASE, h2o="0")),
    4: ("TGIN 120, TGOUT 90, H2O 5, SO2 300",
        dict(_BASE, tgin="120", tgout="90", h2o="5", so2="300")),
    5: ("hygroscopic, five-point curve, METH 3 NSUB 1000",
        dict(_BASE, **_CURVE5)),
    51: ("hygroscopic, METH 3 NSUB 40",
         dict(_BASE, meth="3", nsub="40", **_CURVE5)),
    52: ("hygroscopic, METH 1 NSUB 101",
         dict(_BASE, meth="1", nsub="101", **_CURVE5)),
    53: ("hygroscopic, METH 2 NSUB 50",
         dict(_BASE, meth="2", nsub="50", **_CURVE5)),
    6: ("recirculation 0, b 1", dict(_BASE, frecir="0", b="1")),
}


def _check():
    ok = True

    def chk(name, got, want, tol):
        nonlocal ok
        good = abs(got - want) <= tol
        ok = ok and good
        print("%s %-44s got %.7g want %.7g (tol %g)"
              % ("PASS" if good else "FAIL", name, got, want, tol))

    # water and steam
    chk("PM(99.64)", PM(C_99_64), 100.0, 0.0)
    chk("PM(20)", PM(20.0), 2.35, 0.005)
    chk("PM(50)", PM(50.0), 12.4, 0.05)
    chk("TM(100)", TM(100.0), C_99_64, 0.0)
    chk("TM(110)", TM(110.0), 102.0, 0.5)
    chk("TMATN(1)", TMATN(1.0), 99.7, 0.05)
    chk("TMATN(10)", TMATN(10.0), 180.0, 0.5)
    chk("TMATN(100)", TMATN(100.0), 311.0, 0.5)
    chk("TMATN(221.287)", TMATN(fdec("221.287")), 374.15, 0.05)
    chk("TMATN(0.006108)", TMATN(fdec("0.006108")), 2.52, 0.005)
    chk("TMATN(0.006)", TMATN(fdec("0.006")), 0.0, 0.0)
    chk("TMATN(250)", TMATN(250.0), 374.15, 1e-4)
    chk("HVA(0,0.006108)", HVA(0.0, fdec("0.006108")), -0.01, 0.005)
    chk("HVA(20,1)", HVA(20.0, 1.0), 83.8, 0.05)
    chk("HVA(150,10)", HVA(150.0, 10.0), 632.0, 0.5)
    chk("HVA(-5,1)-HVA(0,1)", HVA(-5.0, 1.0) - HVA(0.0, 1.0), 0.0, 0.0)
    chk("HVA(0,1)", HVA(0.0, 1.0), 0.09, 0.005)
    chk("HVA(105,1)", HVA(105.0, 1.0), 440.0, 0.5)
    chk("HVA(330,p)-HVA(320,p)", HVA(330.0, 150.0) - HVA(320.0, 150.0),
        0.0, 0.0)
    chk("HOA(120,1)", HOA(120.0, 1.0), 2720.0, 5.0)
    chk("HOA(300,1)", HOA(300.0, 1.0), 3070.0, 5.0)
    chk("HOA(500,100)", HOA(500.0, 100.0), 3380.0, 5.0)
    chk("HOA(50,1)", HOA(50.0, 1.0), 2670.0, 5.0)
    chk("HOA(750,1)", HOA(750.0, 1.0), 4040.0, 5.0)
    chk("HOA(950,1)-HOA(900,1)", HOA(950.0, 1.0) - HOA(900.0, 1.0), 0.0, 0.0)
    chk("HOA(900,1)", HOA(900.0, 1.0), 4400.0, 5.0)
    chk("HOA(200,350)-HOA(200,400)", HOA(200.0, 350.0) - HOA(200.0, 400.0),
        0.0, 0.0)
    for tg, want in ((50, 2380), (60, 2360), (70, 2330), (80, 2310),
                     (90, 2280)):
        reset_state()
        S.TGOUT = float(tg)
        stage_a2()
        chk("HEVAP default at TGOUT %d" % tg, S.HEVAP, want, 5.0)
    reset_state()
    S.TGOUT = 70.0
    stage_a2()
    chk("XKFILM*1000 at 70 (F6.4)", float(fmt_f(f32(S.XKFILM * 1000), 6, 4)),
        0.0292, 0.0)
    S.TGOUT = 100.0
    stage_a2()
    chk("XKFILM*1000 at 100 (F6.4)",
        float(fmt_f(f32(S.XKFILM * 1000), 6, 4)), 0.0313, 0.0)

    # root finder
    x, n, ier = BOLZAN(0.0, 10.0, 0.0, 200, _C_1E_6, lambda v: v - 3.0)
    chk("BOLZAN x-3 root", x, 3.0, 5e-7)
    chk("BOLZAN x-3 ier", ier, 0, 0)
    x, n, ier = BOLZAN(fdec("1e-7"), 20.0, 0.0, 200, _C_1E_6, lambda v: 1.0)
    chk("BOLZAN no sign change x", x, fdec("1e-7"), 0.0)
    chk("BOLZAN no sign change ier/n", ier * 10 + n, -10 + 2, 0)
    x, n, ier = BOLZAN(-1.0, 1.0, 0.0, 200, _C_1E_6, lambda v: v)
    chk("BOLZAN x on [-1,1] x,n", x + n, 3, 0)
    x2, _, _ = BOLZAN(10.0, 0.0, 0.0, 200, _C_1E_6, lambda v: v - 3.0)
    chk("BOLZAN [10,0]", x2, 3.0, 5e-7)
    x, n, ier = BOLZAN(0.0, 10.0, 7.0, 2, _C_1E_6, lambda v: v - 3.0)
    chk("BOLZAN N=2 keeps x", x, 7.0, 0.0)
    x, n, ier = BOLZAN(0.0, 10.0, 0.0, 5, _C_1E_6, lambda v: v - 3.0)
    chk("BOLZAN N=5 x", x, 3.75, 0.0)
    chk("BOLZAN N=5 n,ier", n * 10 + ier, 51, 0)
    x, n, ier = BOLZAN(0.0, 1.0, 0.0, 200, fdec("1e-8"),
                       lambda v: v - 1.0 / 3.0)
    chk("BOLZAN 1/3 tight x", x, 1.0 / 3.0, 3e-8)
    chk("BOLZAN 1/3 tight n,ier", n * 10 + ier, 2001, 0)

    # quadrature
    sq = lambda v: f32(v * v)
    chk("SMPSON x^2 N=2", SMPSON(0.0, 1.0, 2, sq)[0], f32(1.0 / 3.0), 0.0)
    chk("EINT x^2 N=1", EINT(0.0, 1.0, 1, sq), 0.5, 0.0)
    chk("WINTER x^2 N=1", WINTER(0.0, 1.0, 1, sq), 0.324, 0.0005)
    chk("WINTER x^2 N=1000", WINTER(0.0, 1.0, 1000, sq), 1.0 / 3.0, 1e-6)
    chk("SMPSON N=1001 count", SMPSON(0.0, 1.0, 1001, sq)[1], 1000, 0)
    chk("WINTER 1/(1+2x) N=1", WINTER(0.0, 1.0, 1, lambda v:
                                      f32(1.0 / (1.0 + 2.0 * v))),
        math.log(3.0) / 2.0, 1e-6)
    chk("WINTER const", WINTER(0.0, 1.0, 7, lambda v: 2.5), 2.5, 1e-6)
    chk("WINTER exp N=1 shortfall",
        (math.e - 1.0) - WINTER(0.0, 1.0, 1, lambda v: f32(math.exp(v))),
        0.001, 0.0005)

    # sorption lookup
    reset_state()
    S.UDES = [fdec("0.1"), fdec("0.5"), 1.0]
    S.PHIDES = [fdec("0.2"), fdec("0.6"), fdec("0.9")]
    S.NDES = 3
    S.CDES = 2.0
    chk("SORPT U0=1 u=0.3", SORPT(fdec("0.3"), 1.0), 0.4, 1e-6)
    chk("SORPT U0=1 u=1", SORPT(1.0, 1.0), 0.9, 1e-6)
    chk("SORPT U0=1 u=2", SORPT(2.0, 1.0), 0.949, 0.0005)
    chk("SORPT U0=1 u=0.05", SORPT(fdec("0.05"), 1.0), 0.15, 1e-6)
    chk("SORPT U0=1.5 u=0.5", SORPT(0.5, 1.5), fdec("0.999999"), 1e-7)
    chk("SORPT U0=1.5 u=0.3", SORPT(fdec("0.3"), 1.5), fdec("0.999999"),
        1e-7)
    chk("SORPT U0=0.5 u=0.3", SORPT(fdec("0.3"), 0.5), 0.126, 0.0005)
    chk("LINTER x=3", LINTER([1.0, 2.0], [10.0, 20.0], 2, 3.0)[0], 30, 0)
    chk("LINTER x=0", LINTER([1.0, 2.0], [10.0, 20.0], 2, 0.0)[0], 0, 0)
    chk("LINTER x=1.5", LINTER([1.0, 2.0], [10.0, 20.0], 2, 1.5)[0], 15, 0)
    print("ALL PASS" if ok else "SOME FAILED")
    return ok


def main(argv=None):
    ap = argparse.ArgumentParser(
        description="float32 re-derivation of KALVO's printed numbers")
    ap.add_argument("--case", type=int, choices=sorted(CASES))
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--check", action="store_true")
    for opt in ("tgin", "tgout", "h2o", "so2", "sr", "frecir", "dia", "b"):
        ap.add_argument("--" + opt)
    ap.add_argument("--curve", help='points "u:phi u:phi ..."')
    ap.add_argument("--curve-file")
    ap.add_argument("--cdes", help="curve correction base (default 1.0)")
    ap.add_argument("--tsfin")
    ap.add_argument("--meth")
    ap.add_argument("--nsub")
    ap.add_argument("--initial-data", action="store_true",
                    help="answer 'Give initial data' with a non-blank line")
    for opt in ("rhow", "rhopr", "ampr", "rhoabs", "wpct", "amgas", "cpgas",
                "diff", "xnu", "ratek", "ptot", "xkfilm-w", "hevap"):
        ap.add_argument("--" + opt)
    a = ap.parse_args(argv)

    if a.check:
        return 0 if _check() else 1
    if a.all:
        for k in CASES:
            title, d = CASES[k]
            print("=== case %s: %s" % (k, title))
            run(_with(ap, d))
        return 0
    if a.case is not None:
        base = CASES[a.case][1]
        given = {k: v for k, v in vars(a).items()
                 if v not in (None, False) and k != "case"}
        run(_with(ap, dict(base, **given)))
        return 0
    missing = [o for o in ("tgin", "tgout", "h2o", "so2")
               if getattr(a, o) is None]
    if missing:
        ap.error("missing answers: " + ", ".join(missing))
    for o, dflt in (("sr", "0"), ("frecir", "0"), ("dia", "0"), ("b", "0")):
        if getattr(a, o) is None:
            setattr(a, o, dflt)
    run(a)
    return 0


def _with(ap, d):
    ns = ap.parse_args([])
    for k, v in d.items():
        setattr(ns, k, v)
    return ns


if __name__ == "__main__":
    sys.exit(main())
