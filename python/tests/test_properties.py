"""A bounded property-based run: random values and arrays into every entry point give a result or
an InputError, never a crash or another exception."""
import math
from decimal import Decimal, localcontext

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import kalvo
from conftest import TYPICAL

numbers = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True, width=64),
    st.integers(min_value=-10**6, max_value=10**6),
    st.sampled_from([0.0, -0.0, 1e-45, 3.5e38, 1e39, -1e39]),
)
keys = st.sampled_from(sorted(TYPICAL) + ["rhow", "wcaoh2", "ptot", "xkfilm", "hevap", "approach", "flow", "cpgas"])

SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@SETTINGS
@given(st.dictionaries(keys, numbers, max_size=4))
def test_point_takes_any_numbers(changes):
    inputs = dict(TYPICAL, **changes)
    if "approach" in changes:
        inputs.pop("tgout")
    try:
        r = kalvo.point(**inputs)
    except kalvo.InputError:
        return
    assert isinstance(r.state, str) and r.state
    for key, value in r.to_dict().items():
        assert value is None or isinstance(value, (float, str)), key


@SETTINGS
@given(st.lists(st.tuples(numbers, numbers), min_size=0, max_size=8), numbers)
def test_curves_from_any_arrays(points, base):
    try:
        curve = kalvo.Curve([p[0] for p in points], [p[1] for p in points], base)
    except kalvo.InputError:
        return
    assert 2 <= len(curve) <= 500
    assert all(0 < h <= 1 for h in curve.humidity)
    assert all(b > a for a, b in zip(curve.moisture, curve.moisture[1:]))
    r = kalvo.point(curve=curve, nsub=50, **TYPICAL)
    assert r.state


@SETTINGS
@given(numbers, numbers, numbers, st.sampled_from(["so2_removal", "drying_time", "lime_feed", "xtot"]),
       st.sampled_from(["sr", "diam", "approach", "meth", "nope"]))
def test_solve_takes_any_target(value, low, high, quantity, name):
    inputs = {k: v for k, v in TYPICAL.items() if k != name}
    if name == "approach":
        inputs.pop("tgout")
    try:
        r = kalvo.solve(target=(quantity, value), solve=(name, low, high), flow=1000, **inputs)
    except kalvo.InputError:
        return
    assert r.state


@settings(max_examples=40, deadline=None)
@given(st.lists(numbers, min_size=1, max_size=20), st.integers(min_value=1, max_value=4))
def test_sweep_takes_any_axis(values, jobs):
    inputs = {k: v for k, v in TYPICAL.items() if k != "sr"}
    try:
        df = kalvo.sweep({"sr": values}, jobs=jobs, **inputs)
    except kalvo.InputError:
        return
    assert len(df) == len(values)
    # each value the decimal the CSV writes of the single-precision value used
    assert df.sr.dtype == np.float64
    with np.errstate(over="ignore"):  # a value beyond the floats is taken as infinite
        want = [csv_decimal(np.float32(v)) for v in values]
    assert np.array_equal(df.sr.to_numpy(), np.array(want), equal_nan=True)


def csv_decimal(f):
    """The plain decimal the CSV writes of the float32 f: the fewest digits after the point that
    read back as f; of those the nearest to f, which is f rounded to that many digits."""
    if not math.isfinite(f):
        return float(f)
    with localcontext() as context:
        context.prec = 400  # every digit of any float32, whole part and fraction
        exact = Decimal(float(f))
        for digits in range(0, 200):
            near = round(exact, digits)
            if np.float32(float(near)) == f:
                return float(near)
    raise AssertionError(f)
