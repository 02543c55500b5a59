#!/usr/bin/env python3
"""Dialog fuzzer: runs the sanitizer build of kalvo on many generated and mutated answer streams.

Each run gets a fresh scratch directory holding copies of the curve fixtures and the curve files
generated for it, feeds one answer stream on standard input and checks that the program
  - ends within the time limit,
  - ends with status 0 or 1,
  - on 0 writes nothing on stderr but warnings (lines that start "kalvo: warning: "), on 1 the
    warnings written before the run ended and then exactly one report line that starts "kalvo: ",
  - writes stderr lines of printable ASCII, none longer than MAX_LINE bytes (a report quotes at
    most 60 characters of the input),
  - writes no sanitizer report,
  - leaves its directory exactly as it found it (no file created, removed or changed).
Run k of seed S is generated from its own random generator, seeded with "S:k": the same seed gives
the same cases whatever the number of parallel jobs. A failing case is kept under
fuzz/out/dialog-findings/ with the stream, its files and the command that replays it.

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
TRANSCRIPTS = os.path.join(ROOT, "tests", "transcripts")

SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehaviorSanitizer", b"runtime error:",
                   b"SUMMARY:", b"ERROR: ")

# ------------------------------------------------------------------------------------------------
# Answers


def scaled_number(rng):
    """A number of any magnitude a float can hold, and some beyond. Integers between 1e7 and the
    32-bit limit are left out: as a subinterval count they ask for a computation that lasts
    minutes by design, which is no fault."""
    while True:
        exponent = rng.uniform(-46, 38.5)
        value = rng.choice((1, -1)) * 10 ** exponent
        if not 1e7 <= abs(value) <= 2.2e9:
            break
    form = rng.randrange(4)
    if form == 0:
        return repr(value)
    if form == 1:
        return "%.*e" % (rng.randrange(0, 9), value)
    if form == 2:
        return ("%.*E" % (rng.randrange(0, 9), value)).replace("E", rng.choice("DdQqEe"))
    return "%.*f" % (rng.randrange(0, 6), value) if abs(value) < 1e6 else repr(value)


SPECIAL_NUMBERS = [
    "0", "-0", "0.0", "1", "-1", "1e38", "-1e38", "3.4028235e38", "1e-38", "1e-45", "1.4e-45", "1e-46", "1e-50",
    "-1e-60", "2147483647", "-2147483648", "1e-99999999999999", "0.000000000000000000000000000001", "273.15",
    "-273.15", "-273.16", "100", "99.999", "1e6", "999999.9",
]
NULL_FORMS = [",", " , ", "/", "  /  9", ",7", "3*", "2*,5", "1*", "  ,  "]
GOOD_FORMS = ["1,5", "300 70", "300\t70", "8/", "1.5D0", "1.5d0", "25Q-1", "-.5", "+5.", "3*2.5", "2*9", ".5e1",
              "1E+3"]
MALFORMED = ["300C", "NaN", "nan", "Inf", "-Infinity", "T", "F", ".TRUE.", "1.2.3", "1e", "e5", "1e5e5", "1e5.0",
             "1.0+5", ".", "-", "+", "*5", "0*5", "-2*5", "2*x", "5;", "--1", "1..", "0x10", "1_000",
             "\x00", "1\x00", "\x7f", "\xff\xfe", "1e+", "1d-", "q", "3*3*3", "3.4028236e38", "3.5e38", "1e39",
             "-1e400", "1e99999999999999", "150\xc2\xb0C"]


def junk(rng, length):
    return "".join(chr(rng.randrange(1, 256)) for _ in range(length))


def bad_number(rng, typical):
    r = rng.random()
    if r < 0.6:
        return rng.choice(MALFORMED)
    if r < 0.75:
        return junk(rng, rng.randrange(1, 30))
    if r < 0.85:  # longer than a report quotes
        return typical + "x" * rng.randrange(50, 70) + junk(rng, rng.randrange(1, 5000))
    return typical + junk(rng, rng.randrange(1, 4))


def number_answer(rng, typical, bad):
    """One line for a numeric prompt; malformed with probability `bad`."""
    if rng.random() < bad:
        return bad_number(rng, typical)
    r = rng.random()
    if r < 0.40:
        return typical
    if r < 0.62:
        return scaled_number(rng)
    if r < 0.74:
        return rng.choice(SPECIAL_NUMBERS)
    if r < 0.84:
        return rng.choice(NULL_FORMS)
    if r < 0.92:
        return rng.choice(GOOD_FORMS)
    if r < 0.94:
        return "%s %s" % (typical, junk(rng, rng.randrange(1, 8)))
    if r < 0.96:
        return "1" * rng.randrange(40, 3000) + rng.choice(["e-3000", "e-2980", "e-3040"])
    if r < 0.98:
        return "0." + "0" * rng.randrange(40, 2000) + "1"
    return typical + rng.choice(["", " "]) + "," + scaled_number(rng)


def integer_answer(rng, typical, largest, bad):
    if rng.random() < bad:
        return rng.choice(MALFORMED + ["2147483648", "-2147483649", "3e9", "1e10"])
    r = rng.random()
    if r < 0.40:
        return typical
    if r < 0.70:
        return str(rng.randrange(-5, largest + 1))
    if r < 0.85:
        return rng.choice(["0", "1", "2", "3", "4", "-1", "-2147483648", "3.7", "-2.5", "1e3", "1.5D1", "2.9e0"])
    return rng.choice(NULL_FORMS + GOOD_FORMS[-5:])


def text_answer(rng, blank_share):
    r = rng.random()
    if r < blank_share:
        return rng.choice(["", " ", "          ", "          x"])
    return rng.choice(["n", "yes", "x", "\tx", " , /", "abcdefghijklmnop", "\x00", junk(rng, rng.randrange(1, 15))])


# ------------------------------------------------------------------------------------------------
# Curve files


def curve_number(rng, value):
    form = rng.randrange(6)
    if form == 0:
        return repr(value)
    if form == 1:
        return "%.4f" % value
    if form == 2:
        return ("%.6e" % value).replace("e", rng.choice("eEdDqQ"))
    return "%.6g" % value


def valid_curve(rng):
    n = rng.choice([2, 3, 5, rng.randrange(2, 40), rng.randrange(2, 501), 500])
    u = 0.0
    points = []
    for _ in range(n):
        u += rng.choice([rng.uniform(1e-3, 0.5), rng.uniform(1e-6, 1e-3), rng.uniform(0.5, 20)])
        points.append((u, rng.uniform(0.01, 1.0)))
    # A desorption curve rises; now and then one whose relative humidity falls (used, with a warning).
    if rng.random() < 0.8:
        points = list(zip(sorted(u for u, _ in points), sorted(phi for _, phi in points)))
    cdes = rng.choice([1.0, 2.0, 0.5, rng.uniform(0.01, 10)])
    return n, cdes, points


def render_curve(rng, n, cdes, points):
    sep = rng.choice([" ", "  ", "\t", ",", " , "])
    eol = "\r\n" if rng.random() < 0.15 else "\n"
    lines = ["%s%s%s" % (n if isinstance(n, str) else str(n), sep, curve_number(rng, cdes))]
    if rng.random() < 0.2:
        lines[0] += " header words"
    for (u, phi) in points:
        shape = rng.random()
        if shape < 0.08:
            lines += [curve_number(rng, u), curve_number(rng, phi)]  # a record over two lines
        elif shape < 0.12:
            lines.append("%s%s%s dry sample" % (curve_number(rng, u), sep, curve_number(rng, phi)))
        elif shape < 0.14:
            lines.append("")
            lines.append("%s %s" % (curve_number(rng, u), curve_number(rng, phi)))
        else:
            lines.append("%s%s%s" % (curve_number(rng, u), sep, curve_number(rng, phi)))
    text = eol.join(lines)
    if rng.random() < 0.9:
        text += eol
    if rng.random() < 0.1:
        text += "trailing text not read\n"
    return text.encode("latin-1")


def broken_curve(rng):
    n, cdes, points = valid_curve(rng)
    kind = rng.randrange(16)
    if kind == 0:
        n = rng.choice([0, 1, -4, 501, 100000, "2147483647", "1e10", "2.9e0", "x", "", "/", ",", "3*"])
    elif kind == 1:
        cdes = rng.choice([0.0, -1.0, -0.0, 1e39, 3e38, 1e-45])
    elif kind == 2 and len(points) > 1:
        i = rng.randrange(1, len(points))
        points[i] = (points[i - 1][0] * rng.choice([1.0, 0.5, -1.0]), points[i][1])
    elif kind == 3:
        i = rng.randrange(len(points))
        points[i] = (points[i][0], rng.choice([0.0, -0.5, 1e38, 2.0, 1e-45, 1.0, 1.0000002]))
    elif kind == 4:
        points = points[: rng.randrange(len(points))]  # the file ends early
    elif kind == 5:
        points = points + [(points[-1][0] + 1, 0.5)] * rng.randrange(1, 5)
    elif kind == 6:
        points = [(u * 1e36, phi) for (u, phi) in points]
    elif kind == 7:
        points = [(u * 1e-40, phi * 1e-38) for (u, phi) in points]
    elif kind == 14:
        points = [(u, phi * 100.0) for (u, phi) in points]  # relative humidities in per cent
    elif kind == 15:
        i = rng.randrange(len(points))
        points[i] = (rng.choice([-points[i][0], -1e-45, 0.0, -0.0]), points[i][1])
    text = render_curve(rng, n, cdes, points)
    if kind == 8:
        return b""
    if kind == 9:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300)))
    if kind == 10:
        lines = text.split(b"\n")
        i = rng.randrange(len(lines))
        lines[i] = rng.choice([b"/", b",", b"2*0.5", b"2*", b", 0.3", b"0.1 /", b"1*0.2 0.3", b"abc", b"1.2.3 4"])
        return b"\n".join(lines)
    if kind == 11:
        return mutate_bytes(rng, text)
    if kind == 12:
        return text.replace(b"\n", b"") if rng.random() < 0.5 else text.replace(b"\n", b" ")
    if kind == 13:
        return text + b"\x00" * rng.randrange(1, 100)
    return text


def curve_file(rng):
    if rng.random() < 0.5:
        return render_curve(rng, *valid_curve(rng))
    return broken_curve(rng)


# ------------------------------------------------------------------------------------------------
# Whole dialogs


def mutate_bytes(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 6)):
        op = rng.randrange(4)
        at = rng.randrange(len(data) + 1)
        if op == 0 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif op == 1:
            data[at:at] = bytes([rng.choice(b"0123456789.,/*eEdD+- \t\r\n" + bytes([rng.randrange(256)]))])
        elif op == 2 and data:
            del data[at:at + rng.randrange(1, 8)]
        else:
            data[at:at] = data[at:at + rng.randrange(1, 16)]
    return bytes(data)


def mutate_lines(rng, lines):
    lines = list(lines)
    for _ in range(rng.randrange(1, 5)):
        op = rng.randrange(6)
        at = rng.randrange(len(lines) + 1)
        if op == 0 and lines:
            del lines[min(at, len(lines) - 1)]
        elif op == 1 and lines:
            lines.insert(at, lines[min(at, len(lines) - 1)])
        elif op == 2 and len(lines) > 1:
            i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif op == 3:
            lines.insert(at, rng.choice(["", "   ", "\t"]))
        elif op == 4 and lines:
            lines[min(at, len(lines) - 1)] = number_answer(rng, "1", 0.1)
        else:
            lines = lines[:at]  # input ends there
    return lines


DATAFILE_SPECIALS = ["nosuch.dat", "NOSUCH", ".", "..", "/", "/dev/null", "/dev/zero", "/tmp", "sub",
                     " five.dat", "five.dat\t", "five.dat  xy", "five.datxyz", "unord.dat", "five.dat/",
                     "*", "?", "~", "$HOME", "-", "\x00", "tests/fixtures/five.dat", "           five.dat",
                     "five.dat  " + "\xe4" * 100, "c964.dat/x"]


def blank(text_line):
    """A 10-character text answer is blank when its first ten characters are blanks."""
    return text_line[:10].strip(" ") == ""


def dialog(rng, files):
    """One answer stream following the order of the prompts, with files for the data file prompt."""
    bad = rng.choice([0.0, 0.0, 0.01, 0.03, 0.1])  # share of malformed numeric answers in this run
    wait = rng.random() < 0.15  # Return alone before numeric answers: the prompt waits
    answers = []  # (numeric, line)

    def number(typical):
        if wait and rng.random() < 0.5:
            answers.append((True, rng.choice(["", "   ", "\t"])))
        answers.append((True, number_answer(rng, typical, bad)))

    def integer(typical, largest):
        answers.append((True, integer_answer(rng, typical, largest, bad)))

    number("150")
    number("70")
    answers.append((False, text_answer(rng, 0.7)))
    if not blank(answers[-1][1]):
        for typical in ["980", "2500", "118", "2500", "94", "29", "1.0", "1.5e-5", "2.1", "4.2", "101.3", "29.2",
                        "2330"]:
            number(typical)
    r = rng.random()
    if r < 0.4:
        answers.append((False, text_answer(rng, 1.0)))
    else:
        if r < 0.82:
            name = "c%d.dat" % rng.randrange(1000)
            files[name] = curve_file(rng)
            for _ in range(rng.randrange(3)):
                files["o%d.dat" % rng.randrange(1000)] = curve_file(rng)
        elif r < 0.92:
            name = "five.dat"
        else:
            name = rng.choice(DATAFILE_SPECIALS)
        answers.append((False, name))
        number(rng.choice(["65", "69.9", "70", "75", ","]))
        answers.append((False, text_answer(rng, 0.5)))
        if not blank(answers[-1][1]):
            integer(rng.choice(["1", "2", "3"]), 4)
            integer(rng.choice(["1000", "40", "101", "50"]), 200000)
    for typical in ["10", "1000", "1.5", "0.2", "50", "0.5"]:
        number(typical)
    answers.append((False, text_answer(rng, 0.8)))
    lines = [line for (_, line) in answers]
    if rng.random() < 0.15:
        lines = mutate_lines(rng, lines)
    elif rng.random() < 0.08:
        lines = lines[: rng.randrange(len(lines) + 1)]
    eol = "\r\n" if rng.random() < 0.1 else "\n"
    text = eol.join(lines) + (eol if rng.random() < 0.9 else "")
    data = text.encode("latin-1")
    if rng.random() < 0.05:
        data = mutate_bytes(rng, data)
    return data


def seeds():
    found = []
    if os.path.isdir(TRANSCRIPTS):
        for name in sorted(os.listdir(TRANSCRIPTS)):
            if name.endswith(".in"):
                with open(os.path.join(TRANSCRIPTS, name), "rb") as f:
                    found.append(f.read())
    return found


def make_case(seed, k, seed_streams):
    rng = random.Random("%s:%d" % (seed, k))
    files = {}
    if seed_streams and rng.random() < 0.15:
        base = rng.choice(seed_streams)
        if rng.random() < 0.5:
            data = mutate_bytes(rng, base)
        else:
            data = ("\n".join(mutate_lines(rng, base.decode("latin-1").split("\n")))).encode("latin-1")
    else:
        data = dialog(rng, files)
    return data, files


# ------------------------------------------------------------------------------------------------
# Running and checking


def snapshot(directory):
    state = {}
    for base, dirs, names in os.walk(directory):
        for name in dirs + names:
            path = os.path.join(base, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
            state[os.path.relpath(path, directory)] = (st.st_mode, st.st_size, digest)
    return state


# Longest stderr line: a report quotes at most 60 characters of outside input, each at most
# 4 characters written (\xHH), with its length, beside its fixed text and the prompt.
MAX_LINE = 512


def check(status, err, before, after):
    """The reason the run is a finding, or None."""
    if any(mark in err for mark in SANITIZER_MARKS):
        return "sanitizer report"
    if before != after:
        changed = sorted(set(before) ^ set(after)) or sorted(k for k in before if before[k] != after.get(k))
        return "the working directory changed: %s" % changed
    if status < 0:
        return "killed by signal %d" % -status
    if status not in (0, 1):
        return "exit status %d" % status
    lines = err.split(b"\n")
    if lines[-1]:
        return "stderr does not end with a line end"
    lines = lines[:-1]
    warnings = lines if status == 0 else lines[:-1]
    if not all(line.startswith(b"kalvo: warning: ") for line in warnings):
        return "stderr holds more than warnings before its end"
    if status == 1:
        if not lines or not lines[-1].startswith(b"kalvo: ") or lines[-1].startswith(b"kalvo: warning: "):
            return "stderr does not end with one report line starting 'kalvo: '"
    if any(len(line) > MAX_LINE for line in lines):
        return "a stderr line longer than %d bytes" % MAX_LINE
    if any(byte < 0x20 or byte >= 0x7f for line in lines for byte in line):
        return "stderr holds a byte outside printable ASCII"
    return None


def run_case(kalvo, seed, k, seed_streams, timeout, findings):
    data, files = make_case(seed, k, seed_streams)
    work = tempfile.mkdtemp(prefix="kalvo-dialog-")
    try:
        for name in os.listdir(FIXTURES):
            shutil.copy(os.path.join(FIXTURES, name), work)
        os.mkdir(os.path.join(work, "sub"))
        for name, content in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)
        before = snapshot(work)
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = "detect_leaks=1:exitcode=86:abort_on_error=0"
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:exitcode=87"
        started = time.monotonic()
        try:
            proc = subprocess.run([kalvo], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work,
                                  env=env, timeout=timeout)
            status, out, err = proc.returncode, proc.stdout, proc.stderr
            why = check(status, err, before, snapshot(work))
        except subprocess.TimeoutExpired as e:
            status, out, err = None, e.stdout or b"", e.stderr or b""
            why = "no end within %g s" % timeout
        elapsed = time.monotonic() - started
        if why:
            keep = os.path.join(findings, "seed-%s-run-%d" % (seed, k))
            shutil.rmtree(keep, ignore_errors=True)
            os.makedirs(keep)
            with open(os.path.join(keep, "answers.in"), "wb") as f:
                f.write(data)
            for name, content in files.items():
                with open(os.path.join(keep, name), "wb") as f:
                    f.write(content)
            with open(os.path.join(keep, "stderr.txt"), "wb") as f:
                f.write(err)
            with open(os.path.join(keep, "replay.sh"), "w") as f:
                f.write("# %s\n%s --kalvo %s --seed %s --first %d --runs 1\n" %
                        (why, os.path.join(HERE, "dialog_fuzz.py"), kalvo, seed, k))
        depth = ("hygroscopic report" if b"Correction factor  H" in out and b"Integration method" in out else
                 "report" if b"Correction factor  H" in out else "gas state" if b"Dew point" in out else "dialog")
        return k, status, why, elapsed, err.rstrip(b"\n").rsplit(b"\n", 1)[-1], depth
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kalvo", required=True, help="the sanitizer build of kalvo")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--first", type=int, default=0, help="number of the first run (to replay one)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds allowed for one run")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--findings", default=os.path.join(HERE, "out", "dialog-findings"))
    args = parser.parse_args()

    kalvo = os.path.abspath(args.kalvo)
    seed_streams = seeds()
    started = time.monotonic()
    counts = {0: 0, 1: 0}
    reports = {}
    depths = {}
    failures = []
    slowest = 0.0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_case, kalvo, args.seed, k, seed_streams, args.timeout, args.findings)
                   for k in range(args.first, args.first + args.runs)]
        for future in concurrent.futures.as_completed(futures):
            k, status, why, elapsed, report, depth = future.result()
            depths[depth] = depths.get(depth, 0) + 1
            slowest = max(slowest, elapsed)
            if why:
                failures.append((k, why))
                print("dialog_fuzz: run %d of seed %s: %s" % (k, args.seed, why), flush=True)
            elif status in counts:
                counts[status] += 1
                if status == 1:
                    kind = report.split(b'"')[0].decode("latin-1").strip()
                    reports[kind] = reports.get(kind, 0) + 1
    print("dialog_fuzz: %d runs of seed %s in %.1f s (slowest run %.2f s): %d ended normally, %d with a report, "
          "%d findings" % (args.runs, args.seed, time.monotonic() - started, slowest, counts[0], counts[1],
                           len(failures)))
    print("dialog_fuzz: furthest output: " + ", ".join("%d %s" % (depths.get(d, 0), d) for d in
                                                        ("dialog", "gas state", "report", "hygroscopic report")))
    for kind, n in sorted(reports.items(), key=lambda kv: -kv[1]):
        print("    %5d  %s" % (n, kind))
    if failures:
        print("dialog_fuzz: findings kept in %s" % args.findings)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
