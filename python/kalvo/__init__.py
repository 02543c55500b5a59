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
    cases(df, **inputs)                 operating points row by row (a plant log) -> pandas.DataFrame
    fit(df, fit=, measured=, **inputs)  inputs calibrated to measured values -> Fit
    sensitivity(bounds, **inputs)       which input matters: the tornado of a point -> pandas.DataFrame
    monte_carlo(uncertain, samples=N, **inputs)   how sure the answer is -> MonteCarlo (summary and
                                        samples as DataFrames; client= a Dask client runs it on a cluster)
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
import warnings
from collections import namedtuple
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from . import _kalvo

__all__ = [
    "Curve",
    "Fit",
    "InputError",
    "MonteCarlo",
    "Result",
    "PointWarning",
    "conditions",
    "inputs",
    "monte_carlo",
    "point",
    "quantities",
    "sensitivity",
    "Guarantee",
    "solve",
    "sweep",
    "cases",
    "fit",
    "__version__",
]

__version__ = _kalvo.version()

InputError = _kalvo.InputError
InputError.__doc__ = (
    "An input the library refuses: a missing or unknown input, a value outside the hard bounds of "
    "its input (not physical), a desorption curve that fails a check, a target that cannot be "
    "solved for. A ValueError; its message is the library's one-line reason, and its attributes "
    "say what was refused without reading the message: .input (the input's key, or None), .value "
    "(the value refused, or None) and .range (the range it must lie in, as text, or None)."
)

_INPUTS: List[Dict[str, Any]] = _kalvo.inputs()
_QUANTITIES: List[Dict[str, Any]] = _kalvo.quantities()
_CONDITIONS: List[Tuple[str, str]] = _kalvo.conditions()
_INPUT_KEYS = [i["key"] for i in _INPUTS]
_QUANTITY_KEYS = [q["key"] for q in _QUANTITIES]
# The columns of a study's rows, as the library gives them, by the parts its points compute (a bit
# each: the core, the plant balance, the emission, the filter, the vessel, a spray); _ALL: every one.
_COLUMNS = {parts: _kalvo.columns(parts) for parts in range(1, 64, 2)}
_ALL = _COLUMNS[63]
_INPUT_INFO = {i["key"]: i for i in _INPUTS}


def _column_unit(key: str) -> str:
    """The unit of an input or quantity as kalvo-sweep's CSV header writes it."""
    for col in _ALL:
        if col["name"] == key:
            return col["unit"]
    raise KeyError(key)

PointWarning = namedtuple("PointWarning", ["condition", "message"])
PointWarning.__doc__ = "A condition of a point (see conditions()) and a one-line description of what happened."


def _unit(unit: str) -> str:
    return unit if unit else "-"


def inputs() -> Dict[str, Dict[str, Any]]:
    """The keyed inputs: key -> dict(unit, meaning, default, required, integer, hygroscopic,
    physical, plant, emission, name, hard, usual, usual_source, step, plant_variation,
    plant_relative, plant_source), in the order the dialog asks them. hard is the range where the
    input has a physical meaning (a value outside raises InputError), usual the range usual in
    spray dryer absorbers (a value outside is computed, and the state says
    outside_usual_range:KEY), usual_source what that range rests on, step the step of a point that
    reads it first; plant_variation the variation typical of an operating plant either side of the
    value (a fraction of it where plant_relative; 0 for an input a plant does not vary),
    plant_source what it rests on."""
    return {i["key"]: dict(i) for i in _INPUTS}


def quantities() -> Dict[str, Dict[str, Any]]:
    """The reported quantities: key -> dict(label, unit, meaning, plant, emission, step,
    direction), in the dialog's print order; label is the dialog's line label, plant marks the
    flows of the plant balance, emission the SO2 at a reference O2, step the step of a point that
    computes it, direction where it is better for the plant: "more" (the removal, the
    conversion), "less" (an emission, a feed or a flow that costs) or "none"."""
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
        for c in _ALL:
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


def _values(given: Mapping[str, Any]) -> Dict[str, Any]:
    values: Dict[str, Any] = {}
    for key, value in given.items():
        if key == "spray":  # the text of a spread of droplet sizes, which the library reads
            if value is not None:
                if not isinstance(value, str):
                    raise InputError("spray takes text, 'rosin-rammler:D63:N' or 'log-normal:D50:SIGMA'")
                values[key] = value
            continue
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


_COMPARISONS = ("=", ">=", "<=")


def _quantity_value(target: Any) -> Tuple[str, str, float]:
    """(quantity, comparison, value) from "so2_out_ref<=400" (read by the library, as kalvo-sweep
    reads --target), ("so2_removal", 70) or ("so2_out_ref", "<=", 400)."""
    if isinstance(target, str):
        if not any(c in target for c in "<>="):
            raise InputError("target wants 'QUANTITY=VALUE' or (quantity, value); got %r" % target)
        quantity, comparison, value = _kalvo.quantity_value(target)
        return quantity, comparison, value
    if isinstance(target, (tuple, list)) and len(target) == 3 and target[1] in _COMPARISONS:
        quantity, comparison, value = target
    else:
        try:
            quantity, value = target
        except (TypeError, ValueError):
            raise InputError(
                "target wants 'QUANTITY=VALUE' (or <=, >=), (quantity, value) or (quantity, '<=', value)"
            ) from None
        comparison = "="
    if not isinstance(quantity, str):
        raise InputError("target names a quantity by its key, not %r" % (quantity,))
    return quantity, comparison, _number("target", value)


