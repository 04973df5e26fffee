"""The thermal line: Pipeline, solve_many, Route and the command line with
thermal=True against an independent fine integration of the coupled balances,
its limits (adiabatic, U large, the ideal gas, the isothermal line), round
trips, a route against its chained pipes, thermal=False against the answers
without the keyword, and the refusals."""

import math
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the thermal line's tests need Python 3.8 or newer", allow_module_level=True)

import numpy as np  # noqa: E402

from ductrix import Pipeline, Route, SolveError, Status, solve_many  # noqa: E402
from ductrix.cells import CellError  # noqa: E402
from ductrix.gas import gas_properties  # noqa: E402
from ductrix.pipeline import DEFAULT_U  # noqa: E402

G = 9.80665
PCONV = 101.325
GAS = {"methane": 90.5, "nitrogen": 1.0, "carbon_dioxide": 1.0, "ethane": 5.0, "propane": 1.5,
       "n_butane": 0.5, "isobutane": 0.5}

# A transmission pipe with a composed gas: 60 km of 600 mm.
PIPE = dict(leng=60.0, diam=600.0, rough=15.0, eta=11.0, pu=7000.0, flow=500000.0, temp=45.0,
            friction="colebrook", composition=GAS)


def _states(method, p_kpag, t_c):
    """Density (kg/m3), cp (J/(kg K)), mu_JT (K/Pa) and the density's
    derivatives in p (per Pa) and T (per K) at each state (arrays)."""
    p = np.concatenate([p_kpag, p_kpag * (1 + 1e-6) + 1e-6, p_kpag])
    t = np.concatenate([t_c, t_c, t_c + 1e-4])
    props = gas_properties(p, t, GAS, method)
    n = len(p_kpag)
    rho = props.density[:n]
    cp = props.cp[:n] / (props.molar_mass[:n] / 1000)
    dp = (p[n:2 * n] - p[:n]) * 1000
    return (rho, cp, props.joule_thomson[:n] / 1000, (props.density[n:2 * n] - rho) / dp,
            (props.density[2 * n:] - rho) / 1e-4)


def _integrate(case, method, u, soil_c, steps=1200):
    """Outlet (kPag, degC) of the steady momentum and energy balances, the
    kinetic term kept, by fixed-step RK4 over the length, with the gas's
    properties from ductrix.gas_properties."""
    diam, leng = case["diam"] / 1000, case["leng"] * 1000
    slope = case.get("deltah", 0.0) / leng
    area = math.pi * diam ** 2 / 4
    mass = case["flow"] / 3600 * gas_properties(0.0, 15.0, GAS, method).density
    flux = mass / area
    reynolds = 4 * mass / (math.pi * diam * case["eta"] * 1e-6)
    from ductrix import _core
    friction = _core.colebrook(reynolds, case["rough"] * 1e-6 / diam)[1]
    soil = soil_c + 273.15

    def rates(y):
        p, t = y        # Pa absolute, K
        rho, cp, mu, rho_p, rho_t = (v[0] for v in _states(method, np.array([p / 1000 - PCONV]),
                                                             np.array([t - 273.15])))
        force = -friction * flux * abs(flux) / (2 * diam * rho) - rho * G * slope
        heat = -u * math.pi * diam * (t - soil) / mass - G * slope
        k = flux ** 2 / rho ** 2
        # dp = force + k (rho_p dp + rho_t dT);  cp dT - cp mu dp = heat + (k / rho)(rho_p dp + rho_t dT)
        a = np.array([[1 - k * rho_p, -k * rho_t], [-cp * mu - k / rho * rho_p, cp - k / rho * rho_t]])
        return np.linalg.solve(a, np.array([force, heat]))

    y = np.array([(case["pu"] + PCONV) * 1000, case["temp"] + 273.15])
    h = leng / steps
    for _ in range(steps):
        k1 = rates(y)
        k2 = rates(y + h / 2 * k1)
        k3 = rates(y + h / 2 * k2)
        k4 = rates(y + h * k3)
        y = y + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
    return y[0] / 1000 - PCONV, y[1] - 273.15


