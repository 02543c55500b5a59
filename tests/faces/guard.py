#!/usr/bin/env python3
"""What every face gives for a fixed set of requests, held byte for byte.

kalvo-sweep (its CSV, the summaries on stderr, its charts as SVG, its refusals with their exit
status), kalvo-web (the JSON, CSV and SVG answers and the refusals, status and body) and the Python
package (its results and errors) are run on the requests below, in a scratch folder that holds
copies of the fixtures, and each answer is compared with the file of the same name under
expected/. A restructuring of the code behind the faces must leave every answer as it is.

    guard.py --sweep BUILD/kalvo-sweep --web BUILD/kalvo-web --python-path BUILD/python \
             --fixtures tests/fixtures --examples examples [--update]

--update writes the answers as they are now into expected/ (after a deliberate change, such as
charts drawn in another style), instead of comparing. A face whose program is not given is skipped.
"""

import argparse
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected")

X = ["--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2", "--diam", "50"]
POINT = X + ["--tgout", "70", "--sr", "1.5", "--bsorb", "0.5"]

# Files the requests read, made in the scratch folder.
FILES = {
    "tags.csv": "tag,tgout,sr,note\n007,70,1.5,a\n1e3,65,x,b\nnan,60,1.4,\"c, d\"\ninf,75,1.6\n-0,80,1.5,e\n"
    "1.50,,1.5,f\n",
    "removal.study": "# the README's study\ntgin = 150\nh2o = 10\nso2 = 1000\nfrecir = 0.2\ndiam = 50\n"
    "bsorb = 0.5\nvary = approach=8:20:4\nvary = sr=1,2\n",
    "twice.study": "tgin = 150\ntgin = 140\n",
    "given.csv": "tgin,tgout\n150,70\n",
    "measured.csv": "tgout,sr,m\n70,1.5,50\n60,1.5,53\n65,1.6,51\n",
    "one.csv": "tgout,m\n70,50\n",
    "diam.csv": "diam,tgout\n50,70\n",
}
# The README's point with a spray in place of the one droplet, a filter stage and the vessel.
PARTS = ["--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2", "--bsorb", "0.5", "--flow", "5e5",
         "--volume", "2000", "--filter-removal", "0.6"]
SPRAY = ["--spray", "rosin-rammler:80:2.5"]

# kalvo-sweep: name, arguments, files it writes (compared too).
SWEEP = [
    ("grid", X + ["--bsorb", "0.5", "--vary", "approach=8:20:4", "--vary", "sr=1,2"], []),
    ("grid_chart", X + ["--bsorb", "0.5", "--vary", "approach=8:20:4", "--vary", "sr=1,2", "--plot", "grid.svg"],
     ["grid.svg"]),
    ("plant_emission", X + ["--tgout", "70", "--bsorb", "0.5", "--flow", "5e5", "--o2", "8", "--o2-ref", "6",
                            "--vary", "sr=1.5,2"], []),
    ("hygroscopic", POINT + ["--curve", "five.dat", "--tsfin", "65", "--nsub", "40", "--vary", "meth=1,2,3"], []),
    ("target", X + ["--tgout", "70", "--bsorb", "0.5", "--target", "so2_removal=60", "--solve", "sr=0.5:6",
                    "--vary", "diam=40,50,60", "--plot", "target.svg"], ["target.svg"]),
    ("target_point", X + ["--tgout", "70", "--bsorb", "0.5", "--target", "so2_removal=60", "--solve", "sr=0.5:6",
                          "--tolerance", "0.001"], []),
    ("y_chart", X + ["--bsorb", "0.5", "--tgout", "70", "--vary", "sr=1:2:3", "--y", "drying_time", "--plot",
                     "y.svg"], ["y.svg"]),
    ("study_file", ["--inputs", "removal.study", "--bsorb", "0.8"], []),
    ("cases_fit", ["--cases", "plant.csv", "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit", "bsorb=0.05:1",
                   "--measured", "so2_removal=removal_measured", "--plot", "parity.svg"], ["parity.svg"]),
    ("cases_fit_two", ["--cases", "plant.csv", "--h2o", "10", "--diam", "50", "--fit", "bsorb=0.3:0.9", "--fit",
                       "ratek=2:8", "--measured", "so2_removal=removal_measured"], []),
    ("cases_measured", ["--cases", "plant.csv", "--h2o", "10", "--diam", "50", "--bsorb", "0.6", "--measured",
                        "so2_removal=removal_measured [%]"], []),
    ("cases_tags", ["--cases", "tags.csv", "--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2",
                    "--diam", "50", "--bsorb", "0.5"], []),
    ("cases_target", ["--cases", "tags.csv", "--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2",
                      "--diam", "50", "--bsorb", "0.5", "--target", "so2_removal=40", "--solve", "frecir=0:0.9"],
     []),
    ("tornado", POINT + ["--sensitivity", "all", "--plot", "tornado.svg"], ["tornado.svg"]),
    ("tornado_some", POINT + ["--sensitivity", "bsorb=0.4:0.6", "--sensitivity", "tgout", "--y", "drying_time"], []),
    ("samples", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05", "--uncertain",
                     "ratek=lognormal:4.2:1.26", "--samples", "300", "--seed", "3", "--target", "so2_removal=50",
                     "--samples-out", "samples.csv", "--plot", "histogram.svg"], ["samples.csv", "histogram.svg"]),
    ("samples_flow", X + ["--tgout", "70", "--sr", "1.5", "--flow", "5e5", "--uncertain", "bsorb=uniform:0.4:0.6",
                          "--samples", "50", "--y", "so2_out"], []),
    ("parts", PARTS + SPRAY + ["--tgout", "70", "--vary", "sr=1.5,2"], []),
    ("parts_target", PARTS + ["--approach", "12", "--sr", "1.5", "--spray_n", "2.5", "--target", "drying_ratio=0.8",
                              "--solve", "spray_d63=20:200"], []),
    ("help", ["--help"], []),
    ("version", ["--version"], []),
]

