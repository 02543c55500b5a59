"""The filter stage, the vessel and a spray from Python: the same numbers and the same refusals as
kalvo-sweep, whose reason is the library's."""

import subprocess

import pytest

import kalvo
from conftest import TYPICAL, program

NO_DIAM = {k: v for k, v in TYPICAL.items() if k != "diam"}


def sweep_refusal(*args):
    """kalvo-sweep's one line on stderr for the options, less its program name, and its status."""
    run = subprocess.run([program("KALVO_SWEEP_EXE")] + list(args), capture_output=True, text=True)
    return run.returncode, run.stderr.strip().replace("kalvo-sweep: ", "", 1)


def options(inputs):
    return [a for k, v in inputs.items() for a in ("--" + k, str(v))]


@pytest.mark.parametrize(
    "given",
    [
        dict(TYPICAL, spray="rosin-rammler:80:2.5"),  # with diam
        dict(NO_DIAM, spray="weibull:80:2"),
        dict(NO_DIAM, spray="rosin-rammler:80"),
        dict(NO_DIAM, spray="log-normal:60:0"),
        dict(NO_DIAM, spray_d63=80),
        dict(NO_DIAM, spray="rosin-rammler:80:2.5", spray_n=3),  # a number the spray gives
        dict(NO_DIAM, spray="rosin-rammler:80:2.5", spray_sigma=0.5),  # a number of the other form
        dict(TYPICAL, volume=2000),  # without flow
    ],
)
def test_spray_and_vessel_refusals(given):
    with pytest.raises(kalvo.InputError) as e:
        kalvo.point(**given)
    status, line = sweep_refusal(*options(given))
    assert status == 2
    assert line == str(e.value)


def test_a_quantity_of_a_part_not_computed_is_refused_alike():
    given = {k: v for k, v in TYPICAL.items() if k != "bsorb"}
    with pytest.raises(kalvo.InputError) as e:
        kalvo.monte_carlo({"bsorb": "normal:0.5:0.05"}, samples=10, target=("residence_time", 10), **given)
    status, line = sweep_refusal(
        *options(given), "--uncertain", "bsorb=normal:0.5:0.05", "--target", "residence_time=10", "--samples", "10"
    )
    assert status == 2
    assert line == str(e.value) == "residence_time is computed only with the vessel's volume and the flue-gas flow (volume, flow)"


def test_the_parts_give_their_quantities():
    r = kalvo.point(flow=500000, volume=2000, filter_removal=0.6, spray="rosin-rammler:80:2.5", **NO_DIAM)
    # By hand: the system removal from the chamber's, the residence time from the actual gas flow.
    assert r.system_removal == pytest.approx(100 - (100 - r.so2_removal) * 0.4, rel=1e-6)
    assert r.residence_time == pytest.approx(2000 / (r.gas_out_flow_actual / 3600), rel=1e-6)
    assert r.sauter_diameter == pytest.approx(53.7204, rel=1e-5)
    assert r.inputs["spray_d63"] == 80 and r.inputs["spray_n"] == 2.5
    row = r.to_dict()
    assert row["system_removal"] == r.system_removal
    frame = kalvo.sweep({"spray_d63": [40, 80]}, spray_n=2.5, flow=500000, volume=2000, **NO_DIAM)
    assert list(frame.columns[-10:]) == [
        "volume", "residence_time", "drying_ratio", "wet_share",
        "spray_d63", "spray_n", "spray_d50", "spray_sigma", "sauter_diameter", "spray_d99",
    ]
    assert "wet_share" in frame.columns and "spray_d99" in frame.columns
    assert frame["spray_d99"].iloc[1] == pytest.approx(147.3629, rel=1e-5)
