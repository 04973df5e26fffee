"""The pipeline equation's coefficients on the modern face: by default exact,
from the physical constants, on every surface (a horizontal pipe carries
what the isothermal momentum balance integrates to, a sloping one what the
exact elevation term allows); constants="legacy" gives the legacy module's
answers to the last bit; a composition without a z_method takes GERG-2008."""

import math
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import numpy as np  # noqa: E402

import _ductrix  # noqa: E402
from ductrix import Pipeline, z_factor  # noqa: E402
from ductrix.many import solve_many  # noqa: E402
from ductrix.pipeline import FIELDS  # noqa: E402
from ductrix.route import Route  # noqa: E402

# The constants, written here from their sources (not read from the package).
R = 8.314462618           # J/(mol K), CODATA 2018
M_AIR = 28.9625e-3        # kg/mol
T_BASE, P_BASE = 288.15, 101325.0   # K, Pa
G = 9.80665               # m/s2
PCONV, TCONV = 101.325, 273.15

# The coefficients those constants give in the units of the pipeline equation
# (kPa, m, K, std m3/h), and the legacy module's.
EXACT_FLOW = math.pi / 8 * (T_BASE / (P_BASE / 1000)) * math.sqrt(R / M_AIR) * 3600
EXACT_ELEVATION = 2 * G * M_AIR / R
LEGACY_FLOW, LEGACY_ELEVATION = 68081.0, 0.0683911


def darcy_factor(case, reynolds):
    """The Darcy friction factor of the case's law at a Reynolds number:
    Colebrook-White (fluids' exact solution), or AGA's rough-pipe law."""
    diam, rough = case["diam"] / 1000, case["rough"] / 1e6
    if case.get("friction") == "colebrook":
        fluids = pytest.importorskip("fluids")
        return fluids.friction.Colebrook(reynolds, rough / diam)
    transmission = 4 * math.log10(3.7 * diam / rough)
    return 4 / transmission ** 2


def mean_pressure(pu, pd):
    """kPa abs: the mean pressure at which Z is taken."""
    return 2.0 / 3.0 * (pu + pd - pu * pd / (pu + pd))


def z_at_mean(case):
    if case.get("z_method") == "ideal":
        return 1.0
    pav = mean_pressure(case["pu"] + PCONV, case["pd"] + PCONV)
    return z_factor(pav - PCONV, case["temp"], sg=case["sg"], n2=case["n2"], co2=case["co2"],
                    method=case.get("z_method", "nx19"))


def momentum_balance_flow(case):
    """std m3/h through a horizontal pipe: dp/dx = -f rho v^2 / (2 D) for a
    gas p M / (Z R T) at one temperature, integrated from pu to pd,
    p1^2 - p2^2 = 16 f m^2 Z R T L / (pi^2 D^5 M), with f at the flow's
    Reynolds number 4 m / (pi D eta) (constant along the pipe)."""
    p1, p2 = (case["pu"] + PCONV) * 1000, (case["pd"] + PCONV) * 1000
    diam, leng, temp = case["diam"] / 1000, case["leng"] * 1000, case["temp"] + TCONV
    molar_mass, eta, z = case["sg"] * M_AIR, case["eta"] / 1e6, z_at_mean(case)
    mass = 1.0
    for _ in range(200):
        friction = darcy_factor(case, 4 * mass / (math.pi * diam * eta))
        mass = math.sqrt((p1 ** 2 - p2 ** 2) * math.pi ** 2 * diam ** 5 * molar_mass
                         / (16 * friction * z * R * temp * leng))
    standard_density = P_BASE * molar_mass / (R * T_BASE)
    return mass / standard_density * 3600


