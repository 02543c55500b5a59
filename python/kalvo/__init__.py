"""KALVO: the spray dryer absorber of one operating point, in Python.

Hot flue gas is cooled by an atomised lime slurry; the droplets dry and the lime absorbs SO2.
For one operating point the package computes the flue-gas state, the drying of one slurry
droplet (optionally with a hygroscopic additive described by its desorption curve), the
conversion of the lime, limited by the diffusion of SO2 and by the dissolution of the lime, and,
given the flue-gas flow, the plant balance. It is the library of the console programs kalvo and
kalvo-sweep: every number is the same single-precision value they print.

    >>> import kalvo
    >>> r = kalvo.point(tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5)
    >>> round(r.so2_removal, 3)
    48.48

The functions:
    point(**inputs)                     one operating point -> Result
    solve(target=, solve=, **inputs)    the input that gives a wanted value -> Result
    sweep(vary={...}, **inputs)         a design study -> pandas.DataFrame (outside the GIL, on all cores)
    Curve.read(path), Curve(u, phi, base)   a checked desorption curve
    inputs(), quantities(), conditions()    what the inputs, reported quantities and states mean

Inputs are keywords with kalvo-sweep's option names (tgin, tgout, h2o, so2, sr, frecir, diam,
bsorb, approach, flow, the physical data rhow ... hevap, and tsfin, meth, nsub with curve=);
help(kalvo.point) lists them with their units and defaults. Errors are InputError (a ValueError)
with a one-line reason, and FileNotFoundError for a curve file that is not there.
"""

from __future__ import annotations

import os
import re
from collections import namedtuple
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from . import _kalvo

__all__ = [
    "Curve",
    "InputError",
    "Result",
    "PointWarning",
    "conditions",
    "inputs",
    "point",
    "quantities",
    "solve",
    "sweep",
    "__version__",
]

__version__ = _kalvo.version()

InputError = _kalvo.InputError
InputError.__doc__ = (
    "An input the library refuses: a missing or unknown input, a value the input cannot take, a "
    "desorption curve that fails a check, a target that cannot be solved for. A ValueError; its "
    "message is the library's one-line reason."
)

_INPUTS: List[Dict[str, Any]] = _kalvo.inputs()
_QUANTITIES: List[Dict[str, Any]] = _kalvo.quantities()
_CONDITIONS: List[Tuple[str, str]] = _kalvo.conditions()
_INPUT_KEYS = [i["key"] for i in _INPUTS]
_QUANTITY_KEYS = [q["key"] for q in _QUANTITIES]
# The columns of a study's rows, as the library gives them: without and with the plant balance.
_COLUMNS = {plant: _kalvo.columns(plant) for plant in (False, True)}

PointWarning = namedtuple("PointWarning", ["condition", "message"])
PointWarning.__doc__ = "A condition of a point (see conditions()) and a one-line description of what happened."


def _unit(unit: str) -> str:
    return unit if unit else "-"


def inputs() -> Dict[str, Dict[str, Any]]:
    """The keyed inputs: key -> dict(unit, meaning, default, required, integer, hygroscopic,
    physical, plant), in the order the dialog asks them."""
    return {i["key"]: dict(i) for i in _INPUTS}


def quantities() -> Dict[str, Dict[str, Any]]:
    """The reported quantities: key -> dict(label, unit, meaning, plant), in the dialog's print
    order; label is the dialog's line label, plant marks the flows of the plant balance."""
    return {q["key"]: dict(q) for q in _QUANTITIES}


def conditions() -> Dict[str, str]:
    """What a point's state can name: condition -> its meaning. A point is "ok" when none holds."""
    return dict(_CONDITIONS)


