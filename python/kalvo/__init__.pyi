"""Type hints of the package kalvo: the spray dryer absorber of one operating point."""

import os
from typing import Any, Dict, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

import pandas

__version__: str

class InputError(ValueError):
    input: Optional[str]
    value: Optional[float]
    range: Optional[str]

class PointWarning(NamedTuple):
    condition: str
    message: str

class Curve:
    def __init__(self, moisture: Iterable[float], humidity: Iterable[float], base: float) -> None: ...
    @classmethod
    def read(cls, path: Union[str, "os.PathLike[str]"]) -> "Curve": ...
    @property
    def moisture(self) -> List[float]: ...
    @property
    def humidity(self) -> List[float]: ...
    @property
    def base(self) -> float: ...
    @property
    def source(self) -> str: ...
    @property
    def warning(self) -> str: ...
    def __len__(self) -> int: ...

class Result:
    state: str
    warnings: List[PointWarning]
    inputs: Dict[str, float]
    curve: Optional[str]
    @property
    def ok(self) -> bool: ...
    def to_dict(self) -> Dict[str, Any]: ...
    gas_in_specific_heat: Optional[float]  # specific heat of the inlet wet flue gas [kJ/kg/C]
    gas_in_molar_mass: Optional[float]  # molar mass of the inlet wet flue gas [g/mol]
    gas_in_density: Optional[float]  # density of the inlet wet flue gas [kg/m3]
    gas_out_molar_mass: Optional[float]  # molar mass of the outgoing wet flue gas [g/mol]
    gas_out_h2o: Optional[float]  # H2O in the outgoing wet flue gas [vol-%]
    gas_out_density: Optional[float]  # density of the outgoing wet flue gas [kg/m3]
    wet_bulb_temperature: Optional[float]  # wet-bulb temperature of the outgoing flue gas [C]
    dew_point: Optional[float]  # dew point of the outgoing flue gas [C]
    relative_humidity: Optional[float]  # relative humidity of the outgoing flue gas [%]
    surface_temperature: Optional[float]  # final droplet surface temperature used (kept below TGOUT) [C]
    frecir_used: Optional[float]  # recirculated fraction used: 0 when the one given lies outside 0 to 1 [-]
    final_moisture: Optional[float]  # moisture content u(tw) at the end of drying [kg H2O/kg absorbent]
    initial_moisture: Optional[float]  # moisture content u(t=0) of the droplet as atomised [kg H2O/kg absorbent]
    inlet_slurry_density: Optional[float]  # density of the inlet lime slurry [kg/m3]
    inlet_slurry_lime: Optional[float]  # weight-% lime in the inlet slurry [%]
    inlet_slurry_solids: Optional[float]  # weight-% lime and inert in the inlet slurry [%]
    correction_h: Optional[float]  # correction factor H of the hygroscopic additive (1 without) [-]
    y_nonhygroscopic: Optional[float]  # factor Y of a droplet without hygroscopic additive [-]
    shrinking_factor: Optional[float]  # shrinking factor y, final over initial droplet diameter [-]
    correction_f: Optional[float]  # correction factor F of the hygroscopic additive (1 without) [-]
    diffusion_limited_conversion: Optional[float]  # conversion limited by the diffusion of SO2 to the drying droplet [%]
    diffusion_limited_conversion_nonhygroscopic: Optional[float]  # the same without the hygroscopic corrections (H = F = 1) [%]
    parameter_b: Optional[float]  # parameter B of the diffusion-limited conversion [-]
    teta: Optional[float]  # Teta, (TGIN - TGOUT) / (TGOUT - TWB) [-]
    drying_time: Optional[float]  # drying time of the droplet [s]
    dissolution_factor: Optional[float]  # dissolution factor G of the lime [-]
    so2_removal: Optional[float]  # SO2 removal: total conversion of the absorber [%]
    sr_reactor_inlet: Optional[float]  # stoichiometric ratio, Ca in the reactor / inlet S [-]
    sr_reactor_converted: Optional[float]  # stoichiometric ratio, Ca in the reactor / S converted [-]
    sr_total_converted: Optional[float]  # stoichiometric ratio, Ca total / S converted [-]
    reactor_slurry_density: Optional[float]  # density of the reactor lime slurry [kg/m3]
    reactor_slurry_lime: Optional[float]  # weight-% lime in the reactor slurry [%]
    reactor_slurry_lime_product: Optional[float]  # weight-% lime and reaction product in the reactor slurry [%]
    reactor_slurry_solids: Optional[float]  # weight-% lime, reaction product and inert in the reactor slurry [%]
    so2_in: Optional[float]  # SO2 in the inlet flue gas [kg/h]
    so2_removed: Optional[float]  # SO2 removed from the gas [kg/h]
    so2_out: Optional[float]  # SO2 in the outgoing wet flue gas [vol-ppm]
    so2_out_dry: Optional[float]  # SO2 in the outgoing gas per normal volume of dry gas, as measured (no oxygen reference) [mg/Nm3]
    lime_feed: Optional[float]  # fresh Ca(OH)2 fed [kg/h]
    absorbent_feed: Optional[float]  # fresh dry absorbent fed, Ca(OH)2 and inert [kg/h]
    inert_feed: Optional[float]  # inert in the fresh absorbent [kg/h]
    slurry_water: Optional[float]  # water in the fresh slurry [kg/h]
    water_evaporated: Optional[float]  # water evaporated from the droplets [kg/h]
    slurry_feed: Optional[float]  # fresh slurry fed to the atomiser [kg/h]
    slurry_feed_volume: Optional[float]  # fresh slurry fed to the atomiser, by its density [m3/h]
    recirculated_powder: Optional[float]  # reactor powder recirculated, dry [kg/h]
    product: Optional[float]  # product leaving the absorber, with its residual moisture u(tw) [kg/h]
    gas_out_flow: Optional[float]  # outgoing wet flue gas at 0 C and 101.325 kPa [Nm3/h]
    gas_out_flow_actual: Optional[float]  # outgoing wet flue gas at TGOUT and the total pressure [m3/h]
    so2_out_ref: Optional[float]  # SO2 in the outgoing dry gas at the reference O2 content o2_ref [mg/Nm3 dry at o2_ref]
    filter_removal_used: Optional[float]  # share of the SO2 leaving the chamber that the filter removes, as used [-]
    system_removal: Optional[float]  # SO2 removal of chamber and filter [%]
    residence_time: Optional[float]  # gas residence time: the vessel's volume over the actual outgoing gas flow [s]
    drying_ratio: Optional[float]  # drying time (of a spray: its largest class) over the gas residence time [-]
    wet_share: Optional[float]  # mass share of the slurry not dry when the gas leaves the vessel [%]
    sauter_diameter: Optional[float]  # Sauter mean diameter d32 of the spray [micro m]
    spray_d99: Optional[float]  # droplet diameter below which 99 % of the spray's mass lies [micro m]
    cost_per_hour: Optional[float]  # cost of lime, water, product and recirculation at the prices given [currency/h]
    cost_per_t_so2: Optional[float]  # cost per hour over the SO2 removed per hour [currency/t]

