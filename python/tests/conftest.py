"""What the tests of the package share: the programs they compare with and the curve fixtures."""
import os
import subprocess

import pytest

import kalvo

FIXTURES = os.environ.get("KALVO_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "..", "tests", "fixtures"))

# The README's example point: 150 C cooled to 70 C, 10 vol-% H2O, 1000 vol-ppm SO2, ratio 1.5,
# 20 % recirculated, 50 micrometre droplets, reactivity 0.5.
TYPICAL = dict(tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5)


def program(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip("%s is not set: run the tests through ctest" % name)
    return path


def f103(v):
    """A value as the dialog prints it in F10.3."""
    if v != v:
        return "%10s" % "NaN"
    if v in (float("inf"), float("-inf")):
        return "%10s" % ("Infinity" if v > 0 else "-Infinity")
    text = "%.3f" % v
    if text == "-0.000" and v == 0:
        text = "0.000"  # -0 prints unsigned
    return "%10s" % text if len(text) <= 10 else "*" * 10


def dialog(answers, cwd=FIXTURES):
    """The result lines of kalvo for the answers: label -> F10.3 field."""
    run = subprocess.run([program("KALVO_EXE")], input=answers, capture_output=True, text=True, cwd=cwd, timeout=120)
    assert run.returncode == 0, run.stderr
    labels = {q["label"]: key for key, q in kalvo.quantities().items()}
    printed = {}
    for line in run.stdout.split("\n"):
        for label, key in labels.items():
            at = line.find(label)
            if at >= 0:
                printed[key] = line[at + len(label) : at + len(label) + 10]
    return printed, run.stdout