def _target(target: Any, solve: Any, tolerance: Any) -> Tuple[str, float, str, float, float, float, str]:
    """(quantity, value, input, low, high, tolerance, comparison) from target=("so2_removal", 70)
    or "so2_removal=70", and solve=("sr", 0.5, 6) or "sr=0.5:6"."""
    quantity, comparison, value = _quantity_value(target)
    target = (quantity, value)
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
        comparison,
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
        spray     text      'rosin-rammler:D63:N' or 'log-normal:D50:SIGMA': a spread of droplet
                            sizes in place of diam, the two numbers of its form [none]

    A Python number is rounded to the nearest single-precision value, as a typed decimal is.
    Returns a Result, whose attributes are the reported quantities with their units (see
    help(kalvo.Result)). Raises InputError for a missing or unknown input, for a value beyond the
    single-precision range or outside its input's hard bounds (kalvo.inputs()[key]["hard"]), and
    for an outgoing gas not colder than the inlet. A value outside the range usual in spray dryer
    absorbers is computed, and .state says outside_usual_range:KEY.
    """
    return Result(_kalvo.point(_values(inputs), _curve(curve)))


class Guarantee:
    """What solve() with a confidence found: the value of the input solved for at which the
    probability of meeting the target over the samples reaches the confidence.

    .input        the input solved for
    .value        the value found (where the confidence is not reached: where the probability
                  sampled is highest)
    .probability  the probability of meeting the target there, .interval its 95 % interval
                  (Wilson score)
    .name         the probability as the output names it, "P(so2_out_ref <= 400)"
    .reached      whether the confidence is reached (else the state says confidence_unreachable)
    .search_from  "low" or "high": the end of the bracket the search works from
    .nominal      the plain design target at the nominal inputs (each uncertain input at its mean),
                  or None where it is not met; .margin = value - nominal: what the uncertainty costs
    .state        the state of the point at the value found
    .row          pandas Series: the row of kalvo-sweep --confidence (every column)
    """

    __slots__ = ("input", "value", "probability", "interval", "name", "reached", "search_from", "nominal",
                 "margin", "state", "row")

    def __repr__(self) -> str:
        return "Guarantee(%s = %g, %s = %g (95 %% interval %g to %g), nominal %s, %s)" % (
            self.input, self.value, self.name, self.probability, self.interval[0], self.interval[1],
            "none" if self.nominal is None else "%g" % self.nominal, self.state)


def _guarantee_frame(text: str):
    """The rows of guarantees as the library writes them in JSON, as a DataFrame."""
    import json

    import pandas as pd

    data = json.loads(text)
    df = pd.DataFrame(data["rows"], columns=data["columns"])
    df.attrs["units"] = {c: u for c, u in zip(data["columns"], data["units"]) if u}
    return df


def _guarantees(axes: List[Tuple[str, List[float]]], target: Any, solve: Any, confidence: Any, uncertain: Any,
                uncertain_from: Any, samples: Any, seed: Any, jobs: Any, curve: Any, inputs: Mapping[str, Any]):
    """The rows of guarantees of solve() and sweep() with a confidence, as a DataFrame, and the
    target as _target() reads it."""
    wanted = _target(target, solve, 0.01)
    unc = _draws(uncertain, samples, seed)
    if confidence is not None:
        confidence = _number("confidence", confidence)
    if uncertain_from is not None:
        if not isinstance(uncertain_from, (str, os.PathLike)):
            raise InputError("uncertain_from takes the path of a fit file, not %r" % (uncertain_from,))
        uncertain_from = os.fspath(uncertain_from)
    text = _kalvo.guarantees(_values(inputs), _curve(curve), axes, wanted, confidence, unc, uncertain_from, seed,
                             samples, _jobs(jobs))
    return _guarantee_frame(text), wanted


def solve(
    *,
    target: Any,
    solve: Any,
    tolerance: float = 0.01,
    curve: Any = None,
    confidence: Optional[float] = None,
    uncertain: Optional[Mapping[str, Any]] = None,
    uncertain_from: Any = None,
    samples: int = 1000,
    seed: int = 1,
    jobs: Optional[int] = None,
    **inputs: Any,
) -> Any:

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

    With a confidence (a guarantee, as kalvo-sweep --confidence):

        kalvo.solve(target="so2_out_ref<=400", solve="sr=0.5:6", confidence=0.95,
                    uncertain={"bsorb": "normal:0.5:0.05"}, samples=10000, seed=1, ...)

    target: "QUANTITY<=VALUE" or "QUANTITY>=VALUE" (or (quantity, "<=", value)); confidence above
    0 and below 1; uncertain as for monte_carlo(), uncertain_from the path of a fit file
    (kalvo-sweep --fit-out) whose inputs are drawn together; samples, seed, jobs as for
    monte_carlo(); tolerance is not used. Returns a Guarantee (see help(kalvo.Guarantee)): the
    value of the input at which the probability of meeting the target, over the same samples at
    every value tried, reaches the confidence.
    """
    if confidence is None and uncertain is None and uncertain_from is None:
        wanted = _target(target, solve, tolerance)
        return Result(_kalvo.solve(_values(inputs), _curve(curve), wanted))
    df, wanted = _guarantees([], target, solve, confidence, uncertain, uncertain_from, samples, seed, jobs, curve,
                             inputs)
    row = df.iloc[0]
    g = Guarantee()
    g.input = wanted[2]
    g.value = float(row[g.input])
    g.probability = float(row["probability"])
    g.interval = (float(row["probability_low95"]), float(row["probability_high95"]))
    g.name = _kalvo.probability_name(row["target"])
    g.state = row["state"]
    g.reached = "confidence_unreachable" not in g.state.split(";")
    g.search_from = row["search_from"]
    nominal, margin = row["nominal_" + g.input], row["margin_" + g.input]
    g.nominal = None if nominal is None or nominal != nominal else float(nominal)
    g.margin = None if margin is None or margin != margin else float(margin)
    g.row = row
    return g