# Refusals: name, arguments (stderr and status compared, stdout too).
REFUSALS = [
    ("unknown_option", ["--colour", "red"]),
    ("unexpected_argument", ["150"]),
    ("needs_value", ["--tgin"]),
    ("twice", ["--tgin", "150", "--tgin", "140"]),
    ("not_a_number", POINT[:-2] + ["--bsorb", "abc"]),
    ("not_physical", POINT[:-2] + ["--bsorb", "2"]),
    ("fixed_and_varied", POINT + ["--vary", "sr=1,2"]),
    ("varied_twice", X + ["--tgout", "70", "--bsorb", "0.5", "--vary", "sr=1,2", "--vary", "sr=3,4"]),
    ("three_axes", X[:-2] + ["--tgout", "70", "--bsorb", "0.5", "--vary", "sr=1,2", "--vary", "diam=40,50",
                             "--vary", "ratek=4,5"]),
    ("vary_syntax", POINT + ["--vary", "frecir"]),
    ("vary_unknown", POINT + ["--vary", "colour=1,2"]),
    ("vary_count", X + ["--tgout", "70", "--bsorb", "0.5", "--vary", "sr=1:2:1"]),
    ("vary_not_physical", X + ["--tgout", "70", "--bsorb", "0.5", "--vary", "sr=1,-1"]),
    ("hygroscopic_varied", POINT + ["--vary", "tsfin=60,65"]),
    ("hygroscopic_fixed", POINT + ["--nsub", "50"]),
    ("sensitivity_and_uncertain", POINT + ["--sensitivity", "all", "--uncertain", "diam=normal:50:5"]),
    ("vary_and_sensitivity", POINT + ["--sensitivity", "all", "--vary", "ratek=4,5"]),
    ("vary_and_uncertain", X[:-2] + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05",
                                     "--vary", "diam=40,50"]),
    ("cases_and_sensitivity", POINT + ["--sensitivity", "all", "--cases", "plant.csv"]),
    ("cases_and_uncertain", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05",
                                 "--cases", "plant.csv"]),
    ("solve_and_sensitivity", POINT + ["--sensitivity", "all", "--solve", "tgin=100:200"]),
    ("solve_and_uncertain", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05",
                                 "--target", "so2_removal=50", "--solve", "diam=10:100"]),
    ("target_and_sensitivity", POINT + ["--sensitivity", "all", "--target", "so2_removal=50"]),
    ("sensitivity_all_alone", POINT + ["--sensitivity", "all", "--sensitivity", "bsorb"]),
    ("seed_without_uncertain", POINT + ["--seed", "4"]),
    ("samples_without_uncertain", POINT + ["--samples", "4"]),
    ("samples_out_without_uncertain", POINT + ["--samples-out", "s.csv"]),
    ("fixed_and_uncertain", POINT + ["--uncertain", "bsorb=normal:0.5:0.05"]),
    ("tolerance_with_uncertain", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05",
                                      "--tolerance", "0.1"]),
    ("y_input_tornado", POINT + ["--sensitivity", "all", "--y", "sr"]),
    ("y_input_samples", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05", "--y",
                             "sr"]),
    ("solve_without_target", X + ["--tgout", "70", "--bsorb", "0.5", "--solve", "sr=0.5:6"]),
    ("tolerance_alone", POINT + ["--tolerance", "0.1"]),
    ("target_without_solve", POINT + ["--target", "so2_removal=50"]),
    ("fixed_and_solved", POINT + ["--target", "so2_removal=50", "--solve", "sr=0.5:6"]),
    ("bracket_reversed", X + ["--tgout", "70", "--bsorb", "0.5", "--target", "so2_removal=50", "--solve",
                              "sr=6:0.5"]),
    ("target_unknown", X + ["--tgout", "70", "--bsorb", "0.5", "--target", "removal=50", "--solve", "sr=0.5:6"]),
    ("varied_and_solved", X + ["--tgout", "70", "--bsorb", "0.5", "--vary", "sr=1,2", "--target",
                               "so2_removal=50", "--solve", "sr=0.5:6"]),
    ("cases_and_vary", ["--cases", "plant.csv", "--vary", "sr=1,2"]),
    ("fit_without_cases", POINT[:-2] + ["--fit", "bsorb=0.1:1", "--measured", "so2_removal=m"]),
    ("measured_without_cases", POINT + ["--measured", "so2_removal=m"]),
    ("fit_without_measured", ["--cases", "measured.csv", "--fit", "bsorb=0.1:1"]),
    ("three_fits", ["--cases", "measured.csv", "--measured", "so2_removal=m", "--fit", "bsorb=0.1:1", "--fit",
                    "ratek=1:5", "--fit", "diff=1e-5:2e-5"]),
    ("fitted_twice", ["--cases", "measured.csv", "--measured", "so2_removal=m", "--fit", "bsorb=0.1:1", "--fit",
                      "bsorb=0.2:1"]),
    ("fit_and_target", ["--cases", "measured.csv", "--measured", "so2_removal=m", "--fit", "bsorb=0.1:1",
                        "--target", "so2_removal=50", "--solve", "frecir=0:0.9"]),
    ("fixed_and_fitted", ["--cases", "measured.csv", "--measured", "so2_removal=m", "--fit", "bsorb=0.1:1",
                          "--bsorb", "0.5"]),
    ("y_with_cases", ["--cases", "measured.csv", "--y", "drying_time"]),
    ("plot_cases_unmeasured", ["--cases", "measured.csv", "--plot", "p.svg"]),
    ("plot_nothing", POINT + ["--plot", "p.svg"]),
    ("plot_extension", X + ["--tgout", "70", "--bsorb", "0.5", "--vary", "sr=1,2", "--plot", "p.txt"]),
    ("column_and_given", ["--cases", "given.csv", "--h2o", "10", "--so2", "1000", "--sr", "1.5", "--frecir", "0.2",
                          "--diam", "50", "--bsorb", "0.5", "--tgin", "140"]),
    ("column_and_fitted", ["--cases", "measured.csv", "--measured", "so2_removal=m", "--fit", "sr=1:2"] + X),
    ("measured_missing", ["--cases", "measured.csv", "--measured", "so2_removal=removal"] + X),
    ("measured_is_input", ["--cases", "measured.csv", "--measured", "so2_removal=sr"] + X),
    ("required_missing", X + ["--tgout", "70", "--vary", "sr=1,2"]),
    ("tgout_with_approach", POINT + ["--approach", "10"]),
    ("curve_missing", POINT + ["--curve", "no_such.dat"]),
    ("cases_missing", ["--cases", "no_such.csv"] + X),
    ("study_file_twice", ["--inputs", "twice.study"]),
    ("study_file_missing", ["--inputs", "no_such.study"]),
    ("quantity_without_flow", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05",
                                   "--target", "so2_in=1"]),
    ("bad_distribution", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0"]),
    ("sensitivity_unknown", POINT + ["--sensitivity", "colour"]),
    ("spray_with_diam", POINT + SPRAY),
    ("spray_form", PARTS + ["--tgout", "70", "--sr", "1.5", "--spray", "weibull:80:2"]),
    ("spray_numbers", PARTS + ["--tgout", "70", "--sr", "1.5", "--spray", "rosin-rammler:80"]),
    ("spray_not_physical", PARTS + ["--tgout", "70", "--sr", "1.5", "--spray", "log-normal:60:0"]),
    ("spray_and_its_input", PARTS + SPRAY + ["--tgout", "70", "--sr", "1.5", "--spray_n", "3"]),
    ("spray_and_varied_diam", PARTS + SPRAY + ["--tgout", "70", "--sr", "1.5", "--vary", "diam=40,50"]),
    ("spray_and_diam_column", PARTS + SPRAY + ["--sr", "1.5", "--cases", "diam.csv"]),
    ("spray_number_alone", PARTS + ["--tgout", "70", "--sr", "1.5", "--spray_d63", "80"]),
    ("volume_without_flow", POINT + ["--volume", "2000"]),
    ("filter_not_physical", POINT + ["--filter-removal", "1"]),
    ("quantity_without_volume", X + ["--tgout", "70", "--sr", "1.5", "--uncertain", "bsorb=normal:0.5:0.05",
                                     "--target", "residence_time=10"]),
    ("fit_too_few_rows", ["--cases", "one.csv", "--measured", "so2_removal=m", "--fit", "bsorb=0.1:1", "--sr",
                          "1.5"] + X),
]