class Curve:
    """A desorption curve of the hygroscopic additive, checked once when it is made.

    Equilibrium relative humidity [-, a fraction] against moisture content [kg H2O/kg Ca(OH)2],
    2 to 500 points with strictly increasing moisture contents that are not negative, every
    relative humidity above 0 and at most 1, and the correction base [-] above 0. A curve whose
    relative humidity falls somewhere is used as written; its `warning` says where, and every
    point computed with it has the state curve_not_rising.

        Curve.read("five.dat")                 the data file kalvo reads
        Curve([0.05, 0.1, 1.0], [0.2, 0.4, 0.9], base=1.0)
    """

    __slots__ = ("_c",)

    def __init__(self, moisture: Iterable[float], humidity: Iterable[float], base: float) -> None:
        try:
            u = [float(x) for x in moisture]
            phi = [float(x) for x in humidity]
            b = float(base)
        except (TypeError, ValueError) as e:
            raise InputError("a desorption curve takes numbers: %s" % e) from None
        self._c = _kalvo.Curve.from_points(u, phi, b)

    @classmethod
    def read(cls, path: Union[str, "os.PathLike[str]"]) -> "Curve":
        """Reads a curve file (point count and correction base, then moisture content and relative
        humidity per point). FileNotFoundError when it is not there, InputError when it cannot be
        used (the reason names the file and the point)."""
        curve = cls.__new__(cls)
        curve._c = _kalvo.Curve.read(os.fspath(path))
        return curve

    @property
    def moisture(self) -> List[float]:
        """Moisture contents of the points [kg H2O/kg Ca(OH)2]."""
        return list(self._c.moisture)

    @property
    def humidity(self) -> List[float]:
        """Equilibrium relative humidities of the points [-]."""
        return list(self._c.humidity)

    @property
    def base(self) -> float:
        """Correction base of the initial moisture content [-]."""
        return self._c.base

    @property
    def source(self) -> str:
        """The file the curve was read from, or "points"."""
        return self._c.source

    @property
    def warning(self) -> str:
        """Where the relative humidity falls, or "" for a rising curve."""
        return self._c.warning

    def __len__(self) -> int:
        return len(self._c)

    def __repr__(self) -> str:
        return "Curve(%d points, base %g, from %s)" % (len(self), self.base, self.source)


class Result:
    """One computed operating point.

    Every reported quantity is an attribute (see quantities(); e.g. .so2_removal [%],
    .drying_time [s]): a float, the single-precision value kalvo prints, or None where it is not
    computed (below the dew point only the gas state is; the plant balance only with a flow).
    .state is "ok" or the conditions that hold, ';'-separated; .warnings the PointWarning of each;
    .inputs the inputs as used (defaults derived from TGOUT, TGOUT found for an approach, the
    input found by solve()), each the decimal the CSV writes (0.2, not 0.20000000298); .curve the
    curve file or None; .to_dict() all of it as one row, in the order of kalvo-sweep's columns.
    """

    __slots__ = ("_values", "state", "warnings", "inputs", "curve")

    def __init__(self, d: Mapping[str, Any]) -> None:
        self._values: List[Optional[float]] = d["values"]
        self.state: str = d["state"]
        self.warnings: List[PointWarning] = [PointWarning(*w) for w in d["warnings"]]
        self.inputs: Dict[str, float] = dict(d["used"])
        self.curve: Optional[str] = d["curve"]

    @property
    def ok(self) -> bool:
        """True when the state is "ok": every quantity computed and finite, no warning."""
        return self.state == "ok"

    def to_dict(self) -> Dict[str, Any]:
        """The point as one row of kalvo-sweep: every input used, the curve, the state, every
        quantity (None where it has no value)."""
        row: Dict[str, Any] = {}
        for c in _COLUMNS[True]:
            kind = c["kind"]
            if kind == "input":
                row[c["name"]] = self.inputs.get(c["name"])
            elif kind == "quantity":
                row[c["name"]] = self._values[c["index"]]
            else:
                row[c["name"]] = self.curve if kind == "curve" else self.state
        return row

    def __repr__(self) -> str:
        shown = ", ".join(
            "%s=%s" % (k, "None" if v is None else "%.6g" % v)
            for k, v in zip(_QUANTITY_KEYS, self._values)
            if k in ("so2_removal", "drying_time", "wet_bulb_temperature") and v is not None
        )
        return "Result(state=%r, %s)" % (self.state, shown)


def _quantity_property(index: int, q: Mapping[str, Any]) -> property:
    return property(lambda self: self._values[index], doc="%s [%s]" % (q["meaning"], _unit(q["unit"])))


for _i, _q in enumerate(_QUANTITIES):
    setattr(Result, _q["key"], _quantity_property(_i, _q))
