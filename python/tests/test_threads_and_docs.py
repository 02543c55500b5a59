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
