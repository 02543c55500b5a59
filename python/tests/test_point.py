"""kalvo.point gives what the dialog prints, for both cases and all three integration rules."""
import os

import pytest

import kalvo
from conftest import FIXTURES, TYPICAL, dialog, f103

CASES = [
    ("typical", TYPICAL, "150\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n"),
    ("below the dew point", dict(TYPICAL, tgout=50), "150\n50\n\n\n10\n1000\n"),
    ("120/90, no recirculation", dict(TYPICAL, tgin=120, tgout=90, h2o=5, so2=300, frecir=0),
     "120\n90\n\n\n5\n300\n1.5\n0\n50\n0.5\n"),
    ("physical data", dict(TYPICAL, rhow=1000, rhoabs=2400, wcaoh2=90, ptot=100, hevap=2300),
     "150\n70\nx\n1000\n,\n,\n2400\n90\n,\n,\n,\n,\n,\n100\n,\n2300\n\n10\n1000\n1.5\n0.2\n50\n0.5\n"),
    ("recirculation 1 is reset", dict(TYPICAL, frecir=1), "150\n70\n\n\n10\n1000\n1.5\n1\n50\n0.5\n"),
]
for meth in (1, 2, 3):
    CASES.append(("hygroscopic, rule %d" % meth,
                  dict(TYPICAL, curve=os.path.join(FIXTURES, "five.dat"), tsfin=65, meth=meth, nsub=40),
                  "150\n70\n\nfive.dat\n65\nx\n%d\n40\n10\n1000\n1.5\n0.2\n50\n0.5\n" % meth))
CASES.append(("hygroscopic, default rule", dict(TYPICAL, curve=os.path.join(FIXTURES, "five.dat"), tsfin=65),
              "150\n70\n\nfive.dat\n65\n\n10\n1000\n1.5\n0.2\n50\n0.5\n"))


@pytest.mark.parametrize("name,inputs,answers", CASES, ids=[c[0] for c in CASES])
def test_point_prints_as_the_dialog(name, inputs, answers):
    printed, stdout = dialog(answers)
    r = kalvo.point(**inputs)
    shown = {key: f103(getattr(r, key)) for key in kalvo.quantities() if getattr(r, key) is not None}
    for key, field in printed.items():
        assert shown[key] == field, key
    # The quantities the dialog prints are exactly those computed, but for the surface temperature
    # and the fraction used, which it prints only sometimes.
    assert set(shown) - set(printed) <= {"surface_temperature", "frecir_used"}
    assert ("below dew point" in stdout) == ("below_dew_point" in r.state)
    assert ("Fraction recirculated reactor powder     =" in stdout) == ("recirculation_reset" in r.state)


def test_the_readme_number():
    # The dialog prints 48.480 %: the float nearest is 48.48017120361328.
    r = kalvo.point(**TYPICAL)
    assert r.so2_removal == pytest.approx(48.480, abs=5e-4)
    assert r.ok and r.state == "ok" and r.warnings == []
    assert r.inputs["tgout"] == 70 and abs(r.inputs["approach"] - (70 - 55.082)) < 6e-4
    assert r.to_dict()["so2_removal"] == r.so2_removal
    assert r.to_dict()["state"] == "ok"


def test_inputs_come_back_as_the_decimals_the_csv_writes():
    # 0.2 is stored as the float 0.20000000298023224; the CSV writes 0.2, and so does Python.
    r = kalvo.point(**dict(TYPICAL, frecir=0.2, sr=1.2, diff=1.6e-5))
    assert r.inputs["frecir"] == 0.2 and r.inputs["sr"] == 1.2 and r.inputs["diff"] == 1.6e-5
    assert repr(r.to_dict()["frecir"]) == "0.2"
    # A derived input as the CSV writes it: 0.0292 W/m/K of the film at 70 C, the approach found.
    row = r.to_dict()
    assert row["xkfilm"] == 0.0292
    assert repr(row["approach"]) == repr(float(repr(float(row["approach"]))))
    # A Python number between two floats is rounded to the nearest float first, as a typed decimal is.
    assert kalvo.point(**dict(TYPICAL, sr=1.2000000001)).inputs["sr"] == 1.2


def test_below_the_dew_point_computes_the_gas_only():
    r = kalvo.point(**dict(TYPICAL, tgout=50))
    assert r.state == "below_dew_point"
    assert r.wet_bulb_temperature is not None
    assert r.so2_removal is None and r.drying_time is None


def test_warnings_carry_the_librarys_line():
    r = kalvo.point(**dict(TYPICAL, curve=os.path.join(FIXTURES, "five.dat"), tsfin=55))
    assert r.state == "root_search_failed"
    assert r.warnings == [("root_search_failed",
                           "the search for u(tw) found no sign change in [1e-07, 20]; the end 1e-07 is used")]


def test_the_tables_say_each_step_and_which_way_a_quantity_is_better():
    q = kalvo.quantities()
    assert (q["so2_removal"]["direction"], q["so2_out_ref"]["direction"], q["dew_point"]["direction"]) == \
        ("more", "less", "none")
    assert (q["so2_removal"]["step"], q["so2_out_ref"]["step"]) == ("conversion", "emission")
    assert (kalvo.inputs()["sr"]["step"], kalvo.inputs()["o2_ref"]["step"]) == ("drying", "emission")