Result.__doc__ += "\n    Quantities:\n" + "".join(
    "        %-44s %s\n" % ("%s [%s]" % (q["key"], _unit(q["unit"])), q["meaning"]) for q in _QUANTITIES
)


def _number(key: str, value: Any) -> float:
    if isinstance(value, bool) or not hasattr(value, "__float__"):
        raise InputError("%s takes a number, not %r" % (key, value))
    try:
        return float(value)
    except (TypeError, ValueError, OverflowError) as e:
        raise InputError("%s takes a number: %s" % (key, e)) from None


def _curve(curve: Any) -> Any:
    if curve is None:
        return None
    if isinstance(curve, Curve):
        return curve._c
    if isinstance(curve, (str, os.PathLike)):
        return Curve.read(curve)._c
    raise InputError("curve takes a Curve or the path of a curve file, not %r" % (curve,))


def _values(given: Mapping[str, Any]) -> Dict[str, float]:
    values = {}
    for key, value in given.items():
        if key not in _INPUT_KEYS:
            raise InputError("no input is called '%s' (see kalvo.inputs())" % key)
        if value is not None:
            values[key] = _number(key, value)
    return values


_TARGET = re.compile(r"^\s*([a-z0-9_]+)\s*=\s*(.+)$")


def _text_number(key: str, text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise InputError("%s: %r is not a number" % (key, text)) from None


def _target(target: Any, solve: Any, tolerance: Any) -> Tuple[str, float, str, float, float, float]:
    """(quantity, value, input, low, high, tolerance) from target=("so2_removal", 70) or
    "so2_removal=70", and solve=("sr", 0.5, 6) or "sr=0.5:6"."""
    if isinstance(target, str):
        m = _TARGET.match(target)
        if not m:
            raise InputError("target wants 'QUANTITY=VALUE' or (quantity, value); got %r" % target)
        target = (m.group(1), _text_number("target", m.group(2)))
    if isinstance(solve, str):
        m = _TARGET.match(solve)
        if not m or m.group(2).count(":") != 1:
            raise InputError("solve wants 'INPUT=LOW:HIGH' or (input, low, high); got %r" % solve)
        solve = (m.group(1),) + tuple(_text_number("solve", t) for t in m.group(2).split(":"))
    try:
        quantity, value = target
        name, low, high = solve
    except (TypeError, ValueError):
        raise InputError("target wants (quantity, value) and solve (input, low, high)") from None
    if not isinstance(quantity, str) or not isinstance(name, str):
        raise InputError("target and solve name a quantity and an input by their keys")
    return (
        quantity,
        _number("target", value),
        name,
        _number("solve", low),
        _number("solve", high),
        _number("tolerance", tolerance),
    )


def _inputs_doc() -> str:
    lines = []
    for i in _INPUTS:
        lines.append(
            "        %-9s %-9s %s [%s]" % (i["key"], i["unit"], i["meaning"], i["default"])
        )
    return "\n".join(lines)


def point(*, curve: Any = None, **inputs: Any) -> Result:
    """One operating point of the absorber, as the dialog of kalvo computes it.

    Keyword inputs (unit, meaning, [default]; those marked [required] must be given, with tgout
    or instead approach):
{inputs}
        curve     Curve or path   the desorption curve of the hygroscopic additive [none]

    A Python number is rounded to the nearest single-precision value, as a typed decimal is.
    Returns a Result, whose attributes are the reported quantities with their units (see
    help(kalvo.Result)). Raises InputError for a missing, unknown or impossible input.
    """
    return Result(_kalvo.point(_values(inputs), _curve(curve)))


def solve(*, target: Any, solve: Any, tolerance: float = 0.01, curve: Any = None, **inputs: Any) -> Result:
    """The input that gives a wanted value of a reported quantity, the other inputs fixed.

        kalvo.solve(target=("so2_removal", 70), solve=("sr", 0.5, 6), tgin=150, tgout=70, ...)
        kalvo.solve(target="so2_removal=70", solve="sr=0.5:6", ...)

    target: (quantity, value) or "QUANTITY=VALUE", the value in the quantity's unit.
    solve: (input, low, high) or "INPUT=LOW:HIGH", the bracket of the input searched.
    tolerance: how close the quantity must come to the value, in its unit [0.01].
    The other inputs as for point(); the input solved for is not given.

    The bracket is sampled at 16 even steps and the first sign change from low on is narrowed by
    halving until the quantity is within the tolerance. The Result is the point at the solution,
    the input found in .inputs. When no input in the bracket meets the target, the Result is the
    closest point sampled and its state says target_unreachable (for so2_removal also the limit
    in the way: limited_by_diffusion or limited_by_dissolution); several_solutions when the
    quantity is not monotone over the bracket (the solution nearest low is given).
    """
    return Result(_kalvo.solve(_values(inputs), _curve(curve), _target(target, solve, tolerance)))


def sweep(
    vary: Mapping[str, Sequence[float]],
    *,
    jobs: Optional[int] = None,
    target: Any = None,
    solve: Any = None,
    tolerance: float = 0.01,
    curve: Any = None,
    **inputs: Any,
):
    """A design study: the points of one or two swept inputs, as a pandas DataFrame.

        kalvo.sweep({"approach": numpy.linspace(8, 20, 13), "sr": [1.0, 1.5, 2.0]},
                    tgin=150, h2o=10, so2=1000, frecir=0.2, diam=50, bsorb=0.5)

    vary: input key -> its values; one or two inputs, the first varying fastest.
    jobs: threads [one per core]; the result does not depend on it. The points are computed
    outside the GIL.
    target, solve, tolerance: as for solve(), solved at every point.
    The other inputs as for point().

    The DataFrame has the columns and rows of kalvo-sweep's CSV for the same inputs, in the
    library's order of columns: every input with the value used (a float, the decimal the CSV
    writes: 0.2, not 0.20000000298; NaN where it has none), "curve", "state" (a categorical
    column), every quantity (float32, which displays as the CSV writes it; NaN where not computed
    or not finite); then, only when flow is given, varied or solved for, the flue-gas flow and the
    flows of the plant balance. df.attrs["units"] maps each column but the state to its unit, as
    the CSV header gives it ("-" for a number without unit).
    """
    import numpy as np
    import pandas as pd

    if not isinstance(vary, Mapping):
        raise InputError("vary takes a dict: input key -> values")
    axes = []
    for key, values in vary.items():
        if key not in _INPUT_KEYS:
            raise InputError("no input is called '%s' (see kalvo.inputs())" % key)
        if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
            raise InputError("vary[%r] takes a sequence of numbers" % key)
        axes.append((key, [_number(key, v) for v in values]))
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1 or jobs > 1024):
        raise InputError("jobs takes a number of threads from 1 to 1024, or None for one per core")
    wanted = None if target is None and solve is None else _target(target, solve, tolerance)
    c = _curve(curve)
    arrays = _kalvo.sweep(_values(inputs), c, axes, wanted, 0 if jobs is None else jobs)
    n = arrays["codes"].shape[0]
    # The columns in the library's order, each a view of the arrays (no copy): runs of neighbouring
    # numeric columns are one frame each, the frames side by side.
    frames = []
    units: Dict[str, str] = {}
    taken = {"input": 0, "quantity": 0}
    run: List[str] = []
    run_kind = None

    def close_run() -> None:
        if run:
            start = taken[run_kind] - len(run)
            block = arrays["inputs" if run_kind == "input" else "quantities"][:, start : taken[run_kind]]
            frames.append(pd.DataFrame(block, columns=list(run), copy=False))
            run.clear()

    for col in _COLUMNS[bool(arrays["plant"])]:
        name, kind = col["name"], col["kind"]
        if col["unit"]:
            units[name] = col["unit"]
        if kind in taken:
            if kind != run_kind:
                close_run()
                run_kind = kind
            run.append(name)
            taken[kind] += 1
            continue
        close_run()
        run_kind = None
        if kind == "curve":
            text = pd.Series(np.full(n, c.source if c is not None else None, dtype=object), name=name)
        else:  # the state: few distinct values, so a categorical column
            text = pd.Series(pd.Categorical.from_codes(arrays["codes"], categories=arrays["states"]), name=name)
        frames.append(text.to_frame())
    close_run()
    df = pd.concat(frames, axis=1, copy=False)
    df.attrs["units"] = units
    return df


point.__doc__ = point.__doc__.replace("{inputs}", _inputs_doc())
