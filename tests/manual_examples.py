#!/usr/bin/env python3
"""Runs the examples of a chapter of the manual (or of the README) and compares what they print
with what the text shows.

    manual_examples.py --source SOURCE --build BUILD --scratch DIR [--python PYTHON] FILE.md

Two kinds of fenced block are examples; every other block is only shown:

```console   a shell session, as a terminal shows it. A line "$ COMMAND" is a command; a command
             ending in a backslash goes on on the next line, and a here-document (<<'EOF') takes
             the lines up to its end word. The lines after a command, up to the next "$ " line,
             are what it prints, standard output and standard error together. A command that
             reads no input of its own (no <, no |, no here-document) gets what the text shows
             typed after its prompts: in a line "PROMPT : ANSWER" (or "PROMPT :" for Return
             alone), ANSWER is typed after the prompt text "PROMPT : ", and the output it
             prints is compared with the answers put back after their prompts. A command must
             end with status 0, unless the next command of the block is "echo $?", which shows
             the status.
```pycon      a Python session: ">>> " and "... " lines are typed, the other lines what Python
             prints, compared as doctest compares them.

The examples of a file run in order, in one scratch folder DIR that holds a link to every entry of
the top of SOURCE and "build", a link to BUILD, so that the commands are written as a user runs them
from the top of the clone (./build/kalvo, examples/plant.csv). Each console block is one shell;
the Python blocks are one session. python3 is PYTHON, and the package kalvo is BUILD/python.
Lines are compared without their trailing blanks, and a block's trailing empty lines are dropped.
A relative link of the file to a file that is not there fails it too.
"""

import argparse
import difflib
import doctest
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(?P<indent>[ \t]*)(?P<fence>`{3,}|~{3,})(?P<info>[^`]*)$")
# A here-document's end word: <<EOF, <<'EOF', <<"EOF", <<-EOF
HEREDOC = re.compile(r"<<(-?)\s*(['\"]?)([A-Za-z_][A-Za-z_0-9]*)\2")
# A prompt of the dialog with what was typed after it, as a terminal shows it: " PROMPT : ANSWER".
ANSWERED = re.compile(r"^(?P<prompt>.*? :)(?: (?P<answer>.*))?$")
TIMEOUT = 600  # seconds for one console block


class Block:
    """A fenced block of kind `kind` ("console" or "pycon") at line `line` (from 1) of its file."""

    def __init__(self, kind, line, lines):
        self.kind, self.line, self.lines = kind, line, lines


def blocks(path):
    """The example blocks of a Markdown file, in order."""
    found = []
    with open(path, encoding="utf-8") as f:
        text = f.read().split("\n")
    i = 0
    while i < len(text):
        m = FENCE.match(text[i])
        if not m:
            i += 1
            continue
        indent, fence, info = m.group("indent"), m.group("fence"), m.group("info").strip()
        start = i + 1
        body = []
        i += 1
        while i < len(text):
            line = text[i]
            closing = line.strip()
            if closing.startswith(fence) and set(closing) == {fence[0]}:
                break
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1
        if info in ("console", "pycon"):
            found.append(Block(info, start, body))
    return found


class Command:
    """One command of a console block: its text, where it stands, and what it is shown to print."""

    def __init__(self, text, line):
        self.text, self.line, self.shown = text, line, []

    def reads_terminal(self):
        """True when the command reads no input of its own: what is typed at its prompts is its input."""
        return not re.search(r"<|\|", self.text)

    def answers(self):
        """The (prompt, answer) pairs the shown output types, in order."""
        if not self.reads_terminal():
            return []
        pairs = []
        for line in self.shown:
            m = ANSWERED.match(line.rstrip())
            if m:
                pairs.append((m.group("prompt") + " ", m.group("answer") or ""))
        return pairs


def commands(block, path):
    """The commands of a console block, each with the lines it is shown to print."""
    out = []
    lines = block.lines
    i = 0
    while i < len(lines):
        line = lines[i]
        where = block.line + 1 + i
        if line.startswith("$ "):
            text = line[2:]
            i += 1
            while text.endswith("\\") and i < len(lines):
                text += "\n" + lines[i]
                i += 1
            heredoc = HEREDOC.search(text)
            if heredoc:
                end, strip = heredoc.group(3), heredoc.group(1) == "-"
                while i < len(lines):
                    text += "\n" + lines[i]
                    i += 1
                    if (lines[i - 1].lstrip("\t") if strip else lines[i - 1]) == end:
                        break
                else:
                    raise SystemExit("%s:%d: the here-document never ends with %s" % (path, where, end))
            out.append(Command(text, where))
            continue
        if not out:
            raise SystemExit("%s:%d: a console block starts with a command, \"$ ...\"" % (path, where))
        out[-1].shown.append(line)
        i += 1
    return out


def trimmed(lines):
    """Lines without trailing blanks, without trailing empty lines."""
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def terminal_view(printed, pairs):
    """What a terminal shows for the output `printed` of a run answered with `pairs`: each answer and
    its line end after its prompt. None when a prompt is not printed where the answers expect it."""
    at = 0
    for prompt, answer in pairs:
        found = printed.find(prompt, at)
        if found < 0:
            return None
        end = found + len(prompt)
        printed = printed[:end] + answer + "\n" + printed[end:]
        at = end + len(answer) + 1
    return printed


