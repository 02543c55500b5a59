#!/usr/bin/env python3
"""The design chart of a spray dryer absorber, from Python: the stoichiometric ratio that gives
70 % SO2 removal against the approach to adiabatic saturation, one curve per recirculated
fraction, for the gas and slurry of the README's example dialog.

    PYTHONPATH=build/python python3 examples/design_chart.py ratio_for_70_percent.png

Points where 70 % cannot be met within the ratios searched (0.5 to 6) are left out; the script
says how many and which limit stands in the way.
"""
import sys

import matplotlib

matplotlib.use("Agg")  # draws into a file, without a display
import matplotlib.pyplot as plt
import numpy as np

import kalvo


def main(path):
    study = kalvo.sweep(
        {"approach": np.linspace(8, 20, 25), "frecir": [0.0, 0.2, 0.5]},
        target="so2_removal=70",
        solve="sr=0.5:6",
        tgin=150, h2o=10, so2=1000, diam=50, bsorb=0.5,
    )
    units = study.attrs["units"]
    fig, ax = plt.subplots(figsize=(8, 5))
    for frecir, points in study.groupby("frecir"):
        ok = points[points.state == "ok"]
        ax.plot(ok.approach, ok.sr, marker="o", markersize=3, label="frecir = %g" % frecir)
        left = points[points.state != "ok"]
        for state, count in left.state.value_counts().items():
            print("frecir = %g: %d points left out (%s)" % (frecir, count, state))
    ax.set_xlabel("approach to saturation TGOUT - TWB [%s]" % units["approach"])
    ax.set_ylabel("stoichiometric ratio for 70 %% removal, Ca total / inlet S [%s]" % units["sr"])
    ax.set_title("Lime needed for 70 % SO2 removal\n"
                 "tgin = 150 C, h2o = 10 vol-%, so2 = 1000 vol-ppm, diam = 50 micro m, bsorb = 0.5",
                 fontsize=10)
    ax.grid(True, alpha=0.3)
    ax.legend(title="recirculated fraction")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print("drawn:", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ratio_for_70_percent.png")
