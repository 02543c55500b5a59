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
    (dict(TYPICAL, meth=4, curve=os.path.join(FIXTURES, "five.dat")), "not a method"),
    (dict(TYPICAL, nsub=2.5, curve=os.path.join(FIXTURES, "five.dat")), "not a whole number"),
    (dict(TYPICAL, curve=42), "curve takes a Curve"),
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