@pytest.mark.parametrize("method, changes, u, soil", [
    ("gerg-2008", {}, 2.5, 10.0),            # a hot discharge cooling toward the ground
    ("aga8-detail", {"deltah": 300.0}, 0.0, 10.0),  # adiabatic, climbing
    ("gerg-2008", {"deltah": -200.0, "temp": 5.0}, 8.0, 15.0),  # warmed by the ground
])
def test_pipe_matches_a_fine_integration(method, changes, u, soil):
    case = dict(PIPE, z_method=method, **changes)
    line = Pipeline(thermal=True, u=u, soil_temp=soil, **case)
    pd, temp = line.solve_pd(), line.outlet_temp()
    p_ref, t_ref = _integrate(case, method, u, soil, steps=100)
    assert abs((pd + PCONV) - (p_ref + PCONV)) <= 1e-5 * (p_ref + PCONV)
    assert abs(temp - t_ref) <= 0.02


def _trapezoid(y, x):
    return float(np.sum((y[1:] + y[:-1]) * np.diff(x)) / 2)


def test_adiabatic_level_pipe_keeps_its_enthalpy():
    # h(pd, Tout) - h(pu, Tu) + (v_out^2 - v_in^2) / 2 = 0, with h integrated
    # along the isotherm Tu from pu to pd, then along pd from Tu to Tout.
    line = Pipeline(thermal=True, u=0.0, z_method="gerg-2008", **PIPE)
    pd, t_out = line.solve_pd(), line.outlet_temp()
    pu, t_in = PIPE["pu"], PIPE["temp"]
    assert t_out < t_in - 1.0      # Joule-Thomson cooling
    ps = np.linspace(pu, pd, 401)
    rho, cp, mu, _, _ = _states("gerg-2008", ps, np.full_like(ps, t_in))
    along_p = _trapezoid(-cp * mu * 1000, ps)          # J/kg (mu per Pa, p in kPa)
    ts = np.linspace(t_in, t_out, 401)
    rho_t, cp_t, _, _, _ = _states("gerg-2008", np.full_like(ts, pd), ts)
    along_t = _trapezoid(cp_t, ts)
    flux = PIPE["flow"] / 3600 * gas_properties(0.0, 15.0, GAS).density / (math.pi * 0.6 ** 2 / 4)
    kinetic = ((flux / rho_t[-1]) ** 2 - (flux / rho[0]) ** 2) / 2
    assert abs(along_p + along_t + kinetic) / cp_t[-1] < 0.005     # K


def test_large_u_takes_the_ground_temperature():
    line = Pipeline(thermal=True, u=1e4, soil_temp=8.0, z_method="gerg-2008", **PIPE)
    assert abs(line.outlet_temp() - 8.0) < 0.02
    # The profile runs from the inlet's temperature to the ground's.
    rows = line.profile(points=4)
    assert rows[0] == (0.0, PIPE["pu"], PIPE["temp"])
    assert rows[-1] == (PIPE["leng"], line.solve_pd(), line.outlet_temp())
    assert all(abs(t - 8.0) < 0.02 for _, _, t in rows[1:])


def test_ideal_gas_has_no_joule_thomson_cooling():
    case = dict(leng=60.0, diam=600.0, pu=7000.0, flow=500000.0, temp=45.0, cp=2200.0, u=0.0, thermal=True)
    ideal = Pipeline(z_method="ideal", **case)
    real = Pipeline(z_method="nx19", **case)
    # Only the kinetic energy's small change moves the ideal gas's temperature.
    assert abs(ideal.outlet_temp() - 45.0) < 0.02
    assert real.outlet_temp() < 45.0 - 1.0


def test_large_u_at_the_gas_temperature_converges_to_the_isothermal_line():
    for z_method, gas in (("ideal", {"cp": 2200.0}), ("gerg-2008", {"composition": GAS})):
        case = dict(z_method=z_method, friction="colebrook", leng=20.0, diam=300.0, pu=6000.0, flow=50000.0,
                    temp=15.0, **gas)
        isothermal = Pipeline(**case)
        offsets = [Pipeline(thermal=True, u=u, **case).solve_pd() - isothermal.solve_pd() for u in (1e3, 1e5)]
        # The rest is the kinetic term, which the pipeline equation omits.
        assert abs(offsets[-1]) < 1e-5 * (isothermal.solve_pd() + PCONV)
        assert isothermal.outlet_temp() == 15.0


@pytest.mark.parametrize("z_method, gas", [("gerg-2008", {"composition": GAS}),
                                          ("nx19", {"cp": 2300.0}),
                                          ("aga8-gross2", {"cp": 2300.0})])