def pipeline_equation_flow(case, flow_coefficient, elevation_coefficient):
    """std m3/h by Q = Cq F D^2.5 sqrt((pu^2 - pd^2 - Ce SG dh Pav^2 / (T Z)) / (SG T L Z))
    with Pav = 2/3 (pu^3 - pd^3) / (pu^2 - pd^2), F = 2 / sqrt(f)."""
    pu, pd = case["pu"] + PCONV, case["pd"] + PCONV
    diam, leng, temp, sg = case["diam"] / 1000, case["leng"] * 1000, case["temp"] + TCONV, case["sg"]
    z = z_at_mean(case)
    pav = 2.0 / 3.0 * (pu ** 3 - pd ** 3) / (pu ** 2 - pd ** 2)
    drive = pu ** 2 - pd ** 2 - elevation_coefficient * sg * case["deltah"] * pav ** 2 / (temp * z)
    flow_per_factor = flow_coefficient * diam ** 2.5 * math.sqrt(drive / (sg * temp * leng * z))
    reynolds_per_flow = 4 * P_BASE * M_AIR / (math.pi * R * T_BASE * 3600) * sg / (case["eta"] / 1e6 * diam)
    flow = flow_per_factor
    for _ in range(200):
        flow = flow_per_factor * 2 / math.sqrt(darcy_factor(case, reynolds_per_flow * flow))
    return flow


def full(case):
    return dict((field.name, case.get(field.name, field.default)) for field in FIELDS)


# Horizontal lines: both friction laws (AGA fully turbulent), Z = 1 and NX-19.
LEVEL = [
    {"friction": "colebrook", "z_method": "ideal"},
    {"friction": "colebrook", "z_method": "nx19", "pu": 9000.0, "pd": 2500.0, "diam": 610.0, "leng": 150.0},
    {"friction": "aga", "z_method": "nx19", "rough": 30.0},
    {"friction": "colebrook", "z_method": "ideal", "pu": 400.0, "pd": 100.0, "diam": 150.0, "leng": 2.0,
     "temp": -5.0, "sg": 0.7, "eta": 10.0},
]


def network_flow(case):
    network = pytest.importorskip("ductrix.network")
    pytest.importorskip("pandas")
    nodes = [{"name": "U", "pressure": case["pu"]},
             {"name": "D", "pressure": case["pd"], "elevation": case["deltah"]}]
    pipes = [{"name": "P", "from": "U", "to": "D", "leng": case["leng"], "diam": case["diam"],
              "rough": case["rough"]}]
    gas = dict((name, case[name]) for name in ("temp", "eta", "sg", "n2", "co2", "z_method", "friction", "constants")
               if name in case)
    return network.Network(nodes=nodes, pipes=pipes, **gas).solve().pipes.flow["P"]


SURFACES = {
    "Pipeline": lambda case: Pipeline(**case).solve_flow(),
    "solve_many": lambda case: solve_many("flow", dict((k, [v]) for k, v in case.items())).values[0],
    "Route": lambda case: Route([{"leng": case["leng"], "diam": case["diam"], "deltah": case["deltah"]}],
                                **dict((k, v) for k, v in case.items()
                                       if k not in ("leng", "diam", "deltah"))).solve_flow(),
    "Network": network_flow,
}


@pytest.mark.parametrize("surface", sorted(SURFACES))
@pytest.mark.parametrize("changes", LEVEL, ids=["ideal-colebrook", "nx19-colebrook", "nx19-aga", "low-pressure"])
def test_a_level_pipe_carries_what_the_momentum_balance_integrates_to(surface, changes):
    case = full(changes)
    case.update((k, v) for k, v in changes.items() if k not in case)
    if case["friction"] == "aga":
        assert Pipeline(**case).regime() == "fully turbulent"
    expected = momentum_balance_flow(case)
    assert SURFACES[surface](case) == pytest.approx(expected, rel=1e-9)
    # The legacy coefficients carry 0.0547 % less.
    legacy = SURFACES[surface](dict(case, constants="legacy"))
    assert legacy / expected - 1 == pytest.approx(LEGACY_FLOW / EXACT_FLOW - 1, abs=2e-5)


@pytest.mark.parametrize("surface", sorted(SURFACES))
@pytest.mark.parametrize("deltah", [-800.0, 350.0])
def test_a_sloping_pipe_takes_the_exact_elevation_coefficient(surface, deltah):
    case = full({"friction": "colebrook", "deltah": deltah, "leng": 80.0})
    case.update(friction="colebrook", z_method="nx19")
    expected = pipeline_equation_flow(case, EXACT_FLOW, EXACT_ELEVATION)
    assert SURFACES[surface](case) == pytest.approx(expected, rel=1e-9)
    # The legacy elevation coefficient is 0.103 % larger: a flow of its own.
    legacy_elevation = pipeline_equation_flow(case, EXACT_FLOW, LEGACY_ELEVATION)
    assert abs(legacy_elevation / expected - 1) > 1e-6


