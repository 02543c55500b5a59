"""Errors are Python exceptions with the library's one-line reason; curves are checked as files are."""
import os

import pytest

import kalvo
from conftest import FIXTURES, TYPICAL


def test_input_error_is_a_value_error():
    assert issubclass(kalvo.InputError, ValueError)


@pytest.mark.parametrize("inputs,says", [
    (dict(TYPICAL, sr=None), "missing input sr"),
    ({k: v for k, v in TYPICAL.items() if k != "tgin"}, "missing input tgin"),
    (dict(TYPICAL, approach=10), "tgout cannot be given with approach"),
    (dict(TYPICAL, colour=3), "no input is called 'colour'"),
    (dict(TYPICAL, tgin="150"), "tgin takes a number"),
    (dict(TYPICAL, meth=4, curve=os.path.join(FIXTURES, "five.dat")), "integration rule 4 is not a whole number from 1 to 3"),
    (dict(TYPICAL, nsub=2.5, curve=os.path.join(FIXTURES, "five.dat")), "not a whole number"),
    (dict(TYPICAL, curve=42), "curve takes a Curve"),
    # Once taken without a word and ignored, as no other face took it.
    (dict(TYPICAL, nsub=40), "nsub needs a desorption curve"),
])
def test_bad_inputs_are_refused(inputs, says):
    with pytest.raises(kalvo.InputError, match=says):
        kalvo.point(**inputs)


def test_curves():
    with pytest.raises(FileNotFoundError, match="nosuch.dat"):
        kalvo.Curve.read(os.path.join(FIXTURES, "nosuch.dat"))
    with pytest.raises(kalvo.InputError, match="point 3 is not above"):
        kalvo.Curve.read(os.path.join(FIXTURES, "unord.dat"))
    five = kalvo.Curve.read(os.path.join(FIXTURES, "five.dat"))
    assert len(five) == 5 and five.base == 1.0 and five.humidity[-1] == pytest.approx(0.9)
    # The same curve from arrays gives the same point.
    same = kalvo.Curve(five.moisture, five.humidity, five.base)
    a = kalvo.point(curve=five, tsfin=65, nsub=40, **TYPICAL)
    b = kalvo.point(curve=same, tsfin=65, nsub=40, **TYPICAL)
    assert {k: v for k, v in a.to_dict().items() if k != "curve"} == {k: v for k, v in b.to_dict().items() if k != "curve"}
    for u, phi, base, says in [
        ([0.1, 0.2], [0.2, 20], 1.0, "is above 1; it is a fraction"),
        ([0.1], [0.2], 1.0, "1 points"),
        ([0.1, 0.05], [0.2, 0.3], 1.0, "is not above"),
        ([0.1, 0.2], [0.2, 0.3], 0.0, "correction base 0"),
        ([0.1, 0.2], [0.2], 1.0, "2 moisture contents but 1"),
        (["a", 0.2], [0.2, 0.3], 1.0, "takes numbers"),
    ]:
        with pytest.raises(kalvo.InputError, match=says):
            kalvo.Curve(u, phi, base)
    falling = kalvo.Curve([0.1, 0.5, 1.0], [0.2, 0.6, 0.5], 1.0)
    assert "is below" in falling.warning
    assert "curve_not_rising" in kalvo.point(curve=falling, **TYPICAL).state


def test_sweep_and_solve_refuse_what_the_program_refuses():
    with pytest.raises(kalvo.InputError, match="at most two inputs"):
        kalvo.sweep({"sr": [1], "h2o": [10], "so2": [1000]}, tgin=150, tgout=70, frecir=0.2, diam=50, bsorb=0.5)
    with pytest.raises(kalvo.InputError, match="missing input diam"):
        kalvo.sweep({"sr": [1, 2]}, tgin=150, tgout=70, h2o=10, so2=1000, frecir=0.2, bsorb=0.5)
    with pytest.raises(kalvo.InputError, match="QUANTITY=VALUE"):
        kalvo.solve(target="removal", solve="sr=1:2", **TYPICAL)
    with pytest.raises(kalvo.InputError, match="no quantity is called"):
        kalvo.solve(target=("removal", 70), solve=("sr", 1, 2), **{k: v for k, v in TYPICAL.items() if k != "sr"})
    with pytest.raises(kalvo.InputError, match="jobs"):
        kalvo.sweep({"sr": [1, 2]}, jobs=0, **{k: v for k, v in TYPICAL.items() if k != "sr"})


