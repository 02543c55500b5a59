"""kalvo.sweep gives kalvo-sweep's CSV for the same inputs, and kalvo.solve and the plant balance
what kalvo-sweep gives."""
import io
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import kalvo
from conftest import FIXTURES, TYPICAL, program


def csv_of(args):
    run = subprocess.run([program("KALVO_SWEEP_EXE")] + args, capture_output=True, text=True, cwd=FIXTURES, timeout=300)
    assert run.returncode == 0, run.stderr
    return pd.read_csv(io.StringIO(run.stdout), dtype=str, keep_default_na=False)


def options(inputs):
    args = []
    for k, v in inputs.items():
        args += ["--" + k, str(v)]
    return args


def same_as_csv(df, csv):
    """Every column of the DataFrame equals the CSV's: the inputs the decimals the CSV writes (as
    Python floats), the quantities single-precision values."""
    assert [c.split(" [")[0] for c in csv.columns] == list(df.columns)
    assert len(df) == len(csv)
    for column, name in zip(csv.columns, df.columns):
        if "[" in column:
            assert df.attrs["units"][name] == column[column.index("[") + 1 : -1], name
        else:
            assert name not in df.attrs["units"], name
        if name in ("state", "curve"):
            assert list(df[name].fillna("")) == list(csv[column]), name
            continue
        if name in kalvo.inputs():
            want = np.array([float(x) if x != "" else np.nan for x in csv[column]], dtype=np.float64)
        else:
            want = np.array([np.float32(x) if x != "" else np.nan for x in csv[column]], dtype=np.float32)
        got = df[name].to_numpy()
        assert got.dtype == want.dtype, name
        assert np.array_equal(got, want, equal_nan=True), name


STUDIES = [
    ("non-hygroscopic over the approach", dict(tgin=150, h2o=10, so2=1000, frecir=0.2, diam=50, bsorb=0.5),
     {"approach": [8, 10.5, 13, 20, 100], "sr": [1.0, 1.5, 2.0]}),
    ("below the dew point and reset", dict(tgin=150, h2o=10, so2=1000, sr=1.5, diam=50, bsorb=0.5),
     {"tgout": [50, 60, 70], "frecir": [0.2, 1.0]}),
    ("hygroscopic, all three rules", dict(TYPICAL, tsfin=65, nsub=40), {"meth": [1, 2, 3]}),
    ("with the flue-gas flow", dict(TYPICAL, flow=500000), {"sr": [1.0, 2.5]}),
]


@pytest.mark.parametrize("name,inputs,vary", STUDIES, ids=[s[0] for s in STUDIES])
def test_sweep_equals_the_csv(name, inputs, vary):
    curve = "five.dat" if "tsfin" in inputs else None
    inputs = {k: v for k, v in inputs.items() if k not in vary}
    args = options(inputs) + (["--curve", curve] if curve else [])
    for key, values in vary.items():
        args += ["--vary", "%s=%s" % (key, ",".join(str(v) for v in values))]
    df = kalvo.sweep(vary, curve=os.path.join(FIXTURES, curve) if curve else None, **inputs)
    csv = csv_of(args)
    if curve:  # the program names the file as given; here it is given with its folder
        df["curve"] = "five.dat"
    same_as_csv(df, csv)


def test_sweep_with_a_target_equals_the_csv():
    inputs = dict(tgin=150, h2o=10, so2=1000, diam=50, bsorb=0.5)
    vary = {"approach": [8, 14, 20], "frecir": [0.2, 0.5]}
    df = kalvo.sweep(vary, target="so2_removal=70", solve="sr=0.5:6", **inputs)
    csv = csv_of(options(inputs) + ["--target", "so2_removal=70", "--solve", "sr=0.5:6", "--vary",
                                    "approach=8,14,20", "--vary", "frecir=0.2,0.5"])
    same_as_csv(df, csv)
    ok = df[df.state == "ok"]
    assert len(ok) >= 4 and (abs(ok.so2_removal - 70) <= 0.01).all()


def test_solve_and_run_forward():
    inputs = {k: v for k, v in TYPICAL.items() if k != "sr"}
    r = kalvo.solve(target=("so2_removal", 60), solve=("sr", 0.5, 6), **inputs)
    assert r.ok, r.state
    forward = kalvo.point(sr=r.inputs["sr"], **inputs)
    assert abs(forward.so2_removal - 60) <= 0.01
    assert forward.to_dict() == r.to_dict()
    beyond = kalvo.solve(target="so2_removal=95", solve="sr=0.5:6", **inputs)
    assert beyond.state == "target_unreachable;limited_by_diffusion;outside_usual_range:sr"  # 6 > 4
    assert beyond.inputs["sr"] == 6


def test_jobs_do_not_change_the_result():
    vary = {"tgout": list(np.linspace(56, 90, 300)), "sr": [0.5, 1.5]}
    inputs = dict(tgin=150, h2o=10, so2=1000, frecir=0.2, diam=50, bsorb=0.5)
    one = kalvo.sweep(vary, jobs=1, **inputs)
    many = kalvo.sweep(vary, jobs=8, **inputs)
    pd.testing.assert_frame_equal(one, many)