def sweep(
    vary: Mapping[str, Sequence[float]],
    *,
    jobs: Optional[int] = None,
    target: Any = None,
    solve: Any = None,
    tolerance: float = 0.01,
    curve: Any = None,
    confidence: Optional[float] = None,
    uncertain: Optional[Mapping[str, Any]] = None,
    uncertain_from: Any = None,
    samples: int = 1000,
    seed: int = 1,
    **inputs: Any,
):
    """A design study: the points of one or two swept inputs, as a pandas DataFrame.

        kalvo.sweep({"approach": numpy.linspace(8, 20, 13), "sr": [1.0, 1.5, 2.0]},
                    tgin=150, h2o=10, so2=1000, frecir=0.2, diam=50, bsorb=0.5)

    vary: input key -> its values; one or two inputs, the first varying fastest.
    jobs: threads [one per core]; the result does not depend on it. The points are computed
    outside the GIL.
    target, solve, tolerance: as for solve(), solved at every point.
    confidence, uncertain, uncertain_from, samples, seed: as for solve(), a guarantee at every
    point: the DataFrame then has the columns of kalvo-sweep --confidence (the point at the value
    found, then target, confidence, probability and its interval, search_from, nominal_INPUT and
    margin_INPUT), df.attrs["units"] their units.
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
    if confidence is not None or uncertain is not None or uncertain_from is not None:
        # Guarantees at every point: the rows of kalvo-sweep --confidence.
        return _guarantees(axes, target, solve, confidence, uncertain, uncertain_from, samples, seed, jobs,
                           curve, inputs)[0]
    wanted = None if target is None and solve is None else _target(target, solve, tolerance)
    c = _curve(curve)
    arrays = _kalvo.sweep(_values(inputs), c, axes, wanted, _jobs(jobs))
    return _frame(arrays, c)


def _jobs(jobs: Optional[int]) -> int:
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1 or jobs > 1024):
        raise InputError("jobs takes a number of threads from 1 to 1024, or None for one per core")
    return 0 if jobs is None else jobs


def _frame(arrays: Mapping[str, Any], c: Any, carried: Any = None):
    """The DataFrame of a study's arrays, as kalvo-sweep writes its rows: the carried columns (a
    DataFrame) first, then every input, the curve, the state, every quantity; the plant balance
    and the emission at a reference O2 last, when the study computes them. The columns of the
    study are views of the arrays (no copy; runs of neighbouring columns of one array are one
    frame each, the frames side by side), the state a categorical column."""
    import numpy as np
    import pandas as pd

    n = arrays["conditions"].shape[0]
    if "codes" in arrays:
        codes, states = arrays["codes"], arrays["states"]
    else:  # the parts of a run put together: the states found again from the masks
        masks, codes = np.unique(arrays["conditions"], return_inverse=True)
        states = [_kalvo.state(int(m)) for m in masks]
    frames = []
    if carried is not None:
        frames.append(pd.DataFrame({name: carried[name].to_numpy() for name in carried.columns}))
    units: Dict[str, str] = {}
    run: List[Mapping[str, Any]] = []

    def close_run() -> None:
        if run:
            source = arrays["inputs" if run[0]["kind"] == "input" else "quantities"]
            block = source[:, run[0]["index"] : run[-1]["index"] + 1]
            frames.append(pd.DataFrame(block, columns=[r["name"] for r in run], copy=False))
            run.clear()

    for col in _COLUMNS[int(arrays["parts"])]:
        name, kind = col["name"], col["kind"]
        if col["unit"]:
            units[name] = col["unit"]
        if kind in ("input", "quantity"):
            if run and (run[-1]["kind"] != kind or run[-1]["index"] + 1 != col["index"]):
                close_run()
            run.append(col)
            continue
        close_run()
        if kind == "curve":
            text = pd.Series(np.full(n, c.source if c is not None else None, dtype=object), name=name)
        else:
            text = pd.Series(pd.Categorical.from_codes(codes, categories=states), name=name)
        frames.append(text.to_frame())
    close_run()
    df = pd.concat(frames, axis=1, copy=False)
    if df.columns.has_duplicates:  # a carried column named as one of the study's: the study's holds
        df = df.loc[:, ~df.columns.duplicated(keep="last")]
    df.attrs["units"] = units
    return df


def _decimal(value: float) -> float:
    """A single-precision input as the decimal kalvo-sweep writes (0.4, not 0.4000000059604645)."""
    return _kalvo.decimal(value)


def sensitivity(
    bounds: Any = None,
    *,
    y: str = "so2_removal",
    jobs: Optional[int] = None,
    curve: Any = None,
    **inputs: Any,
):
    """Which input matters: the tornado of one point, as a pandas DataFrame.

        kalvo.sensitivity({"bsorb": (0.4, 0.6), "ratek": None}, tgin=150, tgout=70, h2o=10,
                          so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5)

    bounds: input key -> (low, high), or None for 10 % either side of its value as written (4.2
    gives 3.78 and 4.62); a list of keys for 10 % each; None (the default) for every real input
    with a value other than 0 at the point (not meth or nsub; xkfilm and hevap as derived from
    TGOUT); "plant" for every input over the variation typical of an operating plant, either side
    of its value (kalvo.inputs()[key]["plant_variation"], with its source). y: the quantity
    [so2_removal]. jobs: threads [one per core]. The point's inputs as for point(); every other
    input stays at the point while one varies.

    One row per input, the largest effect on y first, the columns of kalvo-sweep --sensitivity:
    input, meaning, unit, base, low, high, y at low, at the point and at high (named
    "<y>_low", "<y>_base", "<y>_high"), change (high less low), derivative (dy/dx at the point, a
    central difference over a tenth of the half-width of the bounds), elasticity (the per cent
    change of y per per cent change of the input at the point), state_low, state_high.
    df.attrs["quantity"] is y, df.attrs["base_state"] the state of the point, df.attrs["units"]
    the units of the y columns.
    """
    import pandas as pd

    if bounds is None:
        items = None
    elif isinstance(bounds, str) and bounds == "plant":
        items = "plant"
    else:
        if isinstance(bounds, (str, bytes)) or not hasattr(bounds, "__iter__"):
            raise InputError("bounds takes a dict: input key -> (low, high) or None, or a list of keys")
        pairs = bounds.items() if isinstance(bounds, Mapping) else [(key, None) for key in bounds]
        items = []
        for key, pair in pairs:
            if not isinstance(key, str):
                raise InputError("bounds name inputs by their keys, not %r" % (key,))
            if pair is None:
                items.append((key, None, None))
                continue
            try:
                low, high = pair
            except (TypeError, ValueError):
                raise InputError("bounds[%r] takes (low, high) or None" % key) from None
            items.append((key, _number(key, low), _number(key, high)))
    if not isinstance(y, str):
        raise InputError("y takes the key of a quantity (see kalvo.quantities()), not %r" % (y,))
    c = _curve(curve)
    result = _kalvo.sensitivity(_values(inputs), c, items, y, _jobs(jobs))
    rows = []
    for r in result["rows"]:
        info = _INPUT_INFO[r["input"]]
        rows.append(
            {
                "input": r["input"],
                "meaning": info["meaning"],
                "unit": _column_unit(r["input"]),
                "base": _decimal(r["base"]),
                "low": _decimal(r["low"]),
                "high": _decimal(r["high"]),
                y + "_low": r["y_low"],
                y + "_base": r["y_base"],
                y + "_high": r["y_high"],
                "change": r["change"],
                "derivative": r["derivative"],
                "elasticity": r["elasticity"],
                "state_low": r["state_low"],
                "state_high": r["state_high"],
            }
        )
    columns = ["input", "meaning", "unit", "base", "low", "high", y + "_low", y + "_base", y + "_high", "change",
               "derivative", "elasticity", "state_low", "state_high"]
    df = pd.DataFrame(rows, columns=columns)
    unit = _column_unit(y)
    df.attrs["quantity"] = y
    df.attrs["base_state"] = result["base"]["state"]
    df.attrs["units"] = {y + "_low": unit, y + "_base": unit, y + "_high": unit, "change": unit,
                         "derivative": unit + " per unit of the input", "elasticity": "% per %"}
    return df


class MonteCarlo:
    """What a Monte Carlo run of monte_carlo() says.

    .summary      pandas DataFrame, one row per uncertain input and per quantity (index: name):
                  unit, ok and not_ok (the samples that are and are not ok; a sample whose
                  inputs lie outside their usual ranges is ok), unusual (the ok samples with an
                  input outside its usual range), and over the ok samples mean, sd, p5, p50,
                  p95; with a target also target and probability on its quantity's row. The
                  rows and numbers of kalvo-sweep --uncertain.
    .samples      pandas DataFrame, one row per sample: the columns of sweep() (those of
                  kalvo-sweep --samples-out).
    .probability  the probability of meeting the target in .direction (a sample that is not ok
                  does not), or None without a target.
    .direction    "<=" or ">=": the direction of the probability (a target written with "=" is of
                  the quantity's good direction; refused for one better lower), or None.
    .name         the probability as the output names it, "P(so2_out_ref <= 400)", or None.
    .interval     (low, high): its 95 % interval (Wilson score), or None.
    .not_ok       the number of samples that are not ok.
    .seed, .target (quantity, value)
    """

    __slots__ = ("summary", "samples", "probability", "direction", "name", "interval", "not_ok", "seed",
                 "target")

    def __repr__(self) -> str:
        shown = "MonteCarlo(%d samples, seed %d, %d not ok" % (len(self.samples), self.seed, self.not_ok)
        if self.target is not None:
            shown += ", %s = %g (95 %% interval %g to %g)" % (
                self.name, self.probability, self.interval[0], self.interval[1])
        return shown + ")"


def _draws(uncertain: Any, samples: Any, seed: Any) -> List[Any]:
    """The uncertain inputs as the module passes them, [(key, distribution)] ([] for None), with
    the number of samples and the seed checked."""
    unc = []
    if uncertain is not None:
        if not isinstance(uncertain, Mapping):
            raise InputError("uncertain takes a dict: input key -> distribution")
        for key, dist in uncertain.items():
            if not isinstance(key, str):
                raise InputError("uncertain names inputs by their keys, not %r" % (key,))
            unc.append((key, _distribution(key, dist)))
    if isinstance(samples, bool) or not isinstance(samples, int) or not 1 <= samples <= _kalvo.max_samples:
        raise InputError("samples takes a number of samples from 1 to %d" % _kalvo.max_samples)
    if isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < 2**64:
        raise InputError("seed takes a whole number from 0 to 2**64 - 1")
    return unc


def _distribution(key: str, dist: Any) -> str:
    """A distribution as the library reads it, "normal:0.5:0.05", from that text or from
    ("normal", 0.5, 0.05)."""
    if isinstance(dist, str):
        return dist
    if isinstance(dist, (tuple, list)) and dist and isinstance(dist[0], str):
        return ":".join([dist[0]] + [repr(_number(key, v)) for v in dist[1:]])
    raise InputError("uncertain[%r] takes 'normal:MEAN:SD' or ('normal', MEAN, SD), not %r" % (key, dist))


def _sample_part(values: Dict[str, float], curve_points: Any, uncertain: List[Tuple[str, str]], seed: int,
                 total: int, first: int, count: int, jobs: int) -> Dict[str, Any]:
    """Samples first to first + count - 1 of a run, as arrays: the task each worker of a cluster
    runs. The curve travels as its points, which compute exactly as the curve they came from."""
    c = None if curve_points is None else _kalvo.Curve.from_points(*curve_points)
    return _kalvo.samples(values, c, uncertain, seed, total, first, count, jobs)


def _parts(total: int, parts: int) -> List[Tuple[int, int]]:
    """[0, total) in about `parts` ranges, each but the last a whole number of blocks of 256
    samples (a block shares its engine, so no part draws samples of another's)."""
    block = 256
    size = max(block, -(-total // max(1, parts) // block) * block)
    return [(first, min(size, total - first)) for first in range(0, total, size)]


def monte_carlo(
    uncertain: Mapping[str, Any],
    *,
    samples: int = 1000,
    seed: int = 1,
    target: Any = None,
    jobs: Optional[int] = None,
    client: Any = None,
    partitions: Optional[int] = None,
    curve: Any = None,
    **inputs: Any,
) -> MonteCarlo:
    """How sure the answer is: every quantity over inputs drawn at random, as kalvo-sweep
    --uncertain computes it.

        kalvo.monte_carlo({"bsorb": "normal:0.5:0.05", "ratek": ("lognormal", 4.2, 1.26)},
                          samples=10000, target="so2_removal=70",
                          tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50)

    uncertain: input key -> its distribution, "normal:MEAN:SD", "uniform:LOW:HIGH",
    "triangular:LOW:MODE:HIGH" or "lognormal:MEAN:SD" (the input's own mean and SD), or the same
    as a tuple ("normal", 0.5, 0.05). An uncertain input is not also given.
    samples: how many [1000], at most 1000000. seed: a whole number from 0 to 2**64 - 1 [1]; the
    same seed gives the same numbers for any jobs, partitions or cluster.
    target: "QUANTITY<=VALUE", "QUANTITY>=VALUE" or (quantity, "<=", value): the probability of
    meeting at most or at least VALUE; "QUANTITY=VALUE" or (quantity, value) for the quantity's
    good direction: at least for a removal or a conversion (or a quantity with none), refused for
    a quantity better lower (an emission, a feed), which must say which.
    jobs: threads [one per core; one per partition on a cluster].
    client: a dask.distributed Client: the samples are split into `partitions` parts [twice the
    cluster's threads] computed on its workers, and gathered here in order.
    The other inputs as for point().

    Returns a MonteCarlo (see help(kalvo.MonteCarlo)). A value drawn that an input cannot take
    (an approach not above 0) makes its sample not ok (state bad_input). Raises
    InputError for a bad distribution (SD not above 0, LOW not below HIGH, an unknown name), an
    input given and uncertain, and as point() does.
    """
    import numpy as np

    if not isinstance(uncertain, Mapping):
        raise InputError("uncertain takes a dict: input key -> distribution")
    unc = _draws(uncertain, samples, seed)
    reach = None
    if target is not None:
        reach = _quantity_value(target)
        if reach[0] not in _QUANTITY_KEYS:
            raise InputError("no quantity is called %r (see kalvo.quantities())" % (reach[0],))
    values = _values(inputs)
    c = _curve(curve)
    # With a target: the direction of its probability, which the library decides, and its name.
    directed = _kalvo.check_sampling(values, c, unc, seed, samples, reach)
    if client is None:
        arrays = _kalvo.samples(values, c, unc, seed, samples, 0, samples, _jobs(jobs))
    else:
        if not (hasattr(client, "map") and hasattr(client, "gather")):
            raise InputError("client takes a dask.distributed Client")
        if partitions is None:
            partitions = 2 * max(1, sum(client.nthreads().values()))
        if isinstance(partitions, bool) or not isinstance(partitions, int) or partitions < 1:
            raise InputError("partitions takes a number of parts from 1 up")
        points = None if c is None else (list(c.moisture), list(c.humidity), c.base)
        ranges = _parts(samples, partitions)
        futures = client.map(
            _sample_part,
            [values] * len(ranges),
            [points] * len(ranges),
            [unc] * len(ranges),
            [seed] * len(ranges),
            [samples] * len(ranges),
            [first for first, _ in ranges],
            [count for _, count in ranges],
            [1 if jobs is None else _jobs(jobs)] * len(ranges),
            pure=False,
        )
        parts = client.gather(futures)
        arrays = {
            "inputs": np.concatenate([p["inputs"] for p in parts]),
            "quantities": np.concatenate([p["quantities"] for p in parts]),
            "conditions": np.concatenate([p["conditions"] for p in parts]),
            "ok": np.concatenate([p["ok"] for p in parts]),
            "plant": parts[0]["plant"],
            "emission": parts[0]["emission"],
            "parts": parts[0]["parts"],
        }
    result = MonteCarlo()
    result.samples = _frame(arrays, c)
    result.seed = seed
    result.target = None if reach is None else (reach[0], reach[2])
    result.direction = None if directed is None else directed[0]
    result.name = None if directed is None else directed[1]
    ok = arrays["ok"]
    result.not_ok = int(np.count_nonzero(ok == 0))
    met = None if reach is None else (reach[0], result.direction, reach[2])
    result.summary, chance = _summary(arrays, ok, unc, met)
    result.probability = None if chance is None else chance["p"]
    result.interval = None if chance is None else (chance["low95"], chance["high95"])
    return result


def _summary(arrays: Mapping[str, Any], ok: Any, unc: List[Tuple[str, str]], reach: Any):
    """The summary table of a run's arrays, as kalvo-sweep writes it, and the probability of
    meeting reach = (quantity, direction "<=" or ">=", value) with its interval, or None."""
    import numpy as np
    import pandas as pd

    not_ok = int(np.count_nonzero(ok == 0))
    unusual = int(np.count_nonzero(ok == 2))
    rows, names = [], []
    probability = None

    def row(name: str, column: Any, is_target: bool) -> None:
        nonlocal probability
        st = _kalvo.statistics(np.ascontiguousarray(column), ok)
        r = {"unit": _column_unit(name), "ok": st["count"], "not_ok": not_ok, "unusual": unusual,
             "mean": st["mean"], "sd": st["sd"], "p5": st["p5"], "p50": st["p50"], "p95": st["p95"]}
        if reach is not None:
            r["target"] = reach[2] if is_target else None
            r["direction"] = reach[1] if is_target else None
            r["probability"] = r["probability_low95"] = r["probability_high95"] = None
            if is_target:
                probability = _kalvo.meet_probability(np.ascontiguousarray(column), ok, reach[2], reach[1])
                r["probability"] = probability["p"]
                r["probability_low95"] = probability["low95"]
                r["probability_high95"] = probability["high95"]
        rows.append(r)
        names.append(name)

    for key, _ in unc:
        row(key, arrays["inputs"][:, _INPUT_KEYS.index(key)], False)
    for col in _COLUMNS[int(arrays["parts"])]:
        if col["kind"] == "quantity":
            key = col["name"]
            row(key, arrays["quantities"][:, col["index"]], reach is not None and reach[0] == key)
    summary = pd.DataFrame(rows, index=pd.Index(names, name="name"))
    return summary, probability


# What pandas would turn into numbers that no input or measured value means, by dtype kind.
_NOT_NUMBERS = {"b": "booleans", "c": "complex numbers", "M": "dates and times", "m": "time spans"}


def _numbers(name: Any, column: Any) -> Any:
    """The numbers of a column of an input or of measured values, NaN where a cell is empty or no
    number. Raises InputError, naming the column, for one of booleans, complex numbers, dates or
    time spans (as its dtype or as any of its cells), which pandas turns silently into 0 and 1,
    complex values or nanoseconds."""
    import datetime

    import numpy as np
    import pandas as pd

    held = _NOT_NUMBERS.get(column.dtype.kind)
    if held is None and column.dtype.kind == "O":
        kinds = {type(v) for v in column.dropna()}
        for kind, what in ((bool, "booleans"), (np.bool_, "booleans"), (complex, "complex numbers"),
                           (np.complexfloating, "complex numbers"), (datetime.date, "dates and times"),
                           (datetime.time, "dates and times"), (datetime.timedelta, "time spans"),
                           (np.datetime64, "dates and times"), (np.timedelta64, "time spans")):
            if any(issubclass(k, kind) for k in kinds):
                held = what
                break
    if held is not None:
        raise InputError("the column %r holds %s, not numbers" % (name, held))
    return pd.to_numeric(column, errors="coerce")


def _log(map: Any, map_file: Any, steady: Any, where: Any, time: Any) -> Optional[Dict[str, Any]]:
    """The parts of a plant log as the module takes them, or None for none: map {input: column},
    map_file a path, steady and where a text or a list of texts, time a column's name."""
    if map is None and map_file is None and steady is None and where is None and time is None:
        return None

    def texts(name: str, value: Any) -> List[str]:
        if value is None:
            return []
        items = [value] if isinstance(value, str) else list(value) if isinstance(value, (list, tuple)) else None
        if items is None or not all(isinstance(t, str) for t in items):
            raise InputError("%s takes a text or a list of texts, e.g. %s" % (name, _LOG_FORMS[name]))
        return items

    if map is not None and (
        not isinstance(map, Mapping) or not all(isinstance(k, str) and isinstance(v, str) for k, v in map.items())
    ):
        raise InputError("map takes {input: column}, e.g. {'tgin': 'FGD_TI101.PV'}")
    if time is not None and not isinstance(time, str):
        raise InputError("time takes the name of a column")
    return {
        "map": list(map.items()) if map is not None else [],
        "map_file": os.fspath(map_file) if map_file is not None else None,
        "steady": texts("steady", steady),
        "where": texts("where", where),
        "time": time,
    }


_LOG_FORMS = {"steady": "'tgin:3:2' or 'tgin:30min:2'", "where": "'status=OK'"}


def _table(data: Any, measured: Optional[str] = None, log: Optional[Dict[str, Any]] = None, given: Any = ()):
    """The table of cases as the library takes it: (DataFrame, carried columns, names, columns).
    names holds every column's name ("" for one that is no text); columns, for each column that
    names an input (and the measured one), its values as numbers and the text of each cell that
    is no number, {row: text}; for each other column the log's parts read (the time, the columns
    of steady and where), the text of every cell; None for the others, carried here. Raises
    InputError for a column read that holds no numbers (see _numbers). Warns, in one line, of
    carried columns named like an input (the measured column aside)."""
    import numpy as np
    import pandas as pd

    if isinstance(data, pd.DataFrame):
        df = data
    elif hasattr(data, "columns") or isinstance(data, Mapping):
        try:
            df = pd.DataFrame(data)
        except (TypeError, ValueError) as e:
            raise InputError("cases take a DataFrame or anything with columns: %s" % e) from None
    else:
        raise InputError("cases take a DataFrame or anything with columns, not %r" % type(data).__name__)
    names = [name if isinstance(name, str) else "" for name in df.columns]
    inputs, at, others = _kalvo.case_columns(names, measured or "", log, [k for k in given if isinstance(k, str)])
    read = set(inputs) | ({at} if at is not None else set())
    columns: List[Any] = []
    for k, name in enumerate(df.columns):
        if k in others:  # read as text: a status, a date and time
            column = df[name]
            texts = {int(r): str(v) for r, v in enumerate(column.tolist()) if not pd.isna(v)}
            columns.append((np.full(len(column), np.nan, dtype=np.float32), texts))
            continue
        if k not in read:
            columns.append(None)
            continue
        column = df[name]
        numbers = _numbers(name, column)
        bad = numbers.isna().to_numpy() & column.notna().to_numpy()
        texts = {int(r): str(column.iloc[r]) for r in np.flatnonzero(bad)}
        columns.append((numbers.to_numpy(dtype=np.float64).astype(np.float32), texts))
    note = _kalvo.resembling_columns([names[k] for k in range(len(names)) if k not in read and names[k]])
    if note:
        warnings.warn(note, stacklevel=3)
    inputs = [df.columns[k] for k in inputs]
    carried = df[[name for name in df.columns if name not in inputs]]
    return df, carried, names, columns


def cases(
    data: Any,
    *,
    jobs: Optional[int] = None,
    target: Any = None,
    solve: Any = None,
    tolerance: float = 0.01,
    curve: Any = None,
    map: Optional[Mapping[str, str]] = None,
    map_file: Any = None,
    **fixed: Any,
):
    """Operating points given row by row (a plant log), as a pandas DataFrame: kalvo-sweep --cases.

        kalvo.cases(pandas.read_csv("plant.csv"), h2o=10, diam=50, bsorb=0.5)

    data: a DataFrame, or anything with columns (a dict of columns). A column named as an input
    (its key in any case, perhaps with a unit in brackets: "tgin", "TGIN [°C]") gives that input
    per row, its unit converted to the input's as kalvo-sweep converts it (SO2 also as "mg/Nm3
    dry" or "mg/Nm3 wet", with h2o a column or given); NaN or None is an empty cell: the input is
    not given in that row (its default holds; a required input refuses the row); booleans, complex
    numbers, dates and time spans are refused. Every other column is carried through unchanged (a
    warning names in one line those named like an input: "T_GIN", "tgin (C)"). map: {input:
    column}, the column that gives an input by its header (a historian's tag, "FGD_TI101.PV");
    map_file: a file of such lines, "tgin = FGD_TI101.PV", as kalvo-sweep --map-file reads it.
    fixed: the inputs that do not change from row to row, as for point(); an input cannot be both
    a column and a keyword. target, solve, tolerance: as for solve(), solved in every row.

    The DataFrame has the same rows, the carried columns first, then the columns of sweep(). A row
    whose value an input cannot take (or a cell that is no number) is kept, with the state
    bad_input and no other value; df.attrs["refused"] lists (row label, column, reason) of each.
    """
    log = _log(map, map_file, None, None, None)
    df, carried, names, columns = _table(data, None, log, fixed)
    wanted = None if target is None and solve is None else _target(target, solve, tolerance)
    c = _curve(curve)
    arrays = _kalvo.cases(_values(fixed), c, names, columns, wanted, _jobs(jobs), log)
    return _with_refusals(_frame(arrays, c, carried), arrays, df)


def _with_refusals(frame: Any, arrays: Mapping[str, Any], df: Any):
    labels = list(df.index)
    frame.index = df.index
    frame.attrs["refused"] = [(labels[k], key, reason) for k, key, reason in arrays["refusals"]]
    return frame


class Fit:
    """The result of fit(): the calibrated values, how well they fit, and the rows at them.

    values        {input: value found}
    ci            {input: (low, high)}, the approximate 95 % confidence interval from the Jacobian
                  at the value (the linearised model): u -+ t(0.975, n - p) standard errors of u,
                  where u is the value on a scale that keeps the interval within the input's
                  range (ln(ratek) above 0, ln(bsorb/(1 - bsorb)) within 0 to 1), mapped back
    scales        {input: that scale, as text}
    undetermined  {input: True when the rows do not determine it: its interval is wider than the
                  bounds searched, or it has none}
    standard_errors  {input: standard error}
    fit_at_bound  True when a value lies on its bound (at_bound says which)
    correlation   of two values fitted (NaN for one); covariance the matrix of the values, by rows
    rms, largest_residual   of the residuals measured - predicted of the rows used, in the
                  quantity's unit; largest_row is the label of the row of the largest
    mean_residual, mean_residual_ci   their mean and its approximate 95 % confidence interval
    bias          True when that interval excludes 0: the measured values run above or below the
                  predicted ones by more than the values fitted take up (see the summary's line)
    rows_used, rows_left_out (not_ok + not_measured + those of left_out), not_ok, not_measured
    left_out      {reason: rows} of the rows that steady and where leave out ("failing status = OK")
    converged     the optimiser met its tolerance (always: a fit that does not is refused)
    summary       the summary kalvo-sweep writes on stderr, as lines
    notes         the lines on the columns converted to their inputs' units
    frame         the rows at the values found, as cases() gives them, with measured_QUANTITY
                  and residual (measured - predicted, for rows that are ok or only flagged
                  outside_usual_range) last, then with steady or where left_out, why a row is left
                  out ("" for a row kept)
    """

    def __init__(self, d: Mapping[str, Any], frame: Any, labels: Sequence[Any]) -> None:
        self.values: Dict[str, float] = {v[0]: v[1] for v in d["values"]}
        self.standard_errors: Dict[str, float] = {v[0]: v[2] for v in d["values"]}
        self.ci: Dict[str, Tuple[float, float]] = {v[0]: (v[3], v[4]) for v in d["values"]}
        self.at_bound: Dict[str, bool] = {v[0]: bool(v[5]) for v in d["values"]}
        self.scales: Dict[str, str] = {v[0]: v[6] for v in d["values"]}
        self.undetermined: Dict[str, bool] = {v[0]: bool(v[7]) for v in d["values"]}
        self.fit_at_bound: bool = any(self.at_bound.values())
        self.rms: float = d["rms"]
        self.largest_residual: float = d["largest"]
        self.largest_row: Any = labels[d["largest_row"]] if len(labels) else None
        self.rows_used: int = d["used"]
        self.not_ok: int = d["not_ok"]
        self.not_measured: int = d["not_measured"]
        self.left_out: Dict[str, int] = {why: count for why, count in d["left_out"]}
        self.rows_left_out: int = self.not_ok + self.not_measured + sum(self.left_out.values())
        self.mean_residual: float = d["mean_residual"]
        self.mean_residual_ci: Tuple[float, float] = tuple(d["mean_ci"])
        self.bias: bool = d["bias"]
        self.correlation: float = d["correlation"]
        k = len(self.values)
        self.covariance: List[List[float]] = [list(d["covariance"][j * k : (j + 1) * k]) for j in range(k)]
        self.converged: bool = d["converged"]
        self.summary: List[str] = list(d["summary"])
        self.notes: List[str] = list(d["notes"])
        self.frame = frame

    def __repr__(self) -> str:
        return "\n".join(self.summary)


def fit(
    data: Any,
    *,
    fit: Mapping[str, Sequence[float]],
    measured: Mapping[str, str],
    jobs: Optional[int] = None,
    curve: Any = None,
    map: Optional[Mapping[str, str]] = None,
    map_file: Any = None,
    steady: Any = None,
    where: Any = None,
    time: Optional[str] = None,
    **fixed: Any,
) -> Fit:
    """Calibrates one or two inputs to measured values over the rows of a table of cases.

        f = kalvo.fit(df, fit={"bsorb": (0.05, 1)}, measured={"so2_removal": "removal_measured"},
                      h2o=10, diam=50)
        f.values["bsorb"], f.ci["bsorb"], f.rms, f.fit_at_bound, f.frame

    fit: {input: (low, high)}, one or two inputs and their bounds; neither a column nor a keyword.
    measured: {quantity: column}, the quantity measured and the column that holds it.
    data, fixed, jobs, curve, map, map_file: as for cases().
    steady: "COLUMN:WINDOW:TOLERANCE" (or a list of them), rows kept for the fit only where the
    column changed by less than the tolerance over the window (a number of rows, or a duration
    such as "30min" with time=); where: "COLUMN=VALUE" (or !=, <, <=, >, >= a number, or a list),
    rows kept only where the column holds it, an analyser's status "status=OK"; time: the column
    of the rows' date and time. As kalvo-sweep's --steady, --where and --time.

    The values within the bounds that minimise the sum of squares of measured - predicted over
    the rows used: those with a measured value whose state is ok (or only outside_usual_range) at
    the middle of the bounds. One
    input: 16 even steps, then GSL's Brent minimiser; two: GSL's nonlinear least squares. Returns
    a Fit; its summary is the one kalvo-sweep --fit writes. Raises InputError, nothing fitted, for
    an input that changes no residual over its bounds, an optimiser that does not converge, and a
    measured value larger in size than 1e9, as kalvo-sweep refuses them.
    """
    import numpy as np
    import pandas as pd

    if not isinstance(fit, Mapping) or not fit:
        raise InputError("fit takes {input: (low, high)}")
    if not isinstance(measured, Mapping) or len(measured) != 1:
        raise InputError("measured takes {quantity: column}, one quantity")
    fitted = []
    for key, bounds in fit.items():
        try:
            low, high = bounds
        except (TypeError, ValueError):
            raise InputError("fit[%r] takes (low, high)" % (key,)) from None
        fitted.append((key, _number(key, low), _number(key, high)))
    (quantity, column), = measured.items()
    if quantity not in _QUANTITY_KEYS:
        raise InputError("no quantity is called '%s' (see kalvo.quantities())" % quantity)
    if not isinstance(column, str):
        raise InputError("measured names its column by its name, not %r" % (column,))
    log = _log(map, map_file, steady, where, time)
    df, carried, names, columns = _table(data, column, log, fixed)
    c = _curve(curve)
    d = _kalvo.fit(_values(fixed), c, names, columns, fitted, quantity, column, _jobs(jobs), log)
    m = d["measured"]
    frame = _with_refusals(_frame(d, c, carried), d, df)
    unit = _unit(quantities()[quantity]["unit"])
    predicted = frame[quantity].to_numpy(dtype=np.float64)
    ok = d["ok"] != 0  # computed as it stands: ok, or only an input outside its usual range
    frame["measured_" + quantity] = m
    frame["residual"] = np.where(ok, m.astype(np.float64) - predicted, np.nan).astype(np.float32)
    frame.attrs["units"]["measured_" + quantity] = unit
    frame.attrs["units"]["residual"] = unit
    if "left_out_rows" in d:
        frame["left_out"] = d["left_out_rows"]
    return Fit(d, frame, list(df.index))


point.__doc__ = point.__doc__.replace("{inputs}", _inputs_doc())
