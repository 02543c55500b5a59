"""kalvo.cases and kalvo.fit give what kalvo-sweep --cases and --fit give for the same file."""
import io
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import kalvo
from conftest import program

PLANT = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "plant.csv")
FIXED = dict(h2o=10, diam=50, o2_ref=6)


def cli(args, cwd=None):
    run = subprocess.run([program("KALVO_SWEEP_EXE")] + args, capture_output=True, text=True, cwd=cwd, timeout=300)
    return run, pd.read_csv(io.StringIO(run.stdout), dtype=str, keep_default_na=False) if run.stdout else None


def options(fixed):
    args = []
    for k, v in fixed.items():
        args += ["--" + k, str(v)]
    return args


def same_as_csv(df, csv, carried):
    """The carried columns as the file holds them, every other column as the CSV's numbers."""
    assert [c if c in carried else c.split(" [")[0] for c in csv.columns] == list(df.columns)
    assert len(df) == len(csv)
    for column, name in zip(csv.columns, df.columns):
        if name in carried:
            assert list(df[name].astype(str).where(df[name].notna(), "")) == list(csv[column]), name
        elif name in ("state", "curve"):
            assert list(df[name].fillna("")) == list(csv[column]), name
        else:
            assert df.attrs["units"][name] == column[column.index("[") + 1 : -1], name
            want = np.array([np.float32(x) if x != "" else np.nan for x in csv[column]], dtype=np.float32)
            assert np.array_equal(df[name].to_numpy(dtype=np.float32), want, equal_nan=True), name


def test_fit_equals_the_cli_on_the_same_file():
    run, csv = cli(["--cases", PLANT, "--fit", "bsorb=0.05:1", "--measured", "so2_removal=removal_measured"]
                   + options(FIXED))
    assert run.returncode == 0, run.stderr
    plant = pd.read_csv(PLANT, dtype={"timestamp": str, "remark": str})
    f = kalvo.fit(plant, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "removal_measured [%]"}, **FIXED)
    # The summary is the one kalvo-sweep writes on stderr.
    assert ["kalvo-sweep: " + line for line in f.summary] == run.stderr.splitlines()
    # The file was made up at b = 0.62.
    low, high = f.ci["bsorb"]
    assert low <= 0.62 <= high
    assert not f.fit_at_bound and f.converged
    assert (f.rows_used, f.not_ok, f.not_measured, f.rows_left_out) == (23, 0, 1, 1)
    assert f.largest_row == 21  # the label of the row of the largest residual, "row 22" in the summary
    carried = ["timestamp", "removal_measured [%]", "remark"]
    same_as_csv(f.frame, csv, carried)


HISTORIAN = os.path.join(os.path.dirname(PLANT), "plant_historian.csv")
TAGS = {"tgin": "FGD_TI101.PV", "tgout": "FGD_TI102.PV", "so2": "FGD_AI201.PV", "sr": "FGD_FF301.SR",
        "frecir": "FGD_FF302.RECIRC", "o2": "FGD_AI202.PV"}


def test_a_historian_export_fits_as_the_cli_fits_it_to_the_plain_files_b(tmp_path):
    """Tags, °C, SO2 as mg/Nm³ dry, ';' and decimal commas, rows during an analyser calibration."""
    args = ["--cases", HISTORIAN, "--fit", "bsorb=0.05:1", "--measured", "so2_removal=FGD_AI203.REMOVAL",
            "--where", "Analyser=OK", "--time", "Time"]
    for k, v in TAGS.items():
        args += ["--map", k + "=" + v]
    run, _ = cli(args + options(FIXED))
    assert run.returncode == 0, run.stderr
    log = pd.read_csv(HISTORIAN, sep=";", decimal=",", dtype={"Time": str, "Analyser": str, "Remark": str})
    f = kalvo.fit(log, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "FGD_AI203.REMOVAL [%]"}, map=TAGS,
                  where="Analyser=OK", time="Time", **FIXED)
    lines = run.stderr.splitlines()
    assert ["kalvo-sweep: " + line for line in f.summary] == lines[1:]
    # The note on the column converted, the file named as each face names it.
    assert [note.split(": ", 1)[1] for note in f.notes] == [lines[0].split(".csv: ", 1)[1]]
    plain = kalvo.fit(pd.read_csv(PLANT), fit={"bsorb": (0.05, 1)},
                      measured={"so2_removal": "removal_measured [%]"}, **FIXED)
    assert f.summary[1] == plain.summary[1]  # bsorb = 0.618912 and its interval, as from the plain file
    assert (f.rows_used, f.left_out, f.bias) == (23, {"failing Analyser = OK": 3}, False)
    assert list(f.frame["left_out"][9:12]) == ["failing Analyser = OK"] * 3
    low, high = f.mean_residual_ci
    assert low <= f.mean_residual <= high and low < 0 < high


def test_cases_equal_the_cli_and_keep_a_bad_row_in_place(tmp_path):
    text = "id,tgin [C],tgout,so2,sr\nA,150,70,1000,1.5\nB,150,x,1000,1.5\nC,145,68.5,900,1.75\n"
    (tmp_path / "p.csv").write_text(text)
    fixed = dict(h2o=10, frecir=0.2, diam=50, bsorb=0.5)
    run, csv = cli(["--cases", "p.csv"] + options(fixed), cwd=tmp_path)
    assert run.returncode == 1
    assert run.stderr.splitlines()[0] == "kalvo-sweep: p.csv:3: column 'tgout': 'x' is not a number"
    df = kalvo.cases(pd.read_csv(io.StringIO(text)), **fixed)
    same_as_csv(df, csv, ["id"])
    assert list(df["state"]) == ["ok", "bad_input", "ok"]
    assert df.attrs["refused"] == [(1, "tgout", "'x' is not a number")]
    # A dict of columns serves as well, and a point of it is the point of kalvo.point.
    d = kalvo.cases({"tgout": [70.0], "sr": [1.5]}, tgin=150, so2=1000, **fixed)
    assert d["so2_removal"][0] == np.float32(kalvo.point(tgin=150, tgout=70, so2=1000, sr=1.5, **fixed).so2_removal)


