"""Points from several threads at once equal the serial ones; the docstrings and the type stub
name every input and quantity with its unit, and every public name has a docstring."""
import concurrent.futures
import inspect
import os
import pydoc
import runpy

import pytest

import kalvo
from conftest import FIXTURES, TYPICAL


def test_threads_give_the_serial_results():
    curve = kalvo.Curve.read(os.path.join(FIXTURES, "five.dat"))
    points = [dict(TYPICAL, sr=1 + 0.1 * k) for k in range(24)]
    for k in range(0, 24, 3):
        points[k].update(curve=curve, tsfin=65, nsub=200)
    serial = [kalvo.point(**p).to_dict() for p in points]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        parallel = [r.to_dict() for r in pool.map(lambda p: kalvo.point(**p), points)]
    assert parallel == serial


def test_help_is_enough_to_use_it():
    text = pydoc.render_doc(kalvo.point, renderer=pydoc.plaintext)
    for key, info in kalvo.inputs().items():
        assert key in text and info["unit"] in text, key
    result = pydoc.render_doc(kalvo.Result, renderer=pydoc.plaintext)
    for key, q in kalvo.quantities().items():
        assert key in result, key
        assert getattr(kalvo.Result, key).__doc__.endswith("[%s]" % (q["unit"] or "-")), key


def test_every_public_name_has_a_docstring():
    """The manual's reference of the package is made of its docstrings: every name of
    kalvo.__all__, and every public function, method and property of its classes, says what it is;
    a public attribute of a class (a slot) is named in the class's docstring."""
    missing = []
    for name in kalvo.__all__:
        if name.startswith("__"):
            continue  # __version__, a string
        obj = getattr(kalvo, name)
        if not (inspect.getdoc(obj) or "").strip():
            missing.append("kalvo.%s" % name)
        if not inspect.isclass(obj):
            continue
        for attr, member in vars(obj).items():
            if attr.startswith("_"):
                continue
            if isinstance(member, (staticmethod, classmethod)):
                member = member.__func__
            if inspect.ismemberdescriptor(member):
                documented = attr in (obj.__doc__ or "")
            else:
                documented = bool((getattr(member, "__doc__", None) or "").strip())
            if not documented:
                missing.append("kalvo.%s.%s" % (name, attr))
    assert not missing, "without a docstring: " + ", ".join(missing)


def test_the_type_stub_names_everything():
    with open(os.path.join(os.path.dirname(kalvo.__file__), "__init__.pyi")) as f:
        stub = f.read()
    for key in list(kalvo.quantities()) + list(kalvo.inputs()):
        assert key in stub, key
    for name in kalvo.__all__:
        assert name in stub, name


def test_the_example_draws_the_design_chart(tmp_path):
    pytest.importorskip("matplotlib", reason="matplotlib is not installed (Debian: python3-matplotlib)")
    example = runpy.run_path(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "design_chart.py"))
    example["main"](str(tmp_path / "chart.png"))
    assert (tmp_path / "chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_design_chart_draws_every_point_that_meets_the_target_and_counts_the_others(tmp_path, capsys):
    # Once only the points of state "ok" were drawn, so that each curve stopped where the ratio left
    # its usual range though 70 % was still met, and "0 points left out (ok)" was printed for every
    # state the column can hold.
    pytest.importorskip("matplotlib", reason="matplotlib is not installed (Debian: python3-matplotlib)")
    example = runpy.run_path(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "design_chart.py"))
    study = example["design_study"]()
    fig = example["main"](str(tmp_path / "chart.png"))
    said = capsys.readouterr().out.splitlines()
    curves = [line for line in fig.axes[0].get_lines() if line.get_label().startswith("frecir = ")]
    assert [c.get_label() for c in curves] == ["frecir = 0", "frecir = 0.2", "frecir = 0.5"]
    for curve, (frecir, points) in zip(curves, study.groupby("frecir")):
        states = points.state.astype(str)
        reached = ~states.str.contains("target_unreachable")
        # Drawn: every point whose ratio meets 70 % (within the search's tolerance), ok or flagged.
        assert list(curve.get_xdata()) == list(points.approach[reached])
        assert list(curve.get_ydata()) == list(points.sr[reached])
        assert (abs(points.so2_removal[reached] - 70) < 0.05).all()
        assert states[reached].str.startswith("outside_usual_range").any()  # the points once dropped
        line = next(s for s in said if s.startswith("frecir = %g:" % frecir))
        assert line.startswith("frecir = %g: %d of %d points drawn" % (frecir, reached.sum(), len(points)))
        assert "%d left out" % (~reached).sum() in line
        diffusion = states[~reached].str.contains("limited_by_diffusion").sum()
        assert "%d limited by diffusion" % diffusion in line
    assert not any(" 0 " in s for s in said), said