README_POINT = {"tgin": 150, "tgout": 70, "h2o": 10, "so2": 1000, "sr": 1.5, "frecir": 0.2, "diam": 50,
                "bsorb": 0.5}


def without(*keys):
    return {k: v for k, v in README_POINT.items() if k not in keys}


def with_(**more):
    d = dict(README_POINT)
    d.update(more)
    return d


FIVE = "5 1.0\n0.05 0.2\n0.1 0.4\n0.2 0.6\n0.5 0.8\n1.0 0.9\n"
TAGS = FILES["tags.csv"]
ROWS = {"name": "rows", "columns": ["tag", "tgout", "sr", "m"],
        "rows": [["007", 70, 1.5, 50], ["1e3", "65", 1.6, "51"], [7, 60, None, 53], ["x", 75, 1.5, None]]}

# kalvo-web: name, method and path, body (an object sent as JSON, or a text sent as it is).
WEB = [
    ("inputs", "GET", "/api/inputs", None),
    ("quantities", "GET", "/api/quantities", None),
    ("point", "POST", "/api/point", {"inputs": README_POINT}),
    ("point_text_numbers", "POST", "/api/point", {"inputs": with_(sr="1.5D0", diam="5e1")}),
    ("point_curve", "POST", "/api/point", {"inputs": with_(tsfin=65, nsub=40),
                                            "curve": {"name": "five.dat", "text": FIVE}}),
    ("point_curve_points", "POST", "/api/point", {"inputs": with_(nsub=40), "curve": {
        "moisture": [0.05, 0.1, 0.2, 0.5, 1.0], "humidity": [0.2, 0.4, 0.6, 0.8, 0.9], "base": 1}}),
    ("point_unusual", "POST", "/api/point", {"inputs": with_(diam=500)}),
    ("point_below_dew", "POST", "/api/point", {"inputs": with_(tgout=40)}),
    ("point_plant", "POST", "/api/point", {"inputs": with_(flow=5e5, o2=8, o2_ref=6)}),
    ("point_parts", "POST", "/api/point", {"inputs": dict(without("diam"), flow=5e5, volume=2000,
                                                          filter_removal=0.6, spray="rosin-rammler:80:2.5")}),
    ("sweep_parts_csv", "POST", "/api/sweep?format=csv", {"inputs": dict(without("tgout", "diam"), flow=5e5,
                                                                         volume=2000, filter_removal=0.6,
                                                                         spray="rosin-rammler:80:2.5"),
                                                          "vary": [{"input": "approach", "values": "8:20:4"}]}),
    ("sweep_json", "POST", "/api/sweep", {"inputs": without("tgout", "sr"),
                                          "vary": [{"input": "approach", "values": "8:20:4"},
                                                   {"input": "sr", "values": [1, 2]}]}),
    ("sweep_csv", "POST", "/api/sweep?format=csv", {"inputs": without("tgout"),
                                                    "vary": [{"input": "approach", "values": "8:20:4"}]}),
    ("sweep_svg", "POST", "/api/sweep?format=svg", {"inputs": without("tgout", "sr"),
                                                    "vary": [{"input": "approach", "values": "8:20:4"},
                                                             {"input": "sr", "values": [1, 2]}],
                                                    "y": "drying_time"}),
    ("solve_point", "POST", "/api/solve", {"inputs": without("sr"),
                                           "target": {"quantity": "so2_removal", "value": 60},
                                           "solve": {"input": "sr", "low": 0.5, "high": 6}}),
    ("solve_grid", "POST", "/api/solve", {"inputs": without("sr", "diam"),
                                          "target": {"quantity": "so2_removal", "value": 60},
                                          "solve": {"input": "sr", "low": 0.5, "high": 6}, "tolerance": 0.1,
                                          "vary": [{"input": "diam", "values": [40, 60]}]}),
    ("solve_svg", "POST", "/api/solve?format=svg", {"inputs": without("sr", "diam"),
                                                    "target": {"quantity": "so2_removal", "value": 60},
                                                    "solve": {"input": "sr", "low": 0.5, "high": 6},
                                                    "vary": [{"input": "diam", "values": [40, 50, 60]}]}),
    ("cases_text", "POST", "/api/cases", {"inputs": {"tgin": 150, "h2o": 10, "so2": 1000, "frecir": 0.2,
                                                     "diam": 50, "bsorb": 0.5},
                                          "cases": {"name": "tags.csv", "text": TAGS}}),
    ("cases_text_csv", "POST", "/api/cases?format=csv", {"inputs": {"tgin": 150, "h2o": 10, "so2": 1000,
                                                                    "frecir": 0.2, "diam": 50, "bsorb": 0.5},
                                                         "cases": {"name": "tags.csv", "text": TAGS}}),
    ("cases_rows", "POST", "/api/cases", {"inputs": {"tgin": 150, "h2o": 10, "so2": 1000, "frecir": 0.2,
                                                     "diam": 50, "bsorb": 0.5}, "cases": ROWS,
                                          "measured": {"quantity": "so2_removal", "column": "m"}}),
    ("cases_rows_csv", "POST", "/api/cases?format=csv", {"inputs": {"tgin": 150, "h2o": 10, "so2": 1000,
                                                                    "frecir": 0.2, "diam": 50, "bsorb": 0.5},
                                                         "cases": ROWS,
                                                         "measured": {"quantity": "so2_removal", "column": "m"}}),
    ("cases_parity_svg", "POST", "/api/cases?format=svg", {"inputs": {"tgin": 150, "h2o": 10, "so2": 1000,
                                                                      "frecir": 0.2, "diam": 50, "bsorb": 0.5},
                                                           "cases": ROWS,
                                                           "measured": {"quantity": "so2_removal", "column": "m"}}),
    ("fit_json", "POST", "/api/fit", {"inputs": {"h2o": 10, "diam": 50, "o2_ref": 6},
                                      "cases": {"name": "plant.csv", "text": "@plant.csv"},
                                      "measured": {"quantity": "so2_removal", "column": "removal_measured"},
                                      "fit": {"input": "bsorb", "low": 0.05, "high": 1}}),
    ("fit_csv", "POST", "/api/fit?format=csv", {"inputs": {"h2o": 10, "diam": 50},
                                                "cases": {"name": "plant.csv", "text": "@plant.csv"},
                                                "measured": {"quantity": "so2_removal", "column": "removal_measured"},
                                                "fit": [{"input": "bsorb", "low": 0.3, "high": 0.9},
                                                        {"input": "ratek", "low": 2, "high": 8}]}),
    ("fit_svg", "POST", "/api/fit?format=svg", {"inputs": {"h2o": 10, "diam": 50},
                                                "cases": {"name": "plant.csv", "text": "@plant.csv"},
                                                "measured": {"quantity": "so2_removal", "column": "removal_measured"},
                                                "fit": {"input": "bsorb", "low": 0.05, "high": 1}}),
    # Refusals.
    ("bad_number", "POST", "/api/point", {"inputs": with_(sr="abc")}),
    ("bad_too_large", "POST", "/api/point", {"inputs": with_(so2=1e39)}),
    ("bad_not_physical", "POST", "/api/point", {"inputs": with_(diam=0)}),
    ("bad_required", "POST", "/api/point", {"inputs": without("sr")}),
    ("bad_tgout_approach", "POST", "/api/point", {"inputs": with_(approach=10)}),
    ("bad_hygroscopic", "POST", "/api/point", {"inputs": with_(tsfin=60)}),
    ("bad_unknown_input", "POST", "/api/point", {"inputs": with_(tgi=150)}),
    ("bad_curve", "POST", "/api/point", {"inputs": README_POINT, "curve": {"name": "pct.dat", "text": "@pct.dat"}}),
    ("bad_curve_points", "POST", "/api/point", {"inputs": README_POINT,
                                                "curve": {"moisture": [0.1], "humidity": [0.5], "base": 1}}),
    ("bad_axis_count", "POST", "/api/sweep", {"inputs": without("tgout"),
                                              "vary": [{"input": "approach", "values": "8:20:1"}]}),
    ("bad_three_axes", "POST", "/api/sweep", {"inputs": without("sr", "frecir", "diam"),
                                              "vary": [{"input": "sr", "values": "1,2"},
                                                       {"input": "frecir", "values": "0.1,0.2"},
                                                       {"input": "diam", "values": "40,50"}]}),
    ("bad_given_and_varied", "POST", "/api/sweep", {"inputs": README_POINT,
                                                    "vary": [{"input": "sr", "values": "1,2"}]}),
    ("bad_varied_twice", "POST", "/api/sweep", {"inputs": without("sr"),
                                                "vary": [{"input": "sr", "values": "1,2"},
                                                         {"input": "sr", "values": "3,4"}]}),
    ("bad_hygroscopic_varied", "POST", "/api/sweep", {"inputs": README_POINT,
                                                      "vary": [{"input": "nsub", "values": "10,20"}]}),
    ("bad_target_quantity", "POST", "/api/solve", {"inputs": without("sr"),
                                                   "target": {"quantity": "removal", "value": 70},
                                                   "solve": {"input": "sr", "low": 0.5, "high": 6}}),
    ("bad_bracket", "POST", "/api/solve", {"inputs": without("sr"),
                                           "target": {"quantity": "so2_removal", "value": 70},
                                           "solve": {"input": "sr", "low": 6, "high": 0.5}}),
    ("bad_given_and_solved", "POST", "/api/solve", {"inputs": README_POINT,
                                                    "target": {"quantity": "so2_removal", "value": 70},
                                                    "solve": {"input": "sr", "low": 0.5, "high": 6}}),
    ("bad_varied_and_solved", "POST", "/api/solve", {"inputs": without("sr"),
                                                     "vary": [{"input": "sr", "values": "1,2"}],
                                                     "target": {"quantity": "so2_removal", "value": 70},
                                                     "solve": {"input": "sr", "low": 0.5, "high": 6}}),
    ("bad_tolerance", "POST", "/api/solve", {"inputs": without("sr"),
                                             "target": {"quantity": "so2_removal", "value": 70},
                                             "solve": {"input": "sr", "low": 0.5, "high": 6}, "tolerance": -1}),
    ("bad_y", "POST", "/api/sweep", {"inputs": without("sr"), "vary": [{"input": "sr", "values": "1,2"}],
                                     "y": "removal"}),
    ("bad_study_too_large", "POST", "/api/sweep", {"inputs": without("sr", "diam"),
                                             "vary": [{"input": "sr", "values": "1:2:101"},
                                                      {"input": "diam", "values": "10:100:100"}]}),
    ("bad_point_varies", "POST", "/api/point", {"inputs": without("sr"), "vary": [{"input": "sr", "values": "1,2"}]}),
    ("bad_chart_no_axis", "POST", "/api/sweep?format=svg", {"inputs": README_POINT}),
    ("bad_format", "POST", "/api/sweep?format=xml", {"inputs": README_POINT}),
    ("bad_column_given", "POST", "/api/cases", {"inputs": README_POINT,
                                                "cases": {"name": "given.csv", "text": "tgin,tgout\n150,70\n"}}),
    ("bad_measured_missing", "POST", "/api/cases", {"inputs": without("tgout", "sr"), "cases": ROWS,
                                                    "measured": {"quantity": "so2_removal", "column": "removal"}}),
    ("bad_measured_input", "POST", "/api/cases", {"inputs": without("tgout", "sr"), "cases": ROWS,
                                                  "measured": {"quantity": "so2_removal", "column": "sr"}}),
    ("bad_fitted_and_given", "POST", "/api/fit", {"inputs": without("tgout", "sr"), "cases": ROWS,
                                                  "measured": {"quantity": "so2_removal", "column": "m"},
                                                  "fit": {"input": "bsorb", "low": 0.1, "high": 1}}),
    ("bad_fitted_column", "POST", "/api/fit", {"inputs": without("tgout", "sr", "bsorb"), "cases": ROWS,
                                               "measured": {"quantity": "so2_removal", "column": "m"},
                                               "fit": {"input": "sr", "low": 1, "high": 2}}),
    ("bad_fit_unmeasured", "POST", "/api/fit", {"inputs": without("tgout", "sr", "bsorb"), "cases": ROWS,
                                                "fit": {"input": "bsorb", "low": 0.1, "high": 1}}),
    ("bad_fitted_twice", "POST", "/api/fit", {"inputs": without("tgout", "sr", "bsorb"), "cases": ROWS,
                                              "measured": {"quantity": "so2_removal", "column": "m"},
                                              "fit": [{"input": "bsorb", "low": 0.1, "high": 1},
                                                      {"input": "bsorb", "low": 0.2, "high": 1}]}),
    ("bad_cases_chart", "POST", "/api/cases?format=svg", {"inputs": without("tgout", "sr"), "cases": ROWS}),
    ("bad_cases_rows", "POST", "/api/cases", {"inputs": without("tgout", "sr"),
                                              "cases": {"columns": ["tgout"], "rows": [[{"a": 1}]]}}),
    ("bad_spray_with_diam", "POST", "/api/point", {"inputs": with_(spray="rosin-rammler:80:2.5")}),
    ("bad_spray_form", "POST", "/api/point", {"inputs": dict(without("diam"), spray="weibull:80:2")}),
    ("bad_spray_not_text", "POST", "/api/point", {"inputs": dict(without("diam"), spray=80)}),
    ("bad_spray_and_its_input", "POST", "/api/point", {"inputs": dict(without("diam"), spray="rosin-rammler:80:2.5",
                                                                      spray_n=3)}),
    ("bad_spray_and_varied_diam", "POST", "/api/sweep", {"inputs": dict(without("diam"),
                                                                        spray="rosin-rammler:80:2.5"),
                                                         "vary": [{"input": "diam", "values": [40, 50]}]}),
    ("bad_volume_without_flow", "POST", "/api/point", {"inputs": with_(volume=2000)}),
    ("bad_body", "POST", "/api/point", "{"),
    ("bad_field", "POST", "/api/point", {"inputs": README_POINT, "colour": 1}),
]

