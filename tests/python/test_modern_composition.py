"""The gas from its composition: AGA8 DETAIL and GERG-2008 against an
independent library, real standard volumes, range classes and refusals, and
the composition keyword on every surface."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import numpy as np  # noqa: E402

import ductrix  # noqa: E402
from ductrix import Pipeline, Route, SolveError, Status, gas_properties, solve_many, z_factor  # noqa: E402

METHODS = ("aga8-detail", "gerg-2008")

# mol %: a lean and a rich natural gas, hydrogen blends, high CO2, high N2.
GASES = {
    "lean": {"methane": 96.0, "nitrogen": 1.0, "carbon_dioxide": 0.5, "ethane": 1.8, "propane": 0.45,
             "isobutane": 0.1, "n_butane": 0.1, "isopentane": 0.05},
    "rich": {"methane": 81.2, "nitrogen": 0.8, "carbon_dioxide": 1.0, "ethane": 10.0, "propane": 4.5,
             "isobutane": 0.8, "n_butane": 1.0, "isopentane": 0.3, "n_pentane": 0.25, "n_hexane": 0.15},
    "hydrogen 10 %": {"methane": 84.0, "hydrogen": 10.0, "ethane": 3.5, "nitrogen": 1.5,
                      "carbon_dioxide": 1.0},
    "hydrogen 30 %": {"methane": 63.0, "hydrogen": 30.0, "ethane": 5.0, "nitrogen": 2.0},
    "high CO2": {"methane": 70.0, "carbon_dioxide": 25.0, "ethane": 5.0},
    "high N2": {"methane": 55.0, "nitrogen": 40.0, "ethane": 3.0, "carbon_dioxide": 2.0},
}
GAS = GASES["lean"]

# kPag and degC: pipeline states from near atmospheric to 12 MPa.
PRESSURES = np.array([0.0, 500.0, 3000.0, 7000.0, 12000.0, 7000.0, 10000.0])
TEMPS = np.array([15.0, -10.0, 5.0, 20.0, 40.0, 60.0, 0.0])

# The independent library's names where they differ from the component ids.
PYAGA8_NAMES = {"n_hexane": "hexane", "n_heptane": "heptane", "n_octane": "octane", "n_nonane": "nonane",
                "n_decane": "decane"}


def reference(pyaga8, method, gas, pressure, temp):
    """(Z, mol/dm3, cp J/(mol K), w m/s) by pyaga8 at pressure kPag, temp degC."""
    composition = pyaga8.Composition()
    for name, value in gas.items():
        setattr(composition, PYAGA8_NAMES.get(name, name), value / 100)
    model = pyaga8.Detail() if method == "aga8-detail" else pyaga8.Gerg2008()
    model.set_composition(composition)
    model.temperature = temp + 273.15
    model.pressure = pressure + 101.325
    if method == "aga8-detail":
        model.calc_density()
    else:
        model.calc_density(0)
    model.calc_properties()
    return model.z, model.d, model.cp, model.w


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name", sorted(GASES))
def test_properties_agree_with_an_independent_library(method, name):
    pyaga8 = pytest.importorskip("pyaga8")
    gas = GASES[name]
    got = gas_properties(PRESSURES, TEMPS, gas, method)
    for i, (pressure, temp) in enumerate(zip(PRESSURES, TEMPS)):
        z, density, cp, w = reference(pyaga8, method, gas, pressure, temp)
        assert got.z[i] == pytest.approx(z, rel=1e-12)
        assert got.molar_density[i] == pytest.approx(density, rel=1e-12)
        assert got.cp[i] == pytest.approx(cp, rel=1e-10)
        assert got.speed_of_sound[i] == pytest.approx(w, rel=1e-10)
    assert np.array_equal(z_factor(PRESSURES, TEMPS, composition=gas, method=method), got.z)
    assert np.allclose(got.density, got.molar_density * got.molar_mass, rtol=1e-15)


def test_numbers_give_floats_and_arrays_give_arrays():
    one = gas_properties(7000, 20, GAS)
    assert isinstance(one.z, float) and one.range_class == "normal"
    many = gas_properties(np.array([7000.0, 7000.0]), 20, GAS)
    assert many.z.shape == (2,) and list(many.range_class) == ["normal", "normal"]
    assert many.z[0] == one.z
    assert isinstance(z_factor(5000, 20), float)
    assert z_factor(np.array([5000.0, 6000.0]), 20).tolist() == [z_factor(5000, 20), z_factor(6000, 20)]
    assert z_factor([5000.0, 5000.0], [10, 20]).tolist() == [z_factor(5000, 10), z_factor(5000, 20)]
    # Broadcast together: a column of pressures against a row of temperatures.
    grid = gas_properties(np.array([[5000.0], [7000.0]]), [0.0, 20.0, 40.0], GAS, "aga8-detail")
    assert grid.z.shape == grid.range_class.shape == (2, 3)
    assert grid.cp[1, 2] == gas_properties(7000.0, 40.0, GAS, "aga8-detail").cp
    with pytest.raises(SolveError, match=r"^element \(1, 0\): "):
        z_factor(np.array([[20.0], [2000.0]]), [-23.0, 20.0], composition={"propane": 100}, method="gerg-2008")


@pytest.mark.parametrize("call, error, words", [
    (lambda: z_factor("5000 kPa", 20), ValueError, "pressure must be a number, not '5000 kPa'"),
    (lambda: z_factor(5000, True), ValueError, "temp must be a number, not True"),
    (lambda: z_factor(np.array(["5000", "x"]), 20), ValueError, "pressure[1]: pressure must be a number"),
    (lambda: z_factor([1.0, 2.0, 3.0], [1.0, 2.0]), ValueError, "broadcast"),
    (lambda: z_factor(5000, 20, sg=0.6, composition=GAS, method="gerg-2008"), ValueError, "not both"),
    (lambda: z_factor(5000, 20, method="gerg-2008"), SolveError, "needs the gas as a composition"),
    (lambda: z_factor(5000, 20, composition=GAS, method="nx19"), SolveError, "not nx19"),
    (lambda: gas_properties(5000, 20, {"butane": 100}), ValueError, "unknown component 'butane'"),
    (lambda: gas_properties(5000, 20, {"methane": "ninety"}), ValueError,
     "composition['methane'] must be a number, not 'ninety'"),
    (lambda: gas_properties(5000, 20, [("methane", 100)]), TypeError, "composition must be a dict"),
    (lambda: gas_properties(5000, 20, {"methane": 99.98}), SolveError,
     "the composition must sum to 100 mol% (within 0.01), not 99.98"),
    (lambda: gas_properties(5000, 20, {"methane": 101, "ethane": -1}), SolveError,
     "the composition's ethane must be a finite number of at least 0 mol%, not -1"),
    (lambda: gas_properties(5000, 20, GAS, "nx19"), ValueError, "method must be one of aga8-detail, gerg-2008"),
    (lambda: gas_properties(-200, 20, GAS), SolveError, "pressure must be above -101.325 kPag"),
])
def test_refusals_name_the_cause(call, error, words):
    with pytest.raises(error) as caught:
        call()
    assert words in str(caught.value)
    if error is SolveError:
        assert caught.value.status == Status.BAD_INPUT


@pytest.mark.parametrize("method", METHODS)
def test_no_gas_root_is_refused_never_an_ideal_gas(method):
    # Propane is a liquid at -23 degC above about 120 kPag; the refusal of the
    # third state of an array names its index.
    propane = {"propane": 100}
    assert gas_properties(20, -23, propane, method).z > 0.9
    with pytest.raises(SolveError) as caught:
        z_factor([20.0, 50.0, 2000.0], -23, composition=propane, method=method)
    assert caught.value.status == Status.GAS_OUT_OF_RANGE
    assert str(caught.value).startswith("element 2: no compressibility factor for this gas:")
    assert "no gas density at this pressure" in str(caught.value)


def test_a_sum_within_the_tolerance_is_normalised():
    scaled = dict((name, value * 100.005 / 100) for name, value in GAS.items())
    exact = gas_properties(7000, 20, GAS)
    near = gas_properties(7000, 20, scaled)
    assert near.z == pytest.approx(exact.z, rel=1e-15)


# --- one reading of a state ---------------------------------------------------

# (method, composition, kPag, degC) where the density solve alone finds a
# root that is not a stable gas: liquid-like roots of GERG-2008 past the end
# of the gas branch (Z near 2, cv of tens of kJ/(mol K)), and n-decane by
# DETAIL, whose cv is negative on its whole gas branch (at the standard
# conditions too, so that every solve of it is refused there).
FALSE_ROOTS = [
    ("gerg-2008", {"propane": 100}, 19000.0, -43.15),
    ("gerg-2008", {"propane": 100}, 17000.0, -43.15),
    ("gerg-2008", {"propane": 100}, 21000.0, -43.15),
    ("gerg-2008", {"n_pentane": 100}, 15398.675, 16.85),
    ("gerg-2008", {"carbon_dioxide": 100}, 44898.675, -23.15),
    ("aga8-detail", {"n_decane": 100}, 5000.0, 20.0),
]


def refusal(call):
    """The SolveError ``call`` raises, as (status, cause after the surface's
    own words, which end at the first colon)."""
    with pytest.raises(SolveError) as caught:
        call()
    return caught.value.status, str(caught.value).split(": ", 1)[-1]


@pytest.mark.parametrize("method, gas, pressure, temp", FALSE_ROOTS)
def test_a_root_that_is_not_a_stable_gas_is_refused_on_every_surface(method, gas, pressure, temp):
    expected = refusal(lambda: gas_properties(pressure, temp, gas, method))
    assert expected[0] == Status.GAS_OUT_OF_RANGE
    assert "has no gas state for this gas" in expected[1]
    assert refusal(lambda: z_factor(pressure, temp, composition=gas, method=method)) == expected
    assert refusal(lambda: z_factor([100.0, pressure], temp, composition=gas, method=method))[1].endswith(
        expected[1])
    line = Pipeline(pu=pressure, pd=pressure * 0.9, temp=temp, composition=gas, z_method=method)
    assert refusal(line.solve_flow)[0] == Status.GAS_OUT_OF_RANGE
    rows = solve_many("flow", {"pu": [pressure], "pd": [pressure * 0.9], "temp": temp, "composition": gas,
                               "z_method": method})
    assert rows.status.tolist() == [Status.GAS_OUT_OF_RANGE]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("gas", [{"methane": 80, "n_hexane": 20}, {"propane": 100}, {"carbon_dioxide": 100},
                                 {"methane": 50, "n_butane": 50}, {"n_pentane": 100}, GASES["rich"]])
def test_z_factor_and_gas_properties_read_every_state_alike(method, gas):
    # States from far below to above the gases' critical temperatures: each
    # answered by both with one Z, or refused by both with one cause (past
    # the end of the gas branch, or not stable).
    answered = refused = 0
    for temp in (-60.0, -20.0, 15.0, 80.0, 150.0):
        for pressure in (0.0, 300.0, 3000.0, 9000.0, 20000.0, 40000.0):
            try:
                z = z_factor(pressure, temp, composition=gas, method=method)
            except SolveError as error:
                assert refusal(lambda: gas_properties(pressure, temp, gas, method)) == (
                    error.status, str(error).split(": ", 1)[1])
                refused += 1
                continue
            assert gas_properties(pressure, temp, gas, method).z == z
            answered += 1
    assert answered and (refused or gas is GASES["rich"])


def test_a_gas_without_a_standard_state_is_refused_with_the_pipelines_cause():
    # Steam at 80 degC and 20 kPag is a gas by DETAIL, but water has no gas
    # state at the standard conditions: no standard cubic metre.
    network_module = pytest.importorskip("ductrix.network")
    case = dict(temp=80.0, composition={"water": 100}, z_method="aga8-detail")
    status, cause = refusal(Pipeline(pu=20.0, pd=10.0, **case).solve_flow)
    assert (status, cause) == (Status.GAS_OUT_OF_RANGE, refusal(lambda: z_factor(
        20.0, 80.0, composition=case["composition"], method="aga8-detail"))[1])
    assert cause.startswith("AGA8 DETAIL has no gas state for this gas at 0 kPag and 15 degC: ")
    nodes = [{"name": "S", "pressure": 20.0}, {"name": "A", "demand": 15.0}]
    pipes = [{"name": "SA", "from": "S", "to": "A", "leng": 1.0, "diam": 600.0}]
    assert refusal(lambda: network_module.Network(nodes=nodes, pipes=pipes, **case).solve()) == (status, cause)
    route = Route([{"leng": 1.0, "diam": 600.0, "deltah": 0.0}], pu=20.0, pd=10.0, **case)
    assert refusal(route.solve_flow) == (status, cause)


@pytest.mark.parametrize("gas, accepted", [
    ({"methane": 99.99}, True),
    ({"methane": 100.01}, True),
    ({"methane": 90, "ethane": 9.99}, True),
    ({"methane": 90, "ethane": 10.01}, True),
    ({"methane": 33.33, "ethane": 33.33, "propane": 33.33}, True),
    ({"methane": 33.34, "ethane": 33.34, "propane": 33.33}, True),
    ({"methane": 99.989}, False),
    ({"methane": 100.011}, False),
    ({"methane": 90, "ethane": 9.989}, False),
    ({"methane": 90, "ethane": 10.011}, False),
])
def test_the_sum_tolerance_holds_as_written_on_both_sides(gas, accepted):
    line = Pipeline(composition=gas, z_method="gerg-2008")
    if accepted:
        assert gas_properties(5000, 20, gas).z > 0
        assert line.solve_flow() > 0
        return
    words = "the composition must sum to 100 mol%% (within 0.01), not %r" % sum(gas.values())
    for call in (lambda: gas_properties(5000, 20, gas), line.solve_flow):
        assert refusal(call) == (Status.BAD_INPUT, words)


@pytest.mark.parametrize("method, gas, pressure, temp, expected", [
    ("aga8-detail", GAS, 7000, 15, "normal"),
    ("aga8-detail", GAS, 7000, -30, "expanded"),          # below region 1 (265 K)
    ("aga8-detail", GASES["hydrogen 30 %"], 7000, 15, "expanded"),
    ("aga8-detail", {"methane": 95, "helium": 5}, 7000, 15, "outside"),
    ("gerg-2008", GASES["hydrogen 30 %"], 7000, 15, "normal"),
    ("gerg-2008", GAS, 40000, 15, "expanded"),
    ("gerg-2008", GAS, 7000, 500, "outside"),
])
def test_range_classes_are_named_not_refused(method, gas, pressure, temp, expected):
    assert gas_properties(pressure, temp, gas, method).range_class == expected


def test_pure_hydrogen_by_gerg():
    z = z_factor([0.0, 7000.0], 15, composition={"hydrogen": 100}, method="gerg-2008")
    assert z[0] == pytest.approx(1.0, abs=1e-3) and z[1] > 1.03


# --- the composition on the pipeline surfaces ---------------------------------

def test_a_standard_cubic_metre_is_the_real_volume_at_base():
    # Fully turbulent flow (the design line): F does not depend on the flow,
    # so Q = Z_base C / sqrt(sg Z_mean), with the same C for any Z method
    # given the same sg. NX-19 at the gas's own sg gives C / sqrt(sg Z_nx19).
    gas = GASES["rich"]
    for method in METHODS:
        line = Pipeline(composition=gas, z_method=method)
        nx19 = Pipeline(sg=line.sg, n2=line.n2, co2=line.co2)
        pu, pd = line.pu + 101.325, line.pd + 101.325
        mean = 2.0 / 3.0 * (pu + pd - pu * pd / (pu + pd)) - 101.325
        z_base = z_factor(0, 15, composition=gas, method=method)
        z_mean = z_factor(mean, line.temp, composition=gas, method=method)
        z_nx19 = z_factor(mean, line.temp, sg=line.sg, n2=line.n2, co2=line.co2)
        expected = nx19.solve_flow() * z_base * np.sqrt(z_nx19 / z_mean)
        assert line.solve_flow() == pytest.approx(expected, rel=1e-6)
        # The same flow the other way round.
        assert line.replace(flow=line.solve_flow()).solve_pd() == pytest.approx(line.pd, abs=1e-4)


def test_pipeline_derives_the_gas_from_the_composition():
    line = Pipeline(composition=GAS, z_method="gerg-2008")
    properties = gas_properties(0, 15, GAS)
    assert line.sg == pytest.approx(properties.molar_mass / 28.9625, rel=1e-15)
    assert (line.n2, line.co2) == pytest.approx((1.0, 0.5), rel=1e-15)
    assert line.composition == GAS
    assert eval("ductrix." + repr(line)) == line
    assert "sg" not in line.case()
    with pytest.raises(ValueError, match="not both"):
        Pipeline(composition=GAS, z_method="gerg-2008", co2=1)
    with pytest.raises(ValueError, match="not both"):
        line.sg = 0.6
    with pytest.raises(ValueError, match="not both"):
        Pipeline(sg=0.6).composition = GAS
    value, check = line.range_class("flow")
    assert value == line.solve_flow() and check.name == "normal"
    _, check = Pipeline(composition=GASES["hydrogen 30 %"], z_method="aga8-detail").range_class("pd")
    assert (check.name, check.item, check.value, check.high) == ("expanded", "hydrogen", 30.0, 10.0)


def test_solve_many_takes_one_composition_or_columns():
    pu = np.array([6000.0, 7000.0, 8000.0])
    one = solve_many("flow", {"pu": pu, "composition": GAS, "z_method": "gerg-2008"})
    assert one.values.tolist() == [Pipeline(pu=p, composition=GAS, z_method="gerg-2008").solve_flow()
                                   for p in pu]
    blends = {"x_methane": [90.0, 70.0, 95.0], "x_hydrogen": [10.0, 30.0, 5.5]}
    rows = solve_many("flow", dict(blends, z_method=["gerg-2008", "gerg-2008", "aga8-detail"]))
    for i, method in enumerate(["gerg-2008", "gerg-2008"]):
        gas = {"methane": blends["x_methane"][i], "hydrogen": blends["x_hydrogen"][i]}
        assert rows.values[i] == Pipeline(composition=gas, z_method=method).solve_flow()
    assert rows.status[2] == Status.BAD_INPUT
    assert rows.range_class.tolist() == ["normal", "normal", "normal"]
    detail = solve_many("pd", {"flow": [1e5, 2e5], "composition": GASES["hydrogen 30 %"], "z_method": "aga8-detail"})
    assert detail.range_class.tolist() == ["expanded", "expanded"]
    assert solve_many("flow", {"pu": [7000.0]}).range_class is None
    assert rows.reason(2) == "the composition must sum to 100 mol% (within 0.01), not 100.5"
    mixed = solve_many("flow", {"x_methane": 100.0, "z_method": ["nx19", "gerg-2008"]})
    assert mixed.status.tolist() == [Status.BAD_INPUT, Status.OK]
    assert "not nx19" in mixed.reason(0)
    with pytest.raises(ValueError, match="not both"):
        solve_many("flow", {"x_methane": [100.0], "sg": 0.6, "z_method": "gerg-2008"})
    with pytest.raises(ValueError, match="one dict or as x_<component> columns"):
        solve_many("flow", {"x_methane": [100.0], "composition": GAS, "z_method": "gerg-2008"})
    with pytest.raises(TypeError, match="x_butane"):
        solve_many("flow", {"x_butane": [100.0], "z_method": "gerg-2008"})


def test_route_takes_the_composition():
    case = dict(composition=GASES["hydrogen 10 %"], z_method="gerg-2008")
    whole = Pipeline(**case)
    route = Route([{"leng": whole.leng, "diam": whole.diam, "deltah": 0.0}], **case)
    assert route.solve_pd() == pytest.approx(whole.solve_pd(), rel=1e-9)
    assert route.case()["composition"] == case["composition"]
    # The velocity carries the mass flow of the real standard cubic metres.
    base = gas_properties(0, 15, case["composition"])
    area = np.pi / 4 * (whole.diam / 1000) ** 2
    for row in route.profile():
        mass = whole.flow / 3600 * base.density
        assert row.velocity == pytest.approx(mass / (row.density * area), rel=1e-9)


# --- tables and the command line ----------------------------------------------

def test_sweep_reads_component_columns(tmp_path):
    sweep = pytest.importorskip("ductrix.sweep")
    pytest.importorskip("pyarrow")
    cases = tmp_path / "blends.csv"
    cases.write_text("id,x_methane,x_hydrogen,z_method\nA,100,0,gerg-2008\nB,70,30,gerg-2008\n"
                     "C,70,,gerg-2008\nD,90,10,aga8-detail\n")
    table = sweep.solve_table("flow", str(cases))
    expected = [Pipeline(composition={"methane": 100.0}, z_method="gerg-2008").solve_flow(),
                Pipeline(composition={"methane": 70.0, "hydrogen": 30.0}, z_method="gerg-2008").solve_flow()]
    assert table["flow"][:2].tolist() == expected
    assert table["status"].tolist() == ["OK", "OK", "BAD_INPUT", "OK"]
    assert table["reason"][2] == "x_hydrogen is empty"


def run_cli(*args):
    import subprocess
    child = subprocess.run([sys.executable, "-m", "ductrix"] + list(args), capture_output=True, text=True)
    return child.stdout, child.stderr, child.returncode


@pytest.mark.parametrize("source", ["text", "file"])
def test_command_line_composition(tmp_path, source):
    gas = {"methane": 93.1, "ethane": 3.12, "nitrogen": 1.5, "carbon_dioxide": 1.0, "propane": 0.78,
           "hydrogen": 0.5}
    if source == "text":
        given = ",".join("%s=%r" % item for item in gas.items())
    else:
        given = str(tmp_path / "gas.csv")
        (tmp_path / "gas.csv").write_text("component,mol_percent\n" + "".join(
            "%s,%r\n" % item for item in gas.items()))
    out, err, status = run_cli("solve", "flow", "--z-method", "gerg-2008", "--composition", given, "--json")
    assert (err, status) == ("", 0)
    import json
    assert json.loads(out)["value"] == Pipeline(composition=gas, z_method="gerg-2008").solve_flow()


@pytest.mark.parametrize("args, status, words", [
    (["--composition", "methane=100", "--sg", "0.6"], 1, "not both"),
    (["--composition", "methane=99"], 1, "must sum to 100 mol%"),
    (["--composition", "butane=100"], 2, "unknown component 'butane'"),
    (["--composition", "methane"], 2, "expected name=mol%"),
    (["--composition", "methane=x"], 2, "methane must be a number, not 'x'"),
    (["--composition", "missing.csv"], 1, "missing.csv: No such file or directory"),
])
def test_command_line_composition_refusals(tmp_path, args, status, words):
    out, err, code = run_cli("solve", "flow", "--z-method", "gerg-2008", *args)
    assert code == status and out == ""
    assert words in err
    if status == 1:  # a refusal is one line
        assert err.startswith("ductrix: error: ") and err.count("\n") == 1


@pytest.mark.parametrize("method", METHODS)
def test_network_takes_the_composition(method):
    network_module = pytest.importorskip("ductrix.network")
    pytest.importorskip("pandas")
    gas = GASES["hydrogen 10 %"]
    line = Pipeline(composition=gas, z_method=method, flow=250000.0, deltah=120.0)
    nodes = [{"name": "U", "pressure": line.pu},
             {"name": "D", "demand": line.flow, "elevation": line.deltah}]
    pipes = [{"name": "P", "from": "U", "to": "D", "leng": line.leng, "diam": line.diam}]
    result = network_module.Network(nodes=nodes, pipes=pipes, composition=gas, z_method=method).solve()
    assert result.nodes.pressure["D"] == pytest.approx(line.solve_pd(), rel=1e-9)
    # The supply closes the balance to the network solver's tolerance, 1e-9 of the throughput.
    assert result.nodes.demand["U"] == pytest.approx(-line.flow, rel=1e-9)
    assert result.nodes.z["U"] == z_factor(line.pu, line.temp, composition=gas, method=method)
    with pytest.raises(ValueError, match="not both"):
        network_module.Network(nodes=nodes, pipes=pipes, composition=gas, z_method=method, sg=0.6)
    with pytest.raises(SolveError, match="must sum to 100"):
        network_module.Network(nodes=nodes, pipes=pipes, composition={"methane": 90}, z_method=method)


def test_report_shows_the_gas_of_the_composition():
    gas = {"methane": 90.0, "hydrogen": 10.0}
    out, err, status = run_cli("report", "--z-method", "gerg-2008", "--composition", "methane=90,hydrogen=10")
    assert (err, status) == ("", 0)
    line = Pipeline(composition=gas, z_method="gerg-2008")
    pu, pd = line.pu + 101.325, line.pd + 101.325
    mean = 2.0 / 3.0 * (pu + pd - pu * pd / (pu + pd)) - 101.325
    assert "SG %.4f" % line.sg in out and "N2 0.0 CO2 0.0" in out
    assert "Z %.4f" % z_factor(mean, line.temp, composition=gas, method="gerg-2008") in out


def test_many_states_on_threads_answer_as_one_state_each():
    # Chunks of rows on every core: the same numbers as state by state, and
    # the first state without a density named whichever thread meets it.
    pressures = np.linspace(100.0, 12000.0, 5000)
    z = z_factor(pressures, 15.0, composition=GAS, method="gerg-2008")
    assert [z[i] for i in (0, 2047, 2048, 4999)] == [
        z_factor(pressures[i], 15.0, composition=GAS, method="gerg-2008") for i in (0, 2047, 2048, 4999)]
    propane = np.full(5000, 20.0)
    propane[[3000, 4500]] = 2000.0
    with pytest.raises(SolveError, match=r"^element 3000: "):
        gas_properties(propane, -23.0, {"propane": 100}, "aga8-detail")