def inputs() -> Dict[str, Dict[str, Any]]: ...
def quantities() -> Dict[str, Dict[str, Any]]: ...
def conditions() -> Dict[str, str]: ...

Number = Union[int, float]
CurveLike = Union[Curve, str, "os.PathLike[str]", None]
Target = Union[str, Tuple[str, Number], Tuple[str, str, Number]]
Solve = Union[str, Tuple[str, Number, Number]]

def point(*, curve: CurveLike = ..., tgin: Optional[Number] = ..., tgout: Optional[Number] = ..., rhow: Optional[Number] = ..., rhopr: Optional[Number] = ..., rhoabs: Optional[Number] = ..., wcaoh2: Optional[Number] = ..., amgas: Optional[Number] = ..., cpgas: Optional[Number] = ..., diff: Optional[Number] = ..., xnu: Optional[Number] = ..., ratek: Optional[Number] = ..., ptot: Optional[Number] = ..., xkfilm: Optional[Number] = ..., hevap: Optional[Number] = ..., tsfin: Optional[Number] = ..., meth: Optional[Number] = ..., nsub: Optional[Number] = ..., h2o: Optional[Number] = ..., so2: Optional[Number] = ..., sr: Optional[Number] = ..., frecir: Optional[Number] = ..., diam: Optional[Number] = ..., bsorb: Optional[Number] = ..., approach: Optional[Number] = ..., flow: Optional[Number] = ..., o2: Optional[Number] = ..., o2_ref: Optional[Number] = ..., filter_removal: Optional[Number] = ..., volume: Optional[Number] = ..., spray_d63: Optional[Number] = ..., spray_n: Optional[Number] = ..., spray_d50: Optional[Number] = ..., spray_sigma: Optional[Number] = ..., spray: Optional[str] = ...) -> Result: ...
def solve(*, target: Target, solve: Solve, tolerance: Number = ..., curve: CurveLike = ..., confidence: Optional[Number] = ..., uncertain: Optional[Mapping[str, Distribution]] = ..., uncertain_from: Optional[Union[str, "os.PathLike[str]"]] = ..., samples: int = ..., seed: int = ..., jobs: Optional[int] = ..., tgin: Optional[Number] = ..., tgout: Optional[Number] = ..., rhow: Optional[Number] = ..., rhopr: Optional[Number] = ..., rhoabs: Optional[Number] = ..., wcaoh2: Optional[Number] = ..., amgas: Optional[Number] = ..., cpgas: Optional[Number] = ..., diff: Optional[Number] = ..., xnu: Optional[Number] = ..., ratek: Optional[Number] = ..., ptot: Optional[Number] = ..., xkfilm: Optional[Number] = ..., hevap: Optional[Number] = ..., tsfin: Optional[Number] = ..., meth: Optional[Number] = ..., nsub: Optional[Number] = ..., h2o: Optional[Number] = ..., so2: Optional[Number] = ..., sr: Optional[Number] = ..., frecir: Optional[Number] = ..., diam: Optional[Number] = ..., bsorb: Optional[Number] = ..., approach: Optional[Number] = ..., flow: Optional[Number] = ..., o2: Optional[Number] = ..., o2_ref: Optional[Number] = ..., filter_removal: Optional[Number] = ..., volume: Optional[Number] = ..., spray_d63: Optional[Number] = ..., spray_n: Optional[Number] = ..., spray_d50: Optional[Number] = ..., spray_sigma: Optional[Number] = ..., spray: Optional[str] = ...) -> Union[Result, Guarantee]: ...
def sweep(vary: Mapping[str, Sequence[Number]], *, jobs: Optional[int] = ..., target: Optional[Target] = ..., solve: Optional[Solve] = ..., tolerance: Number = ..., curve: CurveLike = ..., confidence: Optional[Number] = ..., uncertain: Optional[Mapping[str, Distribution]] = ..., uncertain_from: Optional[Union[str, "os.PathLike[str]"]] = ..., samples: int = ..., seed: int = ..., tgin: Optional[Number] = ..., tgout: Optional[Number] = ..., rhow: Optional[Number] = ..., rhopr: Optional[Number] = ..., rhoabs: Optional[Number] = ..., wcaoh2: Optional[Number] = ..., amgas: Optional[Number] = ..., cpgas: Optional[Number] = ..., diff: Optional[Number] = ..., xnu: Optional[Number] = ..., ratek: Optional[Number] = ..., ptot: Optional[Number] = ..., xkfilm: Optional[Number] = ..., hevap: Optional[Number] = ..., tsfin: Optional[Number] = ..., meth: Optional[Number] = ..., nsub: Optional[Number] = ..., h2o: Optional[Number] = ..., so2: Optional[Number] = ..., sr: Optional[Number] = ..., frecir: Optional[Number] = ..., diam: Optional[Number] = ..., bsorb: Optional[Number] = ..., approach: Optional[Number] = ..., flow: Optional[Number] = ..., o2: Optional[Number] = ..., o2_ref: Optional[Number] = ..., filter_removal: Optional[Number] = ..., volume: Optional[Number] = ..., spray_d63: Optional[Number] = ..., spray_n: Optional[Number] = ..., spray_d50: Optional[Number] = ..., spray_sigma: Optional[Number] = ..., spray: Optional[str] = ...) -> pandas.DataFrame: ...