# The Python package: name, code printing its result (run in one interpreter, in order).
PYTHON = [
    ("point", "r = kalvo.point(**P); print(r.state, r.so2_removal, r.drying_time); print(r.to_dict())"),
    ("point_unusual", "r = kalvo.point(**dict(P, diam=500)); print(r.state, r.warnings)"),
    ("solve", "r = kalvo.solve(target=('so2_removal', 60), solve='sr=0.5:6', **without('sr')); "
              "print(r.state, r.inputs['sr'], r.so2_removal)"),
    ("sweep", "print(kalvo.sweep({'approach': [8, 12, 16, 20], 'sr': [1, 2]}, **without('tgout', 'sr')).to_csv())"),
    ("sweep_target", "print(kalvo.sweep({'diam': [40, 60]}, target='so2_removal=60', solve=('sr', 0.5, 6), "
                     "**without('sr', 'diam')).to_csv())"),
    ("sweep_plant", "print(kalvo.sweep({'sr': [1.5, 2]}, flow=5e5, o2=8, o2_ref=6, **without('sr')).to_csv())"),
    ("cases", "df = pandas.read_csv('tags.csv', dtype=str); d = kalvo.cases(df, tgin=150, h2o=10, so2=1000, "
              "frecir=0.2, diam=50, bsorb=0.5); print(d.to_csv()); print(d.attrs['refused'])"),
    ("fit", "f = kalvo.fit(pandas.read_csv('plant.csv'), fit={'bsorb': (0.05, 1)}, "
            "measured={'so2_removal': 'removal_measured [%]'}, h2o=10, diam=50, o2_ref=6); print(f); "
            "print(f.values, f.ci, f.rows_used, f.not_measured); print(f.frame.to_csv())"),
    ("sensitivity", "print(kalvo.sensitivity({'bsorb': (0.4, 0.6), 'tgout': None}, **P).to_csv())"),
    ("sensitivity_all", "print(kalvo.sensitivity(y='drying_time', **P).to_csv())"),
    ("monte_carlo", "m = kalvo.monte_carlo({'bsorb': 'normal:0.5:0.05', 'ratek': ('lognormal', 4.2, 1.26)}, "
                    "samples=300, seed=3, target='so2_removal=50', **without('bsorb')); print(m); "
                    "print(m.summary.to_csv()); print(m.samples.head(5).to_csv())"),
    ("point_parts", "r = kalvo.point(flow=5e5, volume=2000, filter_removal=0.6, spray='rosin-rammler:80:2.5', "
                    "**without('diam')); print(r.state, r.system_removal, r.wet_share, r.sauter_diameter); "
                    "print(r.to_dict())"),
    ("sweep_parts", "print(kalvo.sweep({'approach': [8, 20]}, flow=5e5, volume=2000, filter_removal=0.6, "
                    "spray='rosin-rammler:80:2.5', **without('tgout', 'diam')).to_csv())"),
    ("err_spray_with_diam", "kalvo.point(spray='rosin-rammler:80:2.5', **P)"),
    ("err_spray_form", "kalvo.point(spray='weibull:80:2', **without('diam'))"),
    ("err_spray_and_its_input", "kalvo.point(spray='rosin-rammler:80:2.5', spray_n=3, **without('diam'))"),
    ("err_spray_and_varied_diam", "kalvo.sweep({'diam': [40, 50]}, spray='rosin-rammler:80:2.5', "
                                  "**without('diam'))"),
    ("err_volume_without_flow", "kalvo.point(volume=2000, **P)"),
    ("err_fixed_and_varied", "kalvo.sweep({'sr': [1, 2]}, **P)"),
    ("err_fixed_and_solved", "kalvo.solve(target='so2_removal=70', solve='sr=0.5:6', **P)"),
    ("err_fixed_and_solved_sweep", "kalvo.sweep({'diam': [40, 50]}, target='so2_removal=70', solve='sr=0.5:6', "
                                   "**without('diam'))"),
    ("err_three_axes", "kalvo.sweep({'sr': [1], 'h2o': [10], 'so2': [1000]}, **without('sr', 'h2o', 'so2'))"),
    ("err_required", "kalvo.point(**without('sr'))"),
    ("err_not_physical", "kalvo.point(**dict(P, diam=0))"),
    ("err_unknown", "kalvo.point(**dict(P, colour=3))"),
    ("err_hygroscopic", "kalvo.point(**dict(P, nsub=40))"),
    ("err_column_given", "kalvo.cases(pandas.DataFrame({'tgin': [150.0], 'tgout': [70.0]}), **P)"),
    ("err_column_fitted", "kalvo.fit(pandas.DataFrame({'tgout': [70.0, 60.0, 65.0], 'm': [50, 53, 51]}), "
                          "fit={'tgout': (60, 80)}, measured={'so2_removal': 'm'}, **without('tgout'))"),
    ("err_fixed_and_fitted", "kalvo.fit(pandas.DataFrame({'tgout': [70.0, 60.0, 65.0], 'm': [50, 53, 51]}), "
                             "fit={'bsorb': (0.1, 1)}, measured={'so2_removal': 'm'}, **without('tgout'))"),
    ("err_measured_missing", "kalvo.fit(pandas.DataFrame({'tgout': [70.0, 60.0, 65.0], 'm': [50, 53, 51]}), "
                             "fit={'bsorb': (0.1, 1)}, measured={'so2_removal': 'x'}, **without('tgout', 'bsorb'))"),
    ("err_measured_input", "kalvo.fit(pandas.DataFrame({'tgout': [70.0, 60.0, 65.0], 'm': [50, 53, 51]}), "
                           "fit={'bsorb': (0.1, 1)}, measured={'so2_removal': 'tgout'}, "
                           "**without('tgout', 'bsorb'))"),
    ("err_fixed_and_uncertain", "kalvo.monte_carlo({'bsorb': 'normal:0.5:0.05'}, samples=10, **P)"),
    ("err_distribution", "kalvo.monte_carlo({'bsorb': 'normal:0.5:0'}, samples=10, **without('bsorb'))"),
    ("err_reach_without_flow", "kalvo.monte_carlo({'bsorb': 'normal:0.5:0.05'}, target='so2_in=1', samples=10, "
                               "**without('bsorb'))"),
    ("err_tornado_y", "kalvo.sensitivity(y='tgin', **P)"),
    ("err_tornado_bounds", "kalvo.sensitivity({'bsorb': (0.6, 0.4)}, **P)"),
    ("err_target_syntax", "kalvo.solve(target='removal', solve='sr=1:2', **P)"),
    ("err_target_quantity", "kalvo.solve(target=('removal', 70), solve=('sr', 1, 2), **without('sr'))"),
]