def run_console(block, path, scratch, env):
    """Runs a console block in one shell; returns the list of failures."""
    cmds = commands(block, path)
    work = tempfile.mkdtemp(prefix="console-", dir=os.path.dirname(scratch))
    script = ["cd %s" % shquote(scratch)]
    for k, c in enumerate(cmds):
        typed = "".join(answer + "\n" for _, answer in c.answers())
        with open(os.path.join(work, "%d.in" % k), "w", encoding="utf-8") as f:
            f.write(typed)
        # The status of a command is the $? of the next one, as in a shell session.
        w = shquote(work)
        script.append("{ %s\n} >%s/%d.out 2>&1 <%s/%d.in; echo $? >%s/%d.status; (exit $(cat %s/%d.status))"
                      % (c.text, w, k, w, k, w, k, w, k))
    try:
        subprocess.run(["bash", "-c", "\n".join(script)], env=env, stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                       check=False)
    except subprocess.TimeoutExpired:
        return ["%s:%d: the block did not end within %d s" % (path, block.line, TIMEOUT)]
    failures = []
    for k, c in enumerate(cmds):
        with open(os.path.join(work, "%d.out" % k), encoding="utf-8", errors="backslashreplace") as f:
            printed = f.read()
        try:
            with open(os.path.join(work, "%d.status" % k)) as f:
                status = int(f.read())
        except (OSError, ValueError):
            status = None
        shown_status = k + 1 < len(cmds) and cmds[k + 1].text.strip() == "echo $?"
        first = c.text.split("\n")[0]
        if status != 0 and not shown_status:
            failures.append("%s:%d: $ %s\nended with status %s (show it with \"$ echo $?\" after it when "
                            "meant):\n%s" % (path, c.line, first, status, printed))
            continue
        view = terminal_view(printed, c.answers())
        if view is None:
            failures.append("%s:%d: $ %s\ndid not print the prompts its answers are typed after:\n%s"
                            % (path, c.line, first, printed))
            continue
        want, got = trimmed(c.shown), trimmed(view.split("\n"))
        if want != got:
            diff = difflib.unified_diff(want, got, "as the text shows it", "as it prints it", lineterm="")
            failures.append("%s:%d: $ %s\nprints other lines than the text shows:\n%s"
                            % (path, c.line, first, "\n".join(diff)))
    shutil.rmtree(work, ignore_errors=True)
    return failures


def run_pycon(block, path, globs, runner):
    """Runs a Python block as a doctest in the session `globs`; returns the list of failures."""
    text = "\n".join(block.lines) + "\n"
    test = doctest.DocTestParser().get_doctest(text, globs, "%s:%d" % (path, block.line), path, block.line)
    report = []
    result = runner.run(test, out=report.append, clear_globs=False)
    globs.update(test.globs)  # (a doctest works on a copy): the next block goes on with its names
    if result.failed:
        return ["".join(report)]
    return []


def broken_links(source, path):
    """The relative links of the file, [text](target), whose target file is not there (the README is
    no chapter, so Sphinx does not check its links)."""
    with open(os.path.join(source, path), encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)  # not in code
    broken = []
    for m in re.finditer(r"\]\(([^)#\s]+)(#[^)]*)?\)", text):
        target = m.group(1)
        if re.match(r"[a-z]+:", target):
            continue  # a URL
        if not os.path.exists(os.path.join(source, os.path.dirname(path), target)):
            broken.append("%s: a link to %s, which is not there" % (path, target))
    return broken


def shquote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def scratch_folder(source, build, scratch):
    """An empty DIR with links to the top of the source tree, and build -> the build folder."""
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    for name in os.listdir(source):
        if name.startswith("build") or name == ".git":
            continue
        os.symlink(os.path.join(source, name), os.path.join(scratch, name))
    os.symlink(build, os.path.join(scratch, "build"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("file")
    a = parser.parse_args()
    source, build, scratch = (os.path.abspath(p) for p in (a.source, a.build, a.scratch))
    path = os.path.relpath(os.path.abspath(a.file), source)

    scratch_folder(source, build, scratch)
    # python3 is the Python the package is built for, and it finds the package in the build folder.
    shims = os.path.join(os.path.dirname(scratch), os.path.basename(scratch) + "-bin")
    shutil.rmtree(shims, ignore_errors=True)
    os.makedirs(shims)
    os.symlink(a.python, os.path.join(shims, "python3"))
    env = dict(os.environ)
    env.update(PATH=shims + os.pathsep + env.get("PATH", "/usr/bin:/bin"), LC_ALL="C.UTF-8",
               PYTHONPATH=os.path.join(build, "python"), PYTHONDONTWRITEBYTECODE="1")
    sys.path.insert(0, os.path.join(build, "python"))
    os.chdir(scratch)

    found = blocks(os.path.join(source, path))
    failures = broken_links(source, path)
    globs = {"__name__": "__main__"}
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for block in found:
        if block.kind == "console":
            failures += run_console(block, path, scratch, env)
        else:
            failures += run_pycon(block, path, globs, runner)
    consoles = sum(b.kind == "console" for b in found)
    print("%s: %d console and %d Python examples" % (path, consoles, len(found) - consoles))
    for f in failures:
        print("\n" + f)
    if failures:
        print("\n%s: %d failures: examples that print other than the text shows, or broken links"
              % (path, len(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
