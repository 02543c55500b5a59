#!/usr/bin/env python3
"""The design chart of a spray dryer absorber, from Python: the stoichiometric ratio that gives
70 % SO2 removal against the approach to adiabatic saturation, one curve per recirculated
fraction, for the gas and slurry of the README's example dialog.

    PYTHONPATH=build/python python3 examples/design_chart.py ratio_for_70_percent.png

Every point that meets 70 % is drawn; one that meets it but is flagged (a ratio outside the range
usual in spray dryer absorbers) is drawn with a hollow marker. Points where 70 % cannot be met
within the ratios searched (0.5 to 6) are left out; the script says how many of each curve and
which limit stands in the way.
"""
import sys

import matplotlib

matplotlib.use("Agg")  # draws into a file, without a display
import matplotlib.pyplot as plt
import numpy as np

import kalvo

#: What keeps 70 % out of reach, as the state of a point names it.
LIMITS = {"limited_by_diffusion": "limited by diffusion", "limited_by_dissolution": "limited by dissolution"}


def design_study():
    """The ratio for 70 % removal at 25 approaches from 8 to 20 C, for three recirculated fractions."""
    return kalvo.sweep(
        {"approach": np.linspace(8, 20, 25), "frecir": [0.0, 0.2, 0.5]},
        target="so2_removal=70",
        solve="sr=0.5:6",
        tgin=150, h2o=10, so2=1000, diam=50, bsorb=0.5,
    )


def met(points):
    """The rows whose ratio meets the target: a ratio was found (not target_unreachable) and it
    and its removal are numbers, whatever else the state flags."""
    states = points.state.astype(str).str.split(";")
    return (~states.apply(lambda conditions: "target_unreachable" in conditions)
            & np.isfinite(points.sr) & np.isfinite(points.so2_removal))


def why_not(state):
    """Why a point cannot meet the target, in words: the limit its state names, else the state."""
    limits = [LIMITS[c] for c in state.split(";") if c in LIMITS]
    return ", ".join(limits) if limits else state


def main(path):
    study = design_study()
    units = study.attrs["units"]
    fig, ax = plt.subplots(figsize=(8, 5))
    hollow = False
    for frecir, points in study.groupby("frecir"):
        drawn = points[met(points)]
        line, = ax.plot(drawn.approach, drawn.sr, marker="o", markersize=3, label="frecir = %g" % frecir)
        flagged = drawn[drawn.state.astype(str) != "ok"]
        if len(flagged):
            hollow = True
            ax.plot(flagged.approach, flagged.sr, linestyle="none", marker="o", markersize=6,
                    color=line.get_color(), markerfacecolor="white")
        said = "frecir = %g: %d of %d points drawn" % (frecir, len(drawn), len(points))
        if len(flagged):
            said += ", %d of them hollow (%s)" % (len(flagged), "; ".join(
                "%d %s" % (n, state) for state, n in flagged.state.astype(str).value_counts().items()))
        left = points[~met(points)]
        if len(left):
            said += "; %d left out, 70 %% out of reach (%s)" % (len(left), ", ".join(
                "%d %s" % (n, why) for why, n in left.state.astype(str).map(why_not).value_counts().items()))
        print(said)
    if hollow:
        ax.plot([], [], linestyle="none", marker="o", markersize=6, markerfacecolor="white",
                markeredgecolor="black", label="meets 70 %, flagged (see the state)")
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
    return fig


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ratio_for_70_percent.png")