PYTHON_PRELUDE = """
import sys
import pandas
import kalvo
pandas.set_option('display.width', 200)
P = dict(tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5)
def without(*keys):
    return {k: v for k, v in P.items() if k not in keys}
"""


def sweep_answer(exe, args, files, cwd):
    for f in files:
        if os.path.exists(os.path.join(cwd, f)):
            os.remove(os.path.join(cwd, f))
    p = subprocess.run([exe] + args, cwd=cwd, capture_output=True, timeout=300)
    out = b"status: %d\n--- stdout\n%s--- stderr\n%s" % (p.returncode, p.stdout, p.stderr)
    for f in files:
        path = os.path.join(cwd, f)
        if os.path.exists(path):
            with open(path, "rb") as fh:
                out += b"--- file %s\n%s" % (f.encode(), fh.read())
        else:
            out += b"--- no file %s\n" % f.encode()
    return out


class Web:
    def __init__(self, exe, cwd):
        self.p = subprocess.Popen([exe, "--port", "0"], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.p.stdout.readline().decode()
        at = line.find("http://")
        if at < 0:
            raise RuntimeError("kalvo-web printed no address: " + line)
        self.base = line[at:].split("/ ")[0].rstrip("/")

    def ask(self, method, path, body):
        data = None
        headers = {}
        if body is not None:
            data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=120) as r:
                status, kind, text = r.status, r.headers.get("Content-Type"), r.read()
        except urllib.error.HTTPError as e:
            status, kind, text = e.code, e.headers.get("Content-Type"), e.read()
        return b"status: %d\ncontent-type: %s\n--- body\n%s\n" % (status, (kind or "").encode(), text)

    def close(self):
        self.p.terminate()
        self.p.wait(timeout=10)