Distribution = Union[str, Tuple[str, Number, Number], Tuple[str, Number, Number, Number]]

class MonteCarlo:
    summary: pandas.DataFrame
    samples: pandas.DataFrame
    probability: Optional[float]
    direction: Optional[str]
    name: Optional[str]
    interval: Optional[Tuple[float, float]]
    not_ok: int
    seed: int
    target: Optional[Tuple[str, float]]

class Guarantee:
    input: str
    value: float
    probability: float
    interval: Tuple[float, float]
    name: str
    reached: bool
    search_from: str
    nominal: Optional[float]
    margin: Optional[float]
    state: str
    row: pandas.Series

def sensitivity(bounds: Union[None, str, Sequence[str], Mapping[str, Optional[Tuple[Number, Number]]]] = ..., *, y: str = ..., jobs: Optional[int] = ..., curve: CurveLike = ..., tgin: Optional[Number] = ..., tgout: Optional[Number] = ..., rhow: Optional[Number] = ..., rhopr: Optional[Number] = ..., rhoabs: Optional[Number] = ..., wcaoh2: Optional[Number] = ..., amgas: Optional[Number] = ..., cpgas: Optional[Number] = ..., diff: Optional[Number] = ..., xnu: Optional[Number] = ..., ratek: Optional[Number] = ..., ptot: Optional[Number] = ..., xkfilm: Optional[Number] = ..., hevap: Optional[Number] = ..., tsfin: Optional[Number] = ..., meth: Optional[Number] = ..., nsub: Optional[Number] = ..., h2o: Optional[Number] = ..., so2: Optional[Number] = ..., sr: Optional[Number] = ..., frecir: Optional[Number] = ..., diam: Optional[Number] = ..., bsorb: Optional[Number] = ..., approach: Optional[Number] = ..., flow: Optional[Number] = ..., o2: Optional[Number] = ..., o2_ref: Optional[Number] = ..., filter_removal: Optional[Number] = ..., volume: Optional[Number] = ..., spray_d63: Optional[Number] = ..., spray_n: Optional[Number] = ..., spray_d50: Optional[Number] = ..., spray_sigma: Optional[Number] = ..., spray: Optional[str] = ...) -> pandas.DataFrame: ...
def monte_carlo(uncertain: Mapping[str, Distribution], *, samples: int = ..., seed: int = ..., target: Optional[Target] = ..., jobs: Optional[int] = ..., client: Any = ..., partitions: Optional[int] = ..., curve: CurveLike = ..., tgin: Optional[Number] = ..., tgout: Optional[Number] = ..., rhow: Optional[Number] = ..., rhopr: Optional[Number] = ..., rhoabs: Optional[Number] = ..., wcaoh2: Optional[Number] = ..., amgas: Optional[Number] = ..., cpgas: Optional[Number] = ..., diff: Optional[Number] = ..., xnu: Optional[Number] = ..., ratek: Optional[Number] = ..., ptot: Optional[Number] = ..., xkfilm: Optional[Number] = ..., hevap: Optional[Number] = ..., tsfin: Optional[Number] = ..., meth: Optional[Number] = ..., nsub: Optional[Number] = ..., h2o: Optional[Number] = ..., so2: Optional[Number] = ..., sr: Optional[Number] = ..., frecir: Optional[Number] = ..., diam: Optional[Number] = ..., bsorb: Optional[Number] = ..., approach: Optional[Number] = ..., flow: Optional[Number] = ..., o2: Optional[Number] = ..., o2_ref: Optional[Number] = ..., filter_removal: Optional[Number] = ..., volume: Optional[Number] = ..., spray_d63: Optional[Number] = ..., spray_n: Optional[Number] = ..., spray_d50: Optional[Number] = ..., spray_sigma: Optional[Number] = ..., spray: Optional[str] = ...) -> MonteCarlo: ...

