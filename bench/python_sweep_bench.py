#!/usr/bin/env python3
"""Non-hygroscopic studies of 1,000 to 1,000,000 points into a pandas DataFrame with kalvo.sweep,
against kalvo-sweep writing the same study as CSV to /dev/null; both on every core, best of 5 (of
3 at 1,000,000 points). Then the cost of one kalvo.point call. Fails when a DataFrame takes more
than 1.5 times the CSV.

    PYTHONPATH=build/python python3 bench/python_sweep_bench.py build/kalvo-sweep [POINTS...]
"""
import subprocess
import sys
import time

import numpy as np

import kalvo

INPUTS = dict(tgin=150, h2o=10, so2=1000, frecir=0.2, diam=50, bsorb=0.5)
# points -> (outgoing temperatures, stoichiometric ratios)
GRIDS = {1000: (100, 10), 10000: (100, 100), 100000: (1000, 100), 1000000: (1000, 1000)}


def best(run, times):
    seconds = []
    for _ in range(times):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return min(seconds)


def study(program, points):
    ntg, nsr = GRIDS[points]
    times = 3 if points >= 1000000 else 5
    args = [program] + [a for k, v in INPUTS.items() for a in ("--" + k, str(v))]
    args += ["--vary", "tgout=60:90:%d" % ntg, "--vary", "sr=1:2.5:%d" % nsr]
    vary = {"tgout": np.linspace(60, 90, ntg), "sr": np.linspace(1, 2.5, nsr)}
    with open("/dev/null", "w") as null:
        csv = best(lambda: subprocess.run(args, stdout=null, check=True), times)
    frame = best(lambda: kalvo.sweep(vary, **INPUTS), times)
    df = kalvo.sweep(vary, **INPUTS)
    assert len(df) == points and (df.state == "ok").all()
    print("%9d points: kalvo-sweep, CSV to /dev/null %.3f s; kalvo.sweep into a DataFrame %.3f s (%.2f times)"
          % (points, csv, frame, frame / csv))
    return frame <= 1.5 * csv


def point():
    calls = 2000
    seconds = best(lambda: [kalvo.point(tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50,
                                        bsorb=0.5) for _ in range(calls)], 5)
    print("kalvo.point: %.1f us a call" % (seconds / calls * 1e6))


def main(program, sizes):
    ok = all([study(program, n) for n in sizes])
    point()
    return 0 if ok else 1


if __name__ == "__main__":
    program = sys.argv[1] if len(sys.argv) > 1 else "build/kalvo-sweep"
    sizes = [int(n) for n in sys.argv[2:]] or sorted(GRIDS)
    sys.exit(main(program, sizes))