def test_round_trips(z_method, gas):
    case = dict(leng=80.0, diam=500.0, pu=6500.0, flow=400000.0, temp=40.0, deltah=150.0, thermal=True,
                soil_temp=12.0, z_method=z_method, **gas)
    pd = Pipeline(**case).solve_pd()
    line = Pipeline(**dict(case, pd=pd))
    assert line.solve_flow() == pytest.approx(case["flow"], rel=1e-7)
    assert line.solve_pu() == pytest.approx(case["pu"], rel=1e-7)
    assert line.solve_diam() == pytest.approx(case["diam"], rel=1e-6)
    assert line.solve_leng() == pytest.approx(case["leng"], rel=1e-6)
    flow = line.solve_flow()
    assert Pipeline(**dict(case, flow=flow)).solve_pd() == pytest.approx(pd, rel=1e-7)


def test_thermal_off_is_todays_answer_bit_for_bit():
    options = {"soil_temp": 3.0, "u": 7.0, "cp": 2000.0}
    for case in ({}, {"composition": GAS, "deltah": 100.0}, {"z_method": "aga8-gross1", "friction": "colebrook"}):
        today = Pipeline(**case)
        for off in ({"thermal": False}, dict(options, thermal=False), {"thermal": "false"}, {"thermal": 0}):
            line = Pipeline(**dict(case, **off))
            for quantity in ("flow", "pu", "pd", "diam", "leng"):
                assert line.solve(quantity) == today.solve(quantity)
            assert line.outlet_temp() == today.temp
            assert line.profile(points=3) == today.profile(points=3)
        assert "thermal" not in Pipeline(**dict(case, thermal=False)).case()
    columns = {"pu": [7000.0, 6000.0, 1.0]}
    plain = solve_many("pd", columns)
    off = solve_many("pd", dict(columns, thermal=False, u=9.0))
    assert plain.values.tobytes() == off.values.tobytes() and list(plain.status) == list(off.status)
    segments = [{"leng": 50.0, "diam": 600.0, "deltah": 40.0}, {"leng": 70.0, "diam": 500.0, "deltah": -10.0}]
    for quantity in ("pd", "pu", "flow"):
        assert Route(segments, thermal=False, pu=7000.0, pd=5000.0).solve(quantity) == \
            Route(segments, pu=7000.0, pd=5000.0).solve(quantity)
    assert [row.temp for row in Route(segments, pu=7000.0).profile()] == [20.0] * 3


def test_solve_many_takes_the_options_for_every_row():
    case = dict(leng=60.0, diam=600.0, flow=500000.0, temp=40.0, cp=2200.0, thermal="true", soil_temp=10.0)
    pus = [7000.0, 6000.0, 50.0]
    solutions = solve_many("pd", dict(case, pu=pus))
    for pu, value, status in zip(pus[:2], solutions.values, solutions.status):
        assert status == Status.OK
        assert value == Pipeline(**dict(case, pu=pu)).solve_pd()
    assert solutions.status[2] != Status.OK
    with pytest.raises(SolveError) as error:
        Pipeline(**dict(case, pu=50.0)).solve_pd()
    assert solutions.reason(2) == str(error.value)
    with pytest.raises(ValueError, match="one value for every row"):
        solve_many("pd", dict(case, u=[1.0, 2.0, 3.0], pu=pus))


def test_route_of_two_segments_is_two_pipelines_chained():
    shared = dict(flow=300000.0, temp=45.0, soil_temp=10.0, u=3.0, z_method="gerg-2008", composition=GAS)
    segments = [{"leng": 100.0, "diam": 600.0, "deltah": 50.0}, {"leng": 150.0, "diam": 500.0, "deltah": -20.0}]
    route = Route(segments, pu=7000.0, thermal=True, **shared)
    rows = route.profile()
    first = Pipeline(pu=7000.0, thermal=True, **dict(shared, **segments[0]))
    p1, t1 = first.solve_pd(), first.outlet_temp()
    second = Pipeline(pu=p1, thermal=True, **dict(shared, temp=t1, **segments[1]))
    assert (rows[1].pressure, rows[1].temp) == (p1, t1)
    assert (rows[2].pressure, rows[2].temp) == (second.solve_pd(), second.outlet_temp())
    assert route.outlet_temp() == rows[2].temp
    # pu and flow find the march that ends at the outlet's pressure.
    pd = rows[2].pressure
    assert Route(segments, pd=pd, thermal=True, **shared).solve_pu() == pytest.approx(7000.0, abs=1e-5)
    assert Route(segments, pu=7000.0, pd=pd, thermal=True, **shared).solve_flow() == pytest.approx(
        shared["flow"], rel=1e-8)
    assert list(rows.to_pandas().columns)[-1] == "temp"
    from ductrix.route import RouteError
    with pytest.raises(RouteError, match=r"segment 2 \(km 100 to 250\): .*march stops at km 112\.") as raised:
        Route(segments, pu=7000.0, thermal=True, **dict(shared, flow=6e5)).solve_pd()
    assert (raised.value.segment, raised.value.status) == (1, Status.CHOKED)
    with pytest.raises(RouteError, match="thermal with nx19 needs cp") as raised:
        Route(segments, pu=7000.0, thermal=True).solve_pd()
    assert raised.value.segment is None