def test_one_check_decides_for_every_face():
    """The library's check of a value: outside the hard bounds refused with the input, the value
    and the range as attributes; outside the usual range computed and flagged, as kalvo-sweep does."""
    with pytest.raises(kalvo.InputError) as e:
        kalvo.point(**dict(TYPICAL, diam=0))
    assert str(e.value) == "diam: droplet diameter 0 micro m is not physical (it must be above 0 micro m)"
    assert (e.value.input, e.value.value, e.value.range) == ("diam", 0.0, "above 0 micro m")
    r = kalvo.point(**dict(TYPICAL, diam=500))
    assert r.state == "outside_usual_range:diam"
    assert r.so2_removal is not None and r.warnings[0].condition == "outside_usual_range"
    assert kalvo.inputs()["diam"]["usual"] == "from 10 to 300 micro m"
    # The outgoing gas colder than the inlet.
    with pytest.raises(kalvo.InputError, match="must be below the inlet gas temperature 150 C") as e:
        kalvo.point(**dict(TYPICAL, tgout=160))
    assert e.value.input == "tgout" and e.value.value == 160.0
    # A value varied, or a bracket end, outside the hard bounds refuses the whole call.
    with pytest.raises(kalvo.InputError, match="stoichiometric ratio Ca/S -1 is not physical"):
        kalvo.sweep({"sr": [1, -1]}, **{k: v for k, v in TYPICAL.items() if k != "sr"})
    with pytest.raises(kalvo.InputError, match="stoichiometric ratio Ca/S -1 is not physical"):
        kalvo.solve(target="so2_removal=70", solve="sr=-1:6", **{k: v for k, v in TYPICAL.items() if k != "sr"})


@pytest.mark.parametrize("value,says", [
    # Once a state not_finite; 1e39 reached a float through a cast outside its range.
    (1e39, r"tgin 1e\+39 is beyond the single-precision range"),
    (float("nan"), "tgin nan is not a number"),
    (float("inf"), "tgin inf is beyond the single-precision range"),
    (-300, "inlet gas temperature -300 C is not physical"),
])
def test_values_the_command_line_refuses_are_refused(value, says):
    with pytest.raises(kalvo.InputError, match=says) as e:
        kalvo.point(**dict(TYPICAL, tgin=value))
    assert e.value.input == "tgin"
    with pytest.raises(kalvo.InputError, match=says):
        kalvo.sweep({"tgin": [150, value]}, **{k: v for k, v in TYPICAL.items() if k != "tgin"})


def test_array_curves_are_checked_as_files(tmp_path):
    # The file reader refuses 1e40; so does an array, and what no file can hold (infinity, NaN).
    path = tmp_path / "c.dat"
    path.write_text("3 1.0\n0.05 0.2\n0.1 0.4\n1e40 0.9\n")
    with pytest.raises(kalvo.InputError, match="1e40.*a value too large for a single-precision real"):
        kalvo.Curve.read(path)
    for u, phi, base, says in [
        ([0.05, 0.1, 1e40], [0.2, 0.4, 0.9], 1.0, "moisture content 1e.40 of point 3 is a value too large"),
        ([0.05, 0.1, 1e39], [0.2, 0.4, 0.9], float("inf"), "moisture content 1e.39 of point 3 is a value too large"),
        ([0.05, 0.1, 1.0], [0.2, 0.4, 0.9], float("inf"), "correction base inf is not a finite number"),
        ([0.05, 0.1, float("nan")], [0.2, 0.4, 0.9], 1.0, "moisture content nan of point 3 is not a finite"),
        ([0.05, float("inf"), 2.0], [0.2, 0.4, 0.9], 1.0, "moisture content inf of point 2 is not a finite"),
    ]:
        with pytest.raises(kalvo.InputError, match=says):
            kalvo.Curve(u, phi, base)


def test_contradictory_inputs_are_refused():
    # Once the fixed value was silently overridden: two rows for sr=1, the bracket instead of sr=1.
    inputs = {k: v for k, v in TYPICAL.items() if k != "sr"}
    with pytest.raises(kalvo.InputError, match=r"sr is both fixed \(sr=1\) and varied"):
        kalvo.sweep({"sr": [1, 2]}, sr=1, **inputs)
    with pytest.raises(kalvo.InputError, match=r"sr is both fixed \(sr=1\) and solved for"):
        kalvo.solve(target="so2_removal=70", solve="sr=0.5:6", sr=1, **inputs)
    with pytest.raises(kalvo.InputError, match=r"sr is both fixed \(sr=1\) and solved for"):
        kalvo.sweep({"diam": [50, 60]}, target="so2_removal=70", solve="sr=0.5:6", sr=1,
                    **{k: v for k, v in inputs.items() if k != "diam"})
    # Rows of cases solved for an input also given: once the bracket silently replaced the value.
    with pytest.raises(kalvo.InputError, match=r"sr is both fixed \(sr=1\) and solved for") as e:
        kalvo.cases({"tgout": [70.0]}, target="so2_removal=70", solve="sr=0.5:6", sr=1,
                    **{k: v for k, v in inputs.items() if k != "tgout"})
    # The library's refusal names the input, which no message needs to be read for.
    assert e.value.input == "sr"
