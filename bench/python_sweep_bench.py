#!/usr/bin/env python3
"""A 100,000-point non-hygroscopic study into a pandas DataFrame with kalvo.sweep, against
kalvo-sweep writing the same study as CSV to /dev/null; both on every core, best of 5.

    PYTHONPATH=build/python python3 bench/python_sweep_bench.py build/kalvo-sweep
"""
import subprocess
import sys
import time

import numpy as np

import kalvo

INPUTS = dict(tgin=150, h2o=10, so2=1000, frecir=0.2, diam=50, bsorb=0.5)
VARY = {"tgout": np.linspace(60, 90, 1000), "sr": np.linspace(1, 2.5, 100)}


def best(run, times=5):
    seconds = []
    for _ in range(times):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return min(seconds)


def main(program):
    args = [program] + [a for k, v in INPUTS.items() for a in ("--" + k, str(v))]
    args += ["--vary", "tgout=60:90:1000", "--vary", "sr=1:2.5:100"]
    with open("/dev/null", "w") as null:
        csv = best(lambda: subprocess.run(args, stdout=null, check=True))
    frame = best(lambda: kalvo.sweep(VARY, **INPUTS))
    df = kalvo.sweep(VARY, **INPUTS)
    assert len(df) == 100000 and (df.state == "ok").all()
    print("kalvo-sweep, CSV to /dev/null:   %.3f s" % csv)
    print("kalvo.sweep into a DataFrame:    %.3f s  (%.2f times)" % (frame, frame / csv))
    return 0 if frame <= 1.5 * csv else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/kalvo-sweep"))
