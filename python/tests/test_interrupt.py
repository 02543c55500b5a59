"""Ctrl-C stops a sweep soon, with every thread of the library joined."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import kalvo
from conftest import TYPICAL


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
