"""kalvo.sensitivity and kalvo.monte_carlo give kalvo-sweep's numbers for the same inputs, and a
run on a Dask cluster gives the local one's."""
import io
import math

import numpy as np
import pandas as pd
import pytest

import kalvo
from conftest import FIXTURES, TYPICAL, program

import subprocess

POINT = {k: v for k, v in TYPICAL.items() if k != "bsorb"}
UNCERTAIN = {"bsorb": "normal:0.5:0.05", "ratek": ("lognormal", 4.2, 1.26)}


def run(args):
    done = subprocess.run([program("KALVO_SWEEP_EXE")] + args, capture_output=True, text=True, cwd=FIXTURES,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def options(inputs):
    return [a for k, v in inputs.items() for a in ("--" + k, str(v))]


def read(text):
    return pd.read_csv(io.StringIO(text), dtype=str, keep_default_na=False)


def same_number(got, field):
    """A number of a DataFrame is the single-precision value the CSV writes (an empty field: none)."""
    if field == "":
        return got is None or (isinstance(got, float) and math.isnan(got))
    return np.float32(got) == np.float32(field)


def test_sensitivity_equals_the_csv():
    df = kalvo.sensitivity({"bsorb": (0.4, 0.6), "ratek": None, "tgout": None}, **TYPICAL)
    csv = read(run(options(TYPICAL) + ["--sensitivity", "bsorb=0.4:0.6", "--sensitivity", "ratek",
                                       "--sensitivity", "tgout"]))
    assert [c.split(" [")[0] for c in csv.columns] == list(df.columns)
    assert list(df["input"]) == list(csv["input"]) == ["bsorb", "tgout", "ratek"]
    for column, name in zip(csv.columns, df.columns):
        for got, field in zip(df[name], csv[column]):
            if name in ("input", "meaning", "unit", "state_low", "state_high"):
                assert got == field, name
            else:
                assert same_number(got, field), (name, got, field)
    assert df.attrs["quantity"] == "so2_removal" and df.attrs["base_state"] == "ok"
    # Every real input by default that can take 10 % either way (not wcaoh2: 94 % + 10 % > 100 %),
    # the largest effect first.
    everything = kalvo.sensitivity(**TYPICAL)
    assert len(everything) == 19 and everything["input"].iloc[0] == "tgout"
    assert "wcaoh2" not in set(everything["input"])


def test_plant_sensitivity_equals_the_csv():
    df = kalvo.sensitivity("plant", y="so2_out_ref", o2=6, o2_ref=6, **TYPICAL)
    csv = read(run(options(TYPICAL) + ["--o2", "6", "--o2_ref", "6", "--sensitivity", "plant", "--y",
                                       "so2_out_ref"]))
    assert list(df["input"]) == list(csv["input"])
    for column, name in zip(csv.columns, df.columns):
        if name not in ("input", "meaning", "unit", "state_low", "state_high"):
            assert all(same_number(g, f) for g, f in zip(df[name], csv[column])), name
    # Ca/S swung by its plant variation, 0.05 either side; elasticity beside the derivative.
    sr = df[df["input"] == "sr"].iloc[0]
    assert (np.float32(sr["low"]), np.float32(sr["high"])) == (np.float32(1.45), np.float32(1.55))
    assert sr["elasticity"] == pytest.approx(sr["derivative"] * sr["base"] / sr["so2_out_ref_base"])
    assert kalvo.inputs()["tgout"]["plant_variation"] == 2 and kalvo.inputs()["tgout"]["plant_source"]


def test_monte_carlo_equals_the_csv_summary_and_samples(tmp_path):
    mc = kalvo.monte_carlo(UNCERTAIN, samples=500, seed=3, target="so2_removal=50", **POINT)
    out = tmp_path / "samples.csv"
    summary = read(run(options(POINT) + ["--uncertain", "bsorb=normal:0.5:0.05", "--uncertain",
                                         "ratek=lognormal:4.2:1.26", "--samples", "500", "--seed", "3",
                                         "--target", "so2_removal=50", "--samples-out", str(out)]))
    assert list(summary["name"]) == list(mc.summary.index)
    for _, row in summary.iterrows():
        got = mc.summary.loc[row["name"]]
        assert got["unit"] == row["unit"]
        for column in ("ok", "not_ok", "unusual", "mean", "sd", "p5", "p50", "p95", "target", "probability"):
            assert same_number(got[column], row[column]), (row["name"], column, got[column], row[column])
    assert mc.probability == float(summary.set_index("name").loc["so2_removal", "probability"])
    samples = read(out.read_text())
    assert len(samples) == len(mc.samples) == 500
    for column, name in zip(samples.columns, mc.samples.columns):
        if name in ("state", "curve"):
            assert list(mc.samples[name].fillna("")) == list(samples[column]), name
        elif name in kalvo.inputs():  # the inputs as the decimals the CSV writes
            want = np.array([float(x) if x else np.nan for x in samples[column]], dtype=np.float64)
            assert np.array_equal(mc.samples[name].to_numpy(), want, equal_nan=True), name
        else:
            want = np.array([np.float32(x) if x else np.nan for x in samples[column]], dtype=np.float32)
            assert np.array_equal(mc.samples[name].to_numpy(), want, equal_nan=True), name


def test_a_dask_cluster_of_two_workers_gives_the_local_numbers():
    distributed = pytest.importorskip("distributed")
    local = kalvo.monte_carlo(UNCERTAIN, samples=1000, seed=11, target="so2_removal=50", jobs=2, **POINT)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster:
        with distributed.Client(cluster, timeout=60) as client:
            spread = kalvo.monte_carlo(UNCERTAIN, samples=1000, seed=11, target="so2_removal=50", client=client,
                                       partitions=3, **POINT)
    assert spread.summary.equals(local.summary)
    assert spread.samples.equals(local.samples)
    assert spread.probability == local.probability


@pytest.mark.parametrize(
    "uncertain,reason",
    [
        ({"bsorb": "normal:0.5:0"}, "bsorb: 'normal:0.5:0': the standard deviation SD must be above 0"),
        ({"bsorb": ("normal", 0.5, -0.1)}, "the standard deviation SD must be above 0"),
        ({"bsorb": "uniform:0.6:0.4"}, "LOW must be below HIGH"),
        ({"bsorb": ("triangular", 0.4, 0.7, 0.6)}, "the MODE must lie from LOW to HIGH"),
        ({"bsorb": "beta:2:3"}, "no distribution is called 'beta'"),
        ({"bsorb": 0.5}, "takes 'normal:MEAN:SD' or ('normal', MEAN, SD)"),
        ({"meth": "uniform:1:3"}, "meth takes whole numbers only and cannot be uncertain"),
        ({}, "no input is uncertain"),
    ],
)
def test_bad_distributions_are_refused_with_one_line(uncertain, reason):
    with pytest.raises(kalvo.InputError) as e:
        kalvo.monte_carlo(uncertain, samples=10, **POINT)
    assert reason in str(e.value) and "\n" not in str(e.value)


def test_other_bad_requests_are_refused():
    for call, reason in [
        (lambda: kalvo.monte_carlo({"bsorb": "normal:0.5:0.05"}, samples=10, **TYPICAL), "bsorb is both given and uncertain"),
        (lambda: kalvo.monte_carlo({"bsorb": "normal:0.5:0.05"}, samples=0, **POINT), "samples takes a number"),
        (lambda: kalvo.monte_carlo({"bsorb": "normal:0.5:0.05"}, seed=-1, **POINT), "seed takes a whole number"),
        (lambda: kalvo.monte_carlo({"bsorb": "normal:0.5:0.05"}, target="so2_in=1", **POINT),
         "so2_in is computed only with a flue-gas flow"),
        (lambda: kalvo.monte_carlo({"bsorb": "normal:0.5:0.05"}, target="so2_out_ref<=200", **POINT),
         "so2_out_ref is computed only with the O2"),
        (lambda: kalvo.sensitivity(["bsorb"], y="so2_out_ref", **TYPICAL), "so2_out_ref is computed only with the O2"),
        (lambda: kalvo.sensitivity({"bsorb": (0.6, 0.4)}, **TYPICAL), "the bounds of bsorb must run from a lower"),
        (lambda: kalvo.sensitivity(["nsub"], **TYPICAL), "nsub takes whole numbers only"),
        (lambda: kalvo.sensitivity(y="tgin", **TYPICAL), "y takes the key of a quantity"),
    ]:
        with pytest.raises(kalvo.InputError, match=None) as e:
            call()
        assert reason in str(e.value), str(e.value)
