#!/usr/bin/env python3
"""The calculation report printed as a client gets it: kalvo-sweep --report FILE.pdf, printed by
headless Chromium, read back with poppler-utils.

    report_print_test.py KALVO-SWEEP PLANT-LOG OUTPUT-FOLDER

For a point, a design study with a target, a calibration of the plant log, the tornado of the point
and Monte Carlo samples about it:
- the PDF has the A4 pages its content needs, and no more: the point with its plant balance and
  emission 2, the study with its chart 1, the calibration with its parity chart 1, also of two
  inputs (the longest fit summary: two values, the mean residual and the correlation), the tornado
  of the plant's variation with the point's results 3, the samples with their histogram 1;
- the title, the date and the program's version are on the first page (pdftotext);
- no page is cut short or nearly empty: each page but the last is inked down to at least two thirds
  of its height, the last to at least a fifth (pdftoppm).
Keeps the first page of the study's report as OUTPUT-FOLDER/kalvo-report-page1.png (CI keeps it).
Without Chromium or poppler-utils it says so in one line and exits 77 (skipped).
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
POINT = ["--tgin", "150", "--tgout", "70", "--h2o", "10", "--so2", "1000", "--sr", "1.5", "--frecir", "0.2",
         "--diam", "50", "--bsorb", "0.5", "--flow", "500000", "--o2", "8", "--o2-ref", "6"]
STUDY = ["--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5",
         "--target", "so2_removal=70", "--solve", "sr=0.5:6", "--vary", "approach=8:20:7"]
SAMPLES = (POINT[:POINT.index("--bsorb")] + POINT[POINT.index("--bsorb") + 2:] +
           ["--uncertain", "bsorb=normal:0.5:0.05", "--target", "so2_removal>=45"])
# The least share of a page's height that its content must reach: on a page followed by another
# (below it the page was cut short, as before a chart that did not fit), and on the last page
# (below it the page reads as empty).
LEAST_INKED, LEAST_INKED_LAST = 2 / 3, 1 / 5


def pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
    assert size and abs(float(size.group(1)) - 595.3) < 2 and abs(float(size.group(2)) - 841.9) < 2, info
    return int(re.search(r"Pages:\s+(\d+)", info).group(1))


def inked_share(pdf, page, scratch):
    """How far down page `page` its content reaches, as a share of the page's height: from a grey
    picture of the page at 30 dots per inch, the last row with a dark pixel."""
    base = os.path.join(scratch, f"p{page}")
    subprocess.run(["pdftoppm", "-gray", "-r", "30", "-f", str(page), "-l", str(page), "-singlefile", pdf, base],
                   check=True)
    with open(base + ".pgm", "rb") as f:
        data = f.read()
    fields = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(fields.group(1)), int(fields.group(2))
    pixels = data[fields.end():]
    last = 0
    for row in range(height):
        if min(pixels[row * width:(row + 1) * width]) < 160:
            last = row
    return (last + 1) / height


def report(sweep, args, pdf, cwd):
    ran = subprocess.run([sweep] + args + ["--report", os.path.basename(pdf)], capture_output=True, text=True,
                         cwd=cwd)
    assert ran.returncode == 0, ran.stderr
    assert os.path.getsize(pdf) > 0


def main():
    sweep, plant, out = sys.argv[1:4]
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        print("report print test skipped: Chromium is not installed (Debian: chromium)")
        sys.exit(SKIP)
    if not (shutil.which("pdftotext") and shutil.which("pdftoppm") and shutil.which("pdfinfo")):
        print("report print test skipped: poppler-utils is not installed")
        sys.exit(SKIP)
    version = subprocess.run([sweep, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    scratch = tempfile.mkdtemp(prefix="kalvo-report-test.")
    try:
        # Run in the scratch folder with the log copied there: the command in the title block is then
        # as short wherever the source tree lies (a long path would wrap it to more lines).
        shutil.copy(plant, os.path.join(scratch, "plant.csv"))
        plant = "plant.csv"
        cases = [
            ("point", POINT + ["--title", "Unit 2 at its design point", "--project", "P-17 retrofit"], 2),
            ("study", STUDY + ["--title", "Ratio for 70 % removal"], 1),
            ("calibration", ["--cases", plant, "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit",
                             "bsorb=0.05:1", "--measured", "so2_removal=removal_measured",
                             "--title", "Calibration of b"], 1),
            ("calibration of two inputs", ["--cases", plant, "--h2o", "10", "--diam", "50", "--o2-ref", "6",
                                           "--fit", "bsorb=0.05:1", "--fit", "ratek=1:10",
                                           "--measured", "so2_removal=removal_measured",
                                           "--title", "Calibration of b and the rate constant"], 1),
            ("tornado", POINT + ["--sensitivity", "plant", "--title", "What moves the removal"], 3),
            ("samples", SAMPLES + ["--title", "Removal with b uncertain"], 1),
        ]
        for name, args, expected in cases:
            pdf = os.path.join(scratch, name.replace(" ", "-") + ".pdf")
            before = datetime.datetime.now(datetime.timezone.utc).date()
            report(sweep, args, pdf, scratch)
            after = datetime.datetime.now(datetime.timezone.utc).date()
            n = pages(pdf)
            assert n == expected, f"{name}: {n} pages, {expected} expected"
            first = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-layout", pdf, "-"], capture_output=True,
                                   text=True, check=True).stdout
            title = args[args.index("--title") + 1]
            assert title in first, f"{name}: the title is not on page 1"
            assert before.isoformat() in first or after.isoformat() in first, f"{name}: no date on page 1"
            assert f"kalvo-sweep (KALVO) {version}" in first, f"{name}: no program and version on page 1"
            for page in range(1, n + 1):
                share = inked_share(pdf, page, scratch)
                least = LEAST_INKED_LAST if page == n else LEAST_INKED
                assert share >= least, f"{name}: page {page} of {n} is inked to {share:.0%} of its height only"
            print(f"{name}: {n} pages, title, date and version on page 1, none cut short or nearly empty")
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                        os.path.join(scratch, "study.pdf"), os.path.join(out, "kalvo-report-page1")], check=True)
        print("artefact:", os.path.join(out, "kalvo-report-page1.png"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