def test_what_cases_and_fit_refuse():
    df = pd.DataFrame({"tgin": [150.0], "tgout": [70.0], "removal": [50.0]})
    fixed = dict(h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50)
    with pytest.raises(kalvo.InputError, match="tgin is both a column and given"):
        kalvo.cases(df, tgin=150, bsorb=0.5, **fixed)
    with pytest.raises(kalvo.InputError, match="cannot be converted to C, the unit of tgin, which takes C, °C"):
        kalvo.cases(pd.DataFrame({"tgin [kPa]": [423.0]}), bsorb=0.5, **fixed)
    with pytest.raises(kalvo.InputError, match="missing input bsorb"):
        kalvo.cases(df, **fixed)
    with pytest.raises(kalvo.InputError, match="both given"):
        kalvo.fit(df, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "removal"}, bsorb=0.5, **fixed)
    with pytest.raises(kalvo.InputError, match="at least 2 rows"):
        kalvo.fit(df, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "removal"}, **fixed)
    with pytest.raises(kalvo.InputError, match="no column"):
        kalvo.fit(df, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "no_such"}, **fixed)


def test_columns_named_as_inputs_but_for_case_are_read_and_lookalikes_are_warned_of():
    # Once TGIN and Ratek were carried silently, the row computed at the keyword's value: as
    # kalvo-sweep reads them (the library's mapping of a name to an input), they are the inputs.
    fixed = dict(h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5)
    df = pd.DataFrame({"TGIN": [150.0], "tgout": [70.0], "Ratek": [0.5]})
    with pytest.raises(kalvo.InputError, match="tgin is both a column and given"):
        kalvo.cases(df, tgin=150, **fixed)
    out = kalvo.cases(df, **fixed)
    assert out["ratek"][0] == np.float32(0.5)
    assert out["so2_removal"][0] == np.float32(kalvo.point(tgin=150, tgout=70, ratek=0.5, **fixed).so2_removal)
    with pytest.warns(UserWarning, match=r"^carried as they are, though named like an input: 'T_GIN' \(tgin\)$"):
        kalvo.cases(pd.DataFrame({"tgin": [150.0], "tgout": [70.0], "T_GIN": [1], "note": ["x"]}), **fixed)


@pytest.mark.parametrize(
    "column, held",
    [
        ([True, False], "booleans"),
        (pd.array([True, None], dtype="boolean"), "booleans"),
        ([70 + 1j, 70], "complex numbers"),
        (pd.to_datetime(["2026-03-02", "2026-03-03"]), "dates and times"),
        (pd.to_timedelta([70, 71], unit="s"), "time spans"),
        (pd.Series([True, 70.0], dtype=object), "booleans"),
        (pd.Series([pd.Timestamp("2026-03-02"), 70.0], dtype=object), "dates and times"),
    ],
)
def test_a_column_of_booleans_complex_numbers_or_dates_is_refused_by_name(column, held):
    # Once pandas turned them silently into 0 and 1, complex values or nanoseconds since 1970.
    fixed = dict(tgin=150, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5)
    df = pd.DataFrame({"tgout": column, "removal": [50.0, 51.0]})
    with pytest.raises(kalvo.InputError, match="^the column 'tgout' holds %s, not numbers$" % held):
        kalvo.cases(df, **fixed)
    measured = pd.DataFrame({"tgout": [70.0, 65.0], "removal": column})
    del fixed["bsorb"]
    with pytest.raises(kalvo.InputError, match="^the column 'removal' holds %s, not numbers$" % held):
        kalvo.fit(measured, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "removal"}, **fixed)


def test_a_fit_not_made_is_refused_and_an_interval_keeps_to_the_range():
    # The library's refusals, as kalvo-sweep's (once: fit_at_bound for an input without effect,
    # "the residuals do not change with it" for measured values of 3e38).
    fixed = dict(tgin=150, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50)
    four = pd.DataFrame({"tgout": [70.0, 60.0, 65.0, 75.0], "m": [50.0, 53.0, 51.0, 47.0]})
    with pytest.raises(kalvo.InputError, match="^the residuals do not change with rhopr from 2000 to 3000") as e:
        kalvo.fit(four, fit={"rhopr": (2000, 3000)}, measured={"so2_removal": "m"}, bsorb=0.5, **fixed)
    assert e.value.input == "rhopr"
    huge = four.assign(m=[50.0, 3e38, 51.0, 47.0])
    with pytest.raises(kalvo.InputError, match=r"^the measured value of row 2: 3e\+38 % is no so2_removal"):
        kalvo.fit(huge, fit={"ratek": (0.4, 40)}, measured={"so2_removal": "m"}, bsorb=0.5, **fixed)
    f = kalvo.fit(four, fit={"ratek": (0.4, 40)}, measured={"so2_removal": "m"}, bsorb=0.5, **fixed)
    low, high = f.ci["ratek"]
    assert 0 < low < f.values["ratek"] < high
    assert f.scales["ratek"] == "ln(ratek)"
    assert f.undetermined["ratek"]
    assert f.summary[2].startswith("the rows do not determine ratek: its interval")