def with_files(body, cwd):
    """A body whose texts "@NAME" stand for the content of the file NAME of the scratch folder."""
    if isinstance(body, dict):
        return {k: with_files(v, cwd) for k, v in body.items()}
    if isinstance(body, list):
        return [with_files(v, cwd) for v in body]
    if isinstance(body, str) and body.startswith("@"):
        with open(os.path.join(cwd, body[1:])) as fh:
            return fh.read()
    return body


def python_answers(python, path, cwd):
    code = [PYTHON_PRELUDE]
    for name, snippet in PYTHON:
        code.append("print('=== %s')\ntry:\n    %s\nexcept Exception as e:\n"
                    "    print(type(e).__name__ + ':', e)\n"
                    "    print('input', getattr(e, 'input', None), 'value', getattr(e, 'value', None), "
                    "'range', getattr(e, 'range', None))\n" % (name, snippet.replace("; ", "\n    ")))
    env = dict(os.environ, PYTHONPATH=path, PYTHONDONTWRITEBYTECODE="1")
    p = subprocess.run([python, "-c", "\n".join(code)], cwd=cwd, capture_output=True, env=env, timeout=600)
    if p.returncode != 0:
        raise RuntimeError("the Python face failed:\n" + p.stderr.decode())
    answers = {}
    current = None
    for line in p.stdout.decode().splitlines(keepends=True):
        if line.startswith("=== "):
            current = line[4:].strip()
            answers[current] = ""
        else:
            answers[current] += line
    return {k: v.encode() for k, v in answers.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sweep")
    ap.add_argument("--web")
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("--python-path")
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--examples", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--only", help="a face: sweep, web or python")
    a = ap.parse_args()
    for exe in ("sweep", "web", "python_path"):
        if getattr(a, exe):
            setattr(a, exe, os.path.abspath(getattr(a, exe)))

    work = tempfile.mkdtemp(prefix="kalvo-faces-")
    try:
        for f in ("five.dat", "pct.dat"):
            shutil.copy(os.path.join(a.fixtures, f), work)
        shutil.copy(os.path.join(a.examples, "plant.csv"), work)
        for name, text in FILES.items():
            with open(os.path.join(work, name), "w") as fh:
                fh.write(text)
        answers = {}
        if a.sweep and a.only in (None, "sweep"):
            for name, args, files in SWEEP:
                answers["sweep/" + name] = sweep_answer(a.sweep, args, files, work)
            for name, args in REFUSALS:
                answers["sweep/refused_" + name] = sweep_answer(a.sweep, args, [], work)
        if a.web and a.only in (None, "web"):
            web = Web(a.web, work)
            try:
                for name, method, path, body in WEB:
                    answers["web/" + name] = web.ask(method, path, with_files(body, work))
            finally:
                web.close()
        if a.python_path and a.only in (None, "python"):
            for name, text in python_answers(a.python, a.python_path, work).items():
                answers["python/" + name] = text
    finally:
        shutil.rmtree(work, ignore_errors=True)

    failed = []
    for key, got in answers.items():
        path = os.path.join(EXPECTED, key + ".txt")
        if a.update:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as fh:
                fh.write(got)
            continue
        if not os.path.exists(path):
            failed.append(key)
            print("%s: no expected answer %s" % (key, path))
            continue
        with open(path, "rb") as fh:
            want = fh.read()
        if got != want:
            failed.append(key)
            diff = difflib.unified_diff(want.decode(errors="replace").splitlines(),
                                        got.decode(errors="replace").splitlines(), "expected", "now", lineterm="",
                                        n=1)
            print("%s differs:\n%s" % (key, "\n".join(list(diff)[:40])))
    if a.update:
        print("wrote %d answers into %s" % (len(answers), EXPECTED))
        return 0
    print("%d of %d answers as expected" % (len(answers) - len(failed), len(answers)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
