"""Ctrl-C stops a sweep, a fit or a tornado soon, with every thread of the library joined."""
import os
import signal
import threading
import time

import numpy as np
import pandas as pd
import pytest

import kalvo
from conftest import FIXTURES, TYPICAL


def threads_of_this_process():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc to count threads")
def test_ctrl_c_stops_a_sweep_between_blocks():
    # 40,000 design targets on two threads, each point a search over the ratio at a TGOUT found for
    # its approach: about half a minute whole (2000 take about 1.8 s here), about half a second a
    # block of 512 points. The sweep once ran to its end before KeyboardInterrupt was raised.
    inputs = {k: v for k, v in TYPICAL.items() if k not in ("sr", "tgout")}
    vary = {"approach": np.linspace(8, 20, 40000)}
    before = threads_of_this_process()
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            kalvo.sweep(vary, target="so2_removal=60", solve="sr=0.5:6", jobs=2, **inputs)
        stopped = time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()
    # A bound far above a block's time and far below the whole sweep's.
    assert stopped < 10, stopped
    assert threads_of_this_process() == before  # the library's threads are joined
    # The package works on afterwards.
    assert kalvo.point(**TYPICAL).ok


def took(call):
    """The seconds `call` takes, here and now (under the machine's load of the moment)."""
    start = time.monotonic()
    call()
    return time.monotonic() - start


def interrupted_within(seconds, call):
    """Raises SIGINT half a second into `call` and checks that KeyboardInterrupt came within `seconds`."""
    before = threads_of_this_process()
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        stopped = time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()
    assert stopped < seconds, stopped
    assert threads_of_this_process() == before  # the library's threads are joined
    assert kalvo.point(**TYPICAL).ok


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc to count threads")
def test_ctrl_c_stops_a_fit_within_about_a_second():
    # 40,000 rows fitted on two threads: some 35 passes of about 0.3 s each here. KeyboardInterrupt
    # once came only after the whole fit (18 s on a larger machine's load).
    rng = np.random.default_rng(3)
    n = 40000
    df = pd.DataFrame({"tgout": rng.uniform(64, 76, n), "sr": rng.uniform(1.2, 2.2, n),
                       "removal": rng.uniform(40, 60, n)})
    fixed = {k: v for k, v in TYPICAL.items() if k not in ("tgout", "sr", "bsorb")}
    # The points under way finish: the bound is a second beside a few passes as long as one takes
    # now, so that a loaded machine's slower passes do not fail it, and still far below the fit.
    one_pass = took(lambda: kalvo.cases(df, bsorb=0.5, jobs=2, **fixed))
    interrupted_within(max(3, 1 + 3 * one_pass), lambda: kalvo.fit(df, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "removal"},
                                            jobs=2, **fixed))


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc to count threads")
def test_ctrl_c_stops_a_tornado_within_about_a_second():
    # Every input of a hygroscopic point with 10^6 subintervals, about half a second a point: some
    # 90 points on two threads, 20 s or so. KeyboardInterrupt once came only at its end.
    curve = kalvo.Curve.read(os.path.join(FIXTURES, "five.dat"))
    # A point under way finishes: the bound is a second beside a few points as long as one takes
    # now (a loaded machine once took 4 s against a fixed 3), and still far below the tornado.
    one_point = took(lambda: kalvo.point(curve=curve, nsub=1000000, **TYPICAL))
    interrupted_within(max(3, 1 + 3 * one_point),
                       lambda: kalvo.sensitivity(curve=curve, nsub=1000000, jobs=2, **TYPICAL))