# A spread of cases: legacy coefficients on every modern surface give the
# legacy module's flow to the last bit where both answer.
def random_cases(seed, count):
    rng = np.random.default_rng(seed)
    for _ in range(count):
        pu = rng.uniform(500.0, 10000.0)
        yield {"pu": pu, "pd": rng.uniform(0.2, 0.95) * pu, "diam": rng.uniform(100.0, 1400.0),
               "leng": rng.uniform(1.0, 500.0), "deltah": rng.uniform(-200.0, 200.0),
               "rough": rng.uniform(1.0, 50.0), "temp": rng.uniform(-10.0, 50.0), "sg": rng.uniform(0.56, 0.75)}


def legacy_flow(case):
    for field in FIELDS:
        name = {"temp": "TempC", "flow": "Flow", "pu": "Pu", "pd": "Pd", "diam": "Diam", "leng": "Leng",
                "deltah": "Deltah", "rough": "Rough", "eta": "Eta", "sg": "SG", "n2": "N2", "co2": "CO2",
                "dragf": "Dragf", "hhv": "HHV", "accuracy": "accuracy"}[field.name]
        getattr(_ductrix, "Pipefns_" + name)(None, case.get(field.name, field.default))
    return _ductrix.Pipefns_Flowfn(None)


def test_legacy_constants_give_the_legacy_modules_answers_to_the_last_bit():
    cases = list(random_cases(20261218, 60))
    columns = dict((key, [case[key] for case in cases]) for key in cases[0])
    many = solve_many("flow", dict(columns, constants="legacy")).values
    exact = solve_many("flow", columns).values
    for row, case in enumerate(cases):
        expected = legacy_flow(case)
        assert Pipeline(constants="legacy", **case).solve_flow() == expected, case
        assert many[row] == expected, case
        assert exact[row] != expected, case


def test_the_constants_are_a_method_of_every_case():
    line = Pipeline()
    assert line.constants == "exact" and line.case()["constants"] == "exact"
    line.constants = "legacy"
    assert line.replace(pu=7000.0).constants == "legacy"
    assert repr(line).endswith("constants='legacy')")
    with pytest.raises(ValueError, match="constants must be one of exact, legacy, not 'rounded'"):
        Pipeline(constants="rounded")
    # A column of them, row by row.
    rows = solve_many("flow", {"constants": ["exact", "legacy"]}).values
    assert rows[0] == Pipeline().solve_flow() and rows[1] == Pipeline(constants="legacy").solve_flow()


GAS = {"methane": 88.0, "ethane": 6.0, "propane": 2.0, "nitrogen": 2.0, "carbon_dioxide": 1.0, "hydrogen": 1.0}


def test_a_composition_without_a_method_takes_gerg_2008():
    line = Pipeline(composition=GAS)
    assert line.z_method == "gerg-2008"
    assert line.solve_flow() == Pipeline(composition=GAS, z_method="gerg-2008").solve_flow()
    # A method named is kept, NX-19 too; a gas given by sg keeps NX-19.
    assert Pipeline(composition=GAS, z_method="nx19").z_method == "nx19"
    assert Pipeline(sg=0.6).z_method == "nx19"
    assert z_factor(5000.0, 20.0, composition=GAS) == z_factor(5000.0, 20.0, composition=GAS, method="gerg-2008")
    assert z_factor(5000.0, 20.0) == z_factor(5000.0, 20.0, method="nx19")
    columns = dict(("x_" + name, [value]) for name, value in GAS.items())
    assert solve_many("flow", columns).values[0] == line.solve_flow()
    route = Route([{"leng": line.leng, "diam": line.diam, "deltah": 0.0}], composition=GAS)
    assert route.case()["z_method"] == "gerg-2008"
    assert route.solve_pd() == pytest.approx(line.solve_pd(), rel=1e-9)