@pytest.mark.parametrize("case, error, words", [
    ({"thermal": True}, SolveError, "thermal with nx19 needs cp"),
    ({"thermal": True, "z_method": "ideal"}, SolveError, "thermal with ideal needs cp"),
    ({"thermal": True, "cp": 2200.0, "u": -1.0}, SolveError, "u must be a finite number of at least 0"),
    ({"thermal": True, "cp": 2200.0, "soil_temp": -300.0}, SolveError, "soil_temp must be a finite temperature"),
    ({"thermal": True, "cp": -5.0}, SolveError, "cp must be a finite number above 0"),
    ({"thermal": True, "cp": 2200.0, "composition": GAS}, SolveError,
     "cp is taken by nx19, aga8-gross1, aga8-gross2 and ideal, not gerg-2008"),
    ({"thermal": True, "cp": 2200.0, "flow": 6e6}, SolveError, "march stops at km"),
    ({"thermal": "maybe"}, CellError, "thermal must be True or False"),
    ({"thermal": True, "u": "lots"}, CellError, "u must be a number"),
])
def test_refusals(case, error, words):
    with pytest.raises(error) as raised:
        Pipeline(**case).solve_pd()
    assert words in str(raised.value)
    if error is SolveError:
        assert raised.value.status == (Status.CHOKED if "march" in words else Status.BAD_INPUT)


def test_end_pressures_that_cannot_drive_the_gas():
    equal = Pipeline(thermal=True, cp=2200.0, pu=3000.0, pd=3000.0)
    with pytest.raises(SolveError, match="outlet pressure is at or above"):
        equal.solve_flow()
    for quantity in ("diam", "leng"):
        with pytest.raises(SolveError, match="pressures are equal on a level line") as raised:
            equal.solve(quantity)
        assert raised.value.status == Status.NO_SOLUTION
        with pytest.raises(SolveError, match="upstream pressure 6895 kPag is below downstream"):
            Pipeline(thermal=True, cp=2200.0, pd=7000.0).solve(quantity)


def test_command_line_prints_the_defaults_it_takes(capsys):
    from ductrix.cli import main
    assert main(["solve", "pd", "--thermal", "--cp", "2200", "--temp", "40"]) in (0, None)
    out = capsys.readouterr().out
    assert "soil_temp: 40 degC (the default: the case's temp)" in out
    assert "u: %g W/m2/K (the default" % DEFAULT_U in out
    line = Pipeline(thermal=True, cp=2200.0, temp=40.0)
    assert "downstream pressure: %.4f kPag" % line.solve_pd() in out
    assert "outlet temperature: %.4f degC" % line.outlet_temp() in out
    assert main(["solve", "pd", "--thermal", "--cp", "2200", "--soil-temp", "5", "--u", "3"]) in (0, None)
    out = capsys.readouterr().out
    assert "default" not in out


def test_route_command_adds_the_temperature(tmpdir, capsys):
    from ductrix.cli import main
    points = tmpdir.join("route.csv")
    points.write("km,elevation_m,diam_mm\n0,100,600\n80,300,600\n200,150,500\n")
    output = str(tmpdir.join("profile.csv"))
    options = ["--thermal", "--cp", "2200", "--temp", "45", "--soil-temp", "10", "--flow", "300000",
               "--pu", "7000", "--csv", output]
    assert main(["route", str(points), "pd"] + options) == 0
    out = capsys.readouterr().out
    route = Route.read(str(points), thermal=True, cp=2200.0, temp=45.0, soil_temp=10.0, flow=300000.0, pu=7000.0)
    rows = route.profile()
    assert "outlet temperature: %.4f degC" % rows[-1].temp in out
    with open(output) as written:
        lines = written.read().splitlines()
    assert lines[0].endswith(",regime,temperature_C")
    assert [float(line.split(",")[-1]) for line in lines[1:]] == [row.temp for row in rows]
