"""The calorific value, Wobbe index and relative density of a composition
by ISO 6976:2016 (combustion and metering at 15 degC, 101.325 kPa, on the
method's real standard m3): gas_quality, the hhv every surface takes from a
composition, and the refusal of an hhv given beside one."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import numpy as np  # noqa: E402

from ductrix import (Network, Pipeline, Route, SolveError, gas_properties, gas_quality,  # noqa: E402
                     solve_many, z_factor)
from ductrix.cli import main  # noqa: E402

METHODS = ("aga8-detail", "gerg-2008")

# ISO 6976:2016's ideal molar superior calorific values at 15 degC, kJ/mol.
SUPERIOR = {"methane": 891.51, "ethane": 1562.14, "propane": 2221.10, "n_butane": 2879.76,
            "isobutane": 2870.58, "hydrogen": 286.15, "nitrogen": 0.0, "carbon_dioxide": 0.0}
INFERIOR = {"methane": 802.69, "ethane": 1428.84, "propane": 2043.37, "n_butane": 2657.60,
            "isobutane": 2648.42, "hydrogen": 241.72, "nitrogen": 0.0, "carbon_dioxide": 0.0}
# ISO 6976:2016's dry air, mol %.
AIR = {"nitrogen": 78.102, "oxygen": 20.946, "argon": 0.916, "carbon_dioxide": 0.040}

GASES = {
    "methane": {"methane": 100.0},
    "hydrogen": {"hydrogen": 100.0},
    "hydrogen 10 %": {"methane": 90.0, "hydrogen": 10.0},
    "natural gas": {"methane": 94.1, "ethane": 2.2, "propane": 0.5, "isobutane": 0.1, "n_butane": 0.1,
                    "nitrogen": 1.0, "carbon_dioxide": 2.0},
}
GAS = GASES["natural gas"]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name", sorted(GASES))
def test_the_figures_follow_from_the_composition_and_the_methods_density_at_base(name, method):
    gas = GASES[name]
    q = gas_quality(gas, method)
    # kJ/mol x the method's molar density at 15 degC and 0 kPag (kmol/m3) = MJ/m3.
    base = gas_properties(0.0, 15.0, gas, method)
    hs = sum(SUPERIOR[c] * x / 100 for c, x in gas.items())
    hi = sum(INFERIOR[c] * x / 100 for c, x in gas.items())
    assert q.hhv == pytest.approx(hs * base.molar_density, rel=1e-12)
    assert q.lhv == pytest.approx(hi * base.molar_density, rel=1e-12)
    assert (q.molar_mass, q.z_base) == pytest.approx((base.molar_mass, base.z), rel=1e-12)
    # Relative density: the real-gas mass densities of the gas and of dry
    # air, both by the same method at 15 degC.
    air = gas_properties(0.0, 15.0, AIR, method)
    assert air.z == pytest.approx(0.99958, abs=1e-4)
    assert q.relative_density == pytest.approx(base.density / air.density, rel=1e-12)
    assert q.wobbe == pytest.approx(q.hhv / np.sqrt(q.relative_density), rel=1e-12)


@pytest.mark.parametrize("method", METHODS)
def test_published_figures_of_methane_and_hydrogen(method):
    methane, hydrogen = gas_quality(GASES["methane"], method), gas_quality(GASES["hydrogen"], method)
    assert methane.hhv == pytest.approx(37.78, abs=0.005)
    assert methane.wobbe == pytest.approx(50.72, abs=0.005)
    assert methane.relative_density == pytest.approx(0.5548, abs=2e-4)
    assert hydrogen.hhv == pytest.approx(12.09, abs=0.01)
    # A tenth of hydrogen in methane costs about 7 % of the calorific value.
    blend = gas_quality(GASES["hydrogen 10 %"], method)
    assert blend.hhv / methane.hhv == pytest.approx(0.9317, abs=1e-3)


def test_the_method_defaults_to_gerg_2008_and_the_two_methods_agree():
    assert gas_quality(GAS) == gas_quality(GAS, "gerg-2008")
    detail, gerg = gas_quality(GAS, "aga8-detail"), gas_quality(GAS, "gerg-2008")
    assert detail.hhv == pytest.approx(gerg.hhv, rel=1e-4)
    assert detail.wobbe == pytest.approx(gerg.wobbe, rel=1e-4)


@pytest.mark.parametrize("composition, method, error, words", [
    ({"methane": 99.0}, None, SolveError, "must sum to 100"),
    ({"methane": 100.0, "ethane": 0.5}, "aga8-detail", SolveError, "must sum to 100"),
    ({"methan": 100.0}, None, ValueError, "unknown component 'methan'"),
    ({"methane": "x"}, None, ValueError, "composition['methane']"),
    ({"methane": 100.0}, "nx19", ValueError, "nx19 has no composition"),
    ({"methane": 100.0}, "aga8-gross1", ValueError, "aga8-gross1 has no composition"),
    ({"methane": 100.0}, "bogus", ValueError, "method must be one of"),
    (None, None, TypeError, "needs a composition"),
])
def test_refusals(composition, method, error, words):
    with pytest.raises(error) as raised:
        gas_quality(composition, method)
    assert words in str(raised.value)


@pytest.mark.parametrize("method", METHODS)
def test_a_pipeline_reads_the_compositions_hhv(method):
    line = Pipeline(composition=GAS, z_method=method)
    assert line.hhv == gas_quality(GAS, method).hhv
    # The case round trip leaves hhv to the composition.
    assert "hhv" not in line.case()
    assert Pipeline(**line.case()).hhv == line.hhv
    # The answers of a line do not read hhv: the same flow as before.
    assert line.solve_flow() == Pipeline(composition=GAS, z_method=method, flow=1).solve_flow()


def _pipeline_set_after(**case):
    line = Pipeline(composition=GAS)
    line.hhv = 40.0


def _composition_set_after(**case):
    line = Pipeline(hhv=40.0)
    line.composition = GAS


def _cli(capsys, *options):
    assert main(["solve", "flow"] + list(options)) == 1
    raise ValueError(capsys.readouterr().err)


def _network(**case):
    nodes = [{"name": "S", "pressure": 5000.0}, {"name": "D", "demand": 100000.0}]
    pipes = [{"name": "P", "from": "S", "to": "D", "leng": 50.0, "diam": 500.0}]
    return Network(nodes=nodes, pipes=pipes, **case)


SEGMENTS = [{"leng": 10.0, "diam": 500.0, "deltah": 0.0}]

# Every surface that takes a composition refuses an hhv beside it.
BOTH = [
    ("Pipeline", lambda capsys: Pipeline(composition=GAS, hhv=40.0)),
    ("Pipeline, hhv set after", lambda capsys: _pipeline_set_after()),
    ("Pipeline, composition set after", lambda capsys: _composition_set_after()),
    ("solve_many, a composition", lambda capsys: solve_many("flow", {"composition": GAS, "hhv": [40.0, 41.0]})),
    ("solve_many, x_ columns", lambda capsys: solve_many("flow", {"x_methane": [100.0], "hhv": 40.0})),
    ("Route", lambda capsys: Route(SEGMENTS, composition=GAS, hhv=40.0)),
    ("Network", lambda capsys: _network(composition=GAS, hhv=40.0)),
    ("command line", lambda capsys: _cli(capsys, "--composition", "methane=100", "--hhv", "40")),
    ("z_factor", lambda capsys: z_factor(5000.0, 15.0, hhv=40.0, composition=GAS)),
]


@pytest.mark.parametrize("surface, call", BOTH, ids=[surface for surface, _ in BOTH])
def test_an_hhv_beside_a_composition_is_refused_on_every_surface(surface, call, capsys):
    with pytest.raises(ValueError, match="sg, n2, co2 and hhv are derived from the composition: give the gas "
                                         "as sg, n2, co2 and hhv or as a composition, not both"):
        call(capsys)


@pytest.mark.parametrize("method", METHODS)
def test_the_networks_compressor_fuel_burns_the_compositions_hhv(method):
    nodes = [{"name": "S", "pressure": 5000.0}, {"name": "A"}, {"name": "B"}, {"name": "D", "demand": 300000.0}]
    pipes = [{"name": "P1", "from": "S", "to": "A", "leng": 100.0, "diam": 700.0},
             {"name": "P2", "from": "B", "to": "D", "leng": 150.0, "diam": 700.0}]
    station = [{"name": "C", "from": "A", "to": "B", "ratio": 1.4, "efficiency": 0.85, "fuel_rate": 3.0}]
    result = Network(nodes=nodes, pipes=pipes, compressors=station, composition=GAS, z_method=method,
                     temp=15.0).solve()
    c = result.compressors.loc["C"]
    # fuel (real std m3/h) = power (kW) x 3.6 (MJ/kWh) x fuel_rate / hhv (MJ per real std m3).
    hhv = gas_quality(GAS, method).hhv
    assert hhv != pytest.approx(38.5, rel=1e-2)     # not the design case's default
    assert c["fuel"] == pytest.approx(c["power"] * 3.6 * 3.0 / hhv, rel=1e-12)
    assert result.totals["supply"] == pytest.approx(result.totals["demand"] + c["fuel"], rel=1e-9)


def test_a_networks_case_holds_no_default_for_what_the_composition_gives():
    derived = ("sg", "n2", "co2", "hhv")
    assert all(name not in _network(composition=GAS).case for name in derived)
    assert _network(composition=GAS).case["z_method"] == "gerg-2008"
    assert dict((name, _network().case[name]) for name in derived) == {"sg": 0.6, "n2": 1.0, "co2": 2.0,
                                                                      "hhv": 38.5}
