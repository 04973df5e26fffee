"""Gas and friction methods: AGA8 GROSS and Colebrook-White beside NX-19 and the AGA law."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import math  # noqa: E402

import numpy as np  # noqa: E402

import ductrix  # noqa: E402
from ductrix import Pipeline, SolveError, Status, solve_many, z_factor  # noqa: E402
from ductrix import _core  # noqa: E402

METHODS = [(z, f) for z in ("nx19", "aga8-gross1", "aga8-gross2") for f in ("aga", "colebrook")]
QUANTITIES = ("flow", "pu", "pd", "diam", "leng")


def test_colebrook_agrees_with_an_independent_solver():
    friction = pytest.importorskip("fluids.friction")
    worst = 0.0
    for reynolds in np.geomspace(4000, 1e9, 41):
        for roughness in np.concatenate(([0.0], np.geomspace(1e-7, 0.05, 25))):
            expected = friction.Colebrook(float(reynolds), float(roughness))
            f_transmission, darcy = _core.colebrook(float(reynolds), float(roughness))
            worst = max(worst, abs(darcy / expected - 1))
            assert f_transmission == pytest.approx(2 / math.sqrt(darcy), rel=1e-15)
    assert worst < 1e-12


def test_the_default_methods_are_the_legacy_ones_to_the_last_bit():
    for quantity in QUANTITIES:
        for case in ({}, {"deltah": 300.0}, {"flow": 50000.0, "temp": 5.0, "rough": 2.0}):
            default = Pipeline(**case).solve(quantity)
            assert Pipeline(z_method="nx19", friction="aga", **case).solve(quantity) == default


@pytest.mark.parametrize("z_method, friction", METHODS)
def test_every_method_answers_the_design_case_and_round_trips(z_method, friction):
    line = Pipeline(z_method=z_method, friction=friction)
    flow = line.solve_flow()
    # The methods move the design flow by a few per cent at most.
    assert flow == pytest.approx(393038.0, rel=0.05)
    again = line.replace(flow=flow)
    assert again.solve_pd() == pytest.approx(line.pd, abs=1e-5)
    assert again.solve_pu() == pytest.approx(line.pu, abs=1e-5)
    assert again.solve_leng() == pytest.approx(line.leng, rel=1e-7)
    assert again.solve_diam() == pytest.approx(line.diam, rel=1e-6)


def test_colebrook_is_below_the_fully_turbulent_aga_factor_and_has_no_regime_step():
    # Across the AGA law's critical Reynolds number the AGA flow steps;
    # Colebrook-White's flow changes smoothly with the inlet pressure.
    pressures = np.linspace(6100.0, 6160.0, 61)
    aga = solve_many("flow", {"pu": pressures}).values
    colebrook = solve_many("flow", {"pu": pressures, "friction": "colebrook"}).values
    assert (colebrook < aga).all()
    aga_steps, colebrook_steps = np.diff(aga), np.diff(colebrook)
    assert aga_steps.max() > 5 * np.median(aga_steps)          # the regime switch
    assert colebrook_steps.max() < 1.05 * np.median(colebrook_steps)


def test_methods_per_row_in_solve_many_equal_pipeline():
    rows = [dict(pu=5000.0 + 300 * i, z_method=z, friction=f) for i, (z, f) in enumerate(METHODS)]
    columns = dict((key, [row[key] for row in rows]) for key in rows[0])
    solutions = solve_many("flow", columns, threads=2)
    assert (solutions.status == Status.OK).all()
    assert solutions.values.tolist() == [Pipeline(**row).solve_flow() for row in rows]
    with pytest.raises(ValueError) as error:
        solve_many("flow", {"z_method": ["nx19", "gerg"]})
    assert "z_method must be one of %s, not 'gerg'" % ", ".join(_core.Z_METHODS) in str(error.value)


def test_method_keywords_are_checked_kept_and_pickled():
    import pickle
    line = Pipeline(z_method="aga8-gross2", friction="colebrook")
    assert line.case()["z_method"] == "aga8-gross2" and "friction='colebrook'" in repr(line)
    assert pickle.loads(pickle.dumps(line)) == line
    assert line != Pipeline(friction="colebrook")
    for name, value in (("z_method", "NX19"), ("friction", None), ("z_method", 1)):
        with pytest.raises(ValueError) as error:
            Pipeline(**{name: value})
        assert str(error.value).startswith(name + " must be one of")


@pytest.mark.parametrize("method, pressure, temp, z", [
    ("nx19", 5000.0, 20.0, 0.9019288),
    ("aga8-gross1", 5000.0, 20.0, 0.8965156),
    ("aga8-gross2", 5000.0, 20.0, 0.8995989),
    ("aga8-gross2", 0.0, 15.0, 0.998),
    ("ideal", 50000.0, -100.0, 1.0),
])
def test_z_factor_in_the_package_units(method, pressure, temp, z):
    assert z_factor(pressure, temp, method=method) == pytest.approx(z, abs=2e-7 if pressure else 2e-3)
    # The same gas as a Pipeline's: the design case's gas at its own state.
    if pressure > 0:
        assert z_factor(pressure, temp, 0.6, 1.0, 2.0, 38.5, method) == z_factor(pressure, temp, method=method)


def test_z_factor_takes_arrays_and_gives_arrays_of_their_broadcast_shape():
    pressures, temps = np.array([[5000.0], [6000.0]]), [10.0, 20.0, 30.0]
    z = z_factor(pressures, temps, method="aga8-gross2")
    assert z.shape == (2, 3) and z.dtype == np.float64
    assert z.tolist() == [[z_factor(p, t, method="aga8-gross2") for t in temps] for p in (5000.0, 6000.0)]
    assert isinstance(z_factor(5000, 20), float)
    assert z_factor([5000, "6000"], 20).tolist() == [z_factor(5000.0, 20), z_factor(6000.0, 20)]
    with pytest.raises(SolveError, match="^element 1: .*the pressure 13000 kPag is outside") as error:
        z_factor(np.array([5000.0, 13000.0]), 20, method="aga8-gross2")
    assert error.value.status == Status.GAS_OUT_OF_RANGE


@pytest.mark.parametrize("args, words", [
    (("abc", 20), "pressure must be a number, not 'abc'"),
    ((True, 20), "pressure must be a number, not True"),
    ((5000, None), "temp must be a number, not None"),
    ((np.array([5000.0, np.nan]), np.array(["20", "x"])), "temp[1]: temp must be a number, not 'x'"),
    ((np.array(["2020-01-01"], dtype="datetime64[D]"), 20),
     "column 'pressure' holds datetime64[D] values, which are not numbers"),
    ((10 ** 400, 20),
     "pressure is an integer beyond 2**53, which a float cannot hold exactly: an integer of 401 digits"),
])
def test_z_factor_refuses_what_is_not_a_number_in_pipeline_words(args, words):
    with pytest.raises(ValueError) as error:
        z_factor(*args)
    assert str(error.value) == words


@pytest.mark.parametrize("call, status, words", [
    (lambda: z_factor(5000, 80, method="aga8-gross2"), Status.GAS_OUT_OF_RANGE,
     "the gas temperature 80 degC is outside the range of AGA8 GROSS for this gas (-10.15 to 64.85 degC)"),
    (lambda: z_factor(13000, 20, method="aga8-gross2"), Status.GAS_OUT_OF_RANGE,
     "the pressure 13000 kPag is outside the range of AGA8 GROSS"),
    (lambda: z_factor(5000, 20, n2=60, co2=20, method="aga8-gross2"), Status.GAS_OUT_OF_RANGE,
     "n2 60 mol% is outside the range of AGA8 GROSS (0 to 50 mol%)"),
    (lambda: z_factor(5000, 20, sg=0.9, method="aga8-gross2"), Status.GAS_OUT_OF_RANGE,
     "sg 0.9 is outside the range of AGA8 GROSS (0.554 to 0.87)"),
    (lambda: z_factor(5000, 20, hhv=60, method="aga8-gross1"), Status.GAS_OUT_OF_RANGE,
     "hhv 60 MJ/m3 is outside the range of AGA8 GROSS"),
    (lambda: z_factor(5000, 20, sg=0.56, hhv=42, co2=0, method="aga8-gross1"), Status.GAS_OUT_OF_RANGE,
     "AGA8 GROSS cannot characterize the gas"),
    (lambda: z_factor(5000, 200), Status.GAS_OUT_OF_RANGE, "outside the range of the NX-19 method"),
    (lambda: z_factor(-200, 20), Status.BAD_INPUT, "pressure must be above -101.325 kPag"),
    (lambda: Pipeline(z_method="aga8-gross2", pu=14000.0, pd=12000.0).solve_flow(), Status.GAS_OUT_OF_RANGE,
     "the mean pressure 13025.4 kPag is above the range of AGA8 GROSS for this gas (up to 11898.7 kPag)"),
    (lambda: Pipeline(z_method="aga8-gross1", pd=11000.0, flow=900000.0).solve_pu(), Status.GAS_OUT_OF_RANGE,
     "the answer would put the mean pressure above the range of AGA8 GROSS"),
    (lambda: Pipeline(z_method="aga8-gross2", temp=-20.0).solve_pd(), Status.GAS_OUT_OF_RANGE,
     "the gas temperature -20 degC is outside the range of AGA8 GROSS"),
])
def test_range_refusals_name_the_method_the_quantity_and_the_range(call, status, words):
    with pytest.raises(SolveError) as error:
        call()
    assert error.value.status == status
    assert words in str(error.value)


def test_route_profile_density_is_that_of_the_gas_itself():
    route = ductrix.Route.from_points([(0, 0), (100, 0)], diam=600.0, pu=7000.0, flow=300000.0,
                                      z_method="aga8-gross2")
    for row in route.profile():
        expected = (row.pressure + 101.325) * (0.6 * 28.9625) / (row.z * 8.31451 * 293.15)
        assert row.density == pytest.approx(expected, rel=1e-12)
        assert row.z == z_factor(row.pressure, 20.0, method="aga8-gross2")


def test_methods_as_table_columns_and_as_command_line_options(tmp_path):
    pytest.importorskip("pyarrow")
    from ductrix import sweep
    from ductrix.cli import main
    cases = tmp_path / "cases.csv"
    cases.write_text("id,pu,z_method,friction\nA,7000,nx19,aga\nB,7000,aga8-gross2,colebrook\n"
                     "C,7000,gerg,aga\nD,7000,,colebrook\n")
    table = sweep.solve_table("flow", str(cases))
    assert table["flow"].tolist()[:2] == [Pipeline(pu=7000.0).solve_flow(),
                                          Pipeline(pu=7000.0, z_method="aga8-gross2",
                                                   friction="colebrook").solve_flow()]
    assert table["status"].tolist() == ["OK", "OK", "BAD_INPUT", "BAD_INPUT"]
    assert table["reason"].tolist()[2:] == [
        "z_method must be one of %s, not 'gerg'" % ", ".join(_core.Z_METHODS), "z_method is empty"]

    only_pu = tmp_path / "pu.csv"
    only_pu.write_text("pu\n7000\n6000\n")
    output = tmp_path / "answers.csv"
    assert main(["sweep", "flow", str(only_pu), "-o", str(output), "--z-method", "aga8-gross1",
                 "--friction", "colebrook"]) == 0
    answers = sweep.solve_table("flow", str(output))
    assert answers["z_method"].tolist() == ["aga8-gross1"] * 2
    assert answers["flow"].tolist() == [
        Pipeline(pu=pu, z_method="aga8-gross1", friction="colebrook").solve_flow() for pu in (7000.0, 6000.0)]


def test_command_line_methods(capsys):
    from ductrix.cli import main
    assert main(["solve", "pu", "--z-method", "aga8-gross2", "--friction", "colebrook", "--json"]) == 0
    import json
    answer = json.loads(capsys.readouterr().out)
    assert answer["value"] == Pipeline(z_method="aga8-gross2", friction="colebrook").solve_pu()
    assert answer["inputs"]["z_method"] == "aga8-gross2"
    assert main(["solve", "flow", "--z-method", "gerg"]) == 2
