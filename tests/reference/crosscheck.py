#!/usr/bin/env python3
"""Runs KALVO and the independent float32 derivation (kalvo_f32.py) on a table of operating
points and requires every result line to agree character for character.

Usage: crosscheck.py PATH/TO/kalvo
Each case is a set of answers; the dialog input is built from them, the program runs in the
fixture folder (for the curve file), and its result lines (prompts removed) are compared with
the lines the derivation prints for the same answers.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = dict(tgin="150", tgout="70", h2o="10", so2="1000", sr="1.5", frecir="0.2", dia="50", b="0.5")
CURVE5 = "0.05:0.2 0.1:0.4 0.2:0.6 0.5:0.8 1.0:0.9"
# A curve whose correction base is not 1: the moisture iteration needs several passes.
CURVE_C = "0.02:0.1 0.1:0.35 0.3:0.6 0.8:0.8 2.0:0.93"
# CURVE5 with its third relative humidity below the second: used as written (with a warning).
CURVE_FALL = "0.05:0.2 0.1:0.4 0.2:0.35 0.5:0.8 1.0:0.9"
CURVE_964 = ("0.0451:0.1623 0.5736:0.175 0.9783:0.1883 1.4047:0.3713 1.9866:0.4379 2.2523:0.4926 "
             "2.7671:0.5965 2.8065:0.8265 2.9677:0.8857 3.0102:0.9188")
PHYS = ["rhow", "rhopr", "ampr", "rhoabs", "wpct", "amgas", "cpgas", "diff", "xnu", "ratek", "ptot",
        "xkfilm-w", "hevap"]

CASES = [
    ("typical", dict(BASE)),
    ("below dew point", dict(BASE, tgout="50")),
    ("dry inlet gas", dict(BASE, h2o="0")),
    ("120/90, 5 vol-%, 300 vol-ppm", dict(BASE, tgin="120", tgout="90", h2o="5", so2="300")),
    ("no recirculation, b = 1", dict(BASE, frecir="0", b="1")),
    ("b = 0", dict(BASE, b="0")),
    ("b = 1E-6", dict(BASE, b="1E-6")),
    ("recirculation 1 is reset", dict(BASE, frecir="1")),
    ("recirculation -0.1 is reset", dict(BASE, frecir="-0.1")),
    ("recirculation 0.999", dict(BASE, frecir="0.999")),
    ("diameter 0", dict(BASE, dia="0")),
    ("zero stoichiometric ratio", dict(BASE, sr="0")),
    ("completely dry gas", dict(BASE, h2o="0", tgout="150")),
    ("hot gas 300/120, 20 vol-%", dict(BASE, tgin="300", tgout="120", h2o="20", so2="2500", sr="2.2")),
    ("physical data kept as shown", dict(BASE, **{"initial-data": True})),
    ("physical data changed", dict(BASE, **{"initial-data": True, "rhow": "1000", "rhoabs": "2400",
                                            "wpct": "90", "cpgas": "1.1", "diff": "2E-5", "xnu": "2.5",
                                            "ptot": "100", "xkfilm-w": "0.03", "hevap": "2300"})),
    ("hygroscopic, Winter 1000", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="65")),
    ("hygroscopic, Winter 40", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="65", meth="3", nsub="40")),
    ("hygroscopic, Simpson 101", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="65", meth="1", nsub="101")),
    ("hygroscopic, trapezoid 50", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="65", meth="2", nsub="50")),
    ("hygroscopic, surface above the gas", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="75")),
    ("hygroscopic, base 1.5", dict(BASE, curve=CURVE_C, cdes="1.5", tsfin="68", meth="3", nsub="200")),
    ("hygroscopic, base 0.7, 120/90", dict(BASE, tgin="120", tgout="90", h2o="5", so2="300", curve=CURVE_C,
                                           cdes="0.7", tsfin="80", meth="1", nsub="64")),
    ("hygroscopic, falling curve", dict(BASE, curve=CURVE_FALL, cdes="1.0", tsfin="65")),
    ("hygroscopic, method 4", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="65", meth="4", nsub="10")),
    ("hygroscopic, zero ratio", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="65", sr="0", b="1")),
    # A surface below the wet bulb: no moisture content is in equilibrium, the search for u(tw)
    # returns the lower end of its bracket (and the program warns of it on stderr).
    ("hygroscopic, surface below the wet bulb", dict(BASE, curve=CURVE5, cdes="1.0", tsfin="55")),
    # TGIN = TGOUT: u(t=0) and u(tw) nearly equal, the drying integrand infinite inside the interval.
    ("hygroscopic, infinite integrand", dict(tgin="63.76", tgout="63.76", h2o="4.012", so2="2337.9",
                                             sr="2.516", frecir="0.39", dia="102.04", b="0.959",
                                             curve=CURVE_964, cdes="1.06", tsfin="63.76")),
]


def dialog_input(c, curve_file):
    """The answers as typed, in the order of the dialog."""
    lines = [c["tgin"], c["tgout"]]
    if c.get("initial-data"):
        lines.append("y")
        lines += [c.get(p, ",") for p in PHYS]
    else:
        lines.append("")
    if "curve" in c:
        lines += [curve_file, c["tsfin"]]
        if "meth" in c:
            lines += ["x", c["meth"], c["nsub"]]
        else:
            lines.append("")
    else:
        lines.append("")
    lines += [c["h2o"], c["so2"], c["sr"], c["frecir"], c["dia"], c["b"], ""]
    return "\n".join(lines) + "\n"


def oracle_args(c):
    args = []
    for k, v in c.items():
        if k == "initial-data":
            args.append("--initial-data")
        else:
            args += ["--" + k, v]
    return args


def program_lines(stdout):
    """Result and text lines of a transcript, without the banner and the prompts."""
    out = []
    for line in stdout.split("\n")[10:]:
        if " : " in line:  # prompts precede the line on the same output line
            line = line[line.rindex(": ") + 2:]
        if line and "did not settle" not in line and "Press any key" not in line:
            out.append(line)
    return out


def main():
    kalvo = os.path.abspath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, c in CASES:
            curve_file = ""
            if "curve" in c:
                curve_file = "curve.dat"
                points = c["curve"].split()
                with open(os.path.join(work, curve_file), "w") as f:
                    f.write("%d %s\n" % (len(points), c["cdes"]))
                    for p in points:
                        f.write(" ".join(p.split(":")) + "\n")
            run = subprocess.run([kalvo], input=dialog_input(c, curve_file), capture_output=True, text=True,
                                 cwd=work, timeout=60)
            want = subprocess.run([sys.executable, os.path.join(HERE, "kalvo_f32.py")] + oracle_args(c),
                                  capture_output=True, text=True, timeout=600)
            got = program_lines(run.stdout)
            expected = [l for l in want.stdout.split("\n") if l and not l.startswith("#")]
            if run.returncode != 0 or want.returncode != 0 or got != expected:
                failed += 1
                print("DIFFERS: %s (status %d, derivation %d)" % (name, run.returncode, want.returncode))
                for g, e in zip(got + [""] * len(expected), expected + [""] * len(got)):
                    if g != e:
                        print("  program:    " + g)
                        print("  derivation: " + e)
                print(run.stderr + want.stderr)
            else:
                print("same: %s (%d lines)" % (name, len(got)))
    print("%d of %d cases differ" % (failed, len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