# The inputs: tgin [C], tgout [C], rhow [kg/m3], rhopr [kg/m3], rhoabs [kg/m3], wcaoh2 [%], amgas [g/mol], cpgas [kJ/kg/C], diff [m2/s], xnu [-], ratek [1/s], ptot [kPa], xkfilm [W/m/K], hevap [kJ/kg], tsfin [C], meth [-], nsub [-], h2o [vol-%], so2 [vol-ppm], sr [-], frecir [-], diam [micro m], bsorb [-], approach [C], flow [Nm3/h], o2 [vol-%], o2_ref [vol-%], filter_removal [-], volume [m3], spray_d63 [micro m], spray_n [-], spray_d50 [micro m], spray_sigma [-]; spray='rosin-rammler:D63:N' or 'log-normal:D50:SIGMA' sets the two numbers of a spray

class Fit:
    values: Dict[str, float]
    standard_errors: Dict[str, float]
    ci: Dict[str, Tuple[float, float]]
    at_bound: Dict[str, bool]
    scales: Dict[str, str]
    undetermined: Dict[str, bool]
    fit_at_bound: bool
    rms: float
    largest_residual: float
    largest_row: Any
    rows_used: int
    rows_left_out: int
    not_ok: int
    not_measured: int
    left_out: Dict[str, int]
    mean_residual: float
    mean_residual_ci: Tuple[float, float]
    bias: bool
    correlation: float
    covariance: List[List[float]]
    converged: bool
    summary: List[str]
    notes: List[str]
    frame: pandas.DataFrame

# cases() and fit() take the inputs of point() as keywords (those not columns of the table).
def cases(data: Any, *, jobs: Optional[int] = ..., target: Optional[Target] = ..., solve: Optional[Solve] = ..., tolerance: Number = ..., curve: CurveLike = ..., map: Optional[Mapping[str, str]] = ..., map_file: Optional[Union[str, os.PathLike[str]]] = ..., **fixed: Optional[Number]) -> pandas.DataFrame: ...
def fit(data: Any, *, fit: Mapping[str, Tuple[Number, Number]], measured: Mapping[str, str], jobs: Optional[int] = ..., curve: CurveLike = ..., map: Optional[Mapping[str, str]] = ..., map_file: Optional[Union[str, os.PathLike[str]]] = ..., steady: Optional[Union[str, Sequence[str]]] = ..., where: Optional[Union[str, Sequence[str]]] = ..., time: Optional[str] = ..., **fixed: Optional[Number]) -> Fit: ...
