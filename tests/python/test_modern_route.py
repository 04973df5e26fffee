"""ductrix.Route: segments marched end to end, and route files."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

from ductrix import Pipeline, Route, RouteError, Status  # noqa: E402

DESIGN_LINE = [{"leng": 1300.0, "diam": 847.0, "deltah": 0.0}]


def equal_segments(n, **segment):
    base = {"leng": 1300.0 / n, "diam": 847.0, "deltah": 0.0}
    base.update(segment)
    return [dict(base) for _ in range(n)]


@pytest.mark.parametrize("quantity", ["pd", "pu", "flow"])
@pytest.mark.parametrize("case", [{}, {"deltah": 300.0}, {"pu": 1000.0, "pd": 50.0, "deltah": 500.0,
                                                          "leng": 10.0, "diam": 200.0, "flow": 18612.31}])
def test_one_segment_route_is_the_pipeline_to_the_last_bit(quantity, case):
    line = Pipeline(**case)
    geometry = dict((key, case.get(key, getattr(line, key))) for key in ("leng", "diam", "deltah"))
    shared = dict((key, value) for key, value in case.items() if key not in geometry)
    assert Route([geometry], **shared).solve(quantity) == line.solve(quantity)


@pytest.mark.parametrize("n, pd_shift, flow_shift", [(10, 0.16, 6.5), (100, 0.16, 6.5), (1000, 0.16, 6.5)])
def test_equal_flat_segments_differ_from_the_single_line_only_by_z_per_segment(n, pd_shift, flow_shift):
    route = Route(equal_segments(n))
    single = Pipeline()
    # Z at each segment's own mean pressure moves the outlet by about 0.15 kPa
    # and the flow by about 6.4 std m3/h on the design line, whatever n.
    assert abs(route.solve_pd() - single.solve_pd()) < pd_shift
    assert abs(route.solve_flow() - single.solve_flow()) < flow_shift
    assert abs(route.solve_pu() - single.solve_pu()) < 2 * pd_shift


@pytest.mark.parametrize("points, case", [
    ([(0, 0), (300, 450), (700, -200), (1300, 100)], {}),
    ([(0, 100), (5, 400), (10, 600)], {"pu": 1000.0, "pd": 50.0, "diam": 200.0, "flow": 15000.0}),
])
def test_round_trips_through_the_march(points, case):
    route = Route.from_points(points, **dict({"diam": 847.0}, **case))
    flow = route.solve_flow()
    pd = Route.from_points(points, **dict({"diam": 847.0}, **dict(case, flow=flow))).solve_pd()
    assert pd == pytest.approx(route.case()["pd"], rel=1e-7)

    outlet = route.solve_pd()
    inlet = Route.from_points(points, **dict({"diam": 847.0}, **dict(case, pd=outlet))).solve_pu()
    assert inlet == pytest.approx(route.case()["pu"], rel=1e-7)


def test_a_hill_in_the_middle_lowers_the_lowest_pressure():
    hill = Route.from_points([(0, 0), (650, 800), (1300, 0)], diam=847.0)
    ends_only = Route.from_points([(0, 0), (1300, 0)], diam=847.0)
    assert hill.lowest().pressure < ends_only.lowest().pressure
    assert hill.lowest().km == 1300.0 and hill.profile()[1].elevation == 800.0


def test_profile_rows_describe_each_boundary():
    route = Route.from_points([(0, 50), (400, 300), (900, 100)], diam=[900, 700, 700], pu=7000.0)
    rows = route.profile()
    assert [row.km for row in rows] == [0.0, 400.0, 900.0]
    assert [row.elevation for row in rows] == [50.0, 300.0, 100.0]
    assert rows[0].pressure == 7000.0 and rows[-1].pressure == route.solve_pd()
    for row in rows:
        assert 0.7 < row.z < 1.0 and row.density > 0 and row.velocity > 0
        assert row.regime in ("fully turbulent", "partially turbulent")
    # Lower pressure and a narrower pipe: the gas moves faster downstream.
    assert rows[2].velocity > rows[1].velocity > rows[0].velocity
    frame = rows.to_pandas()
    assert list(frame.columns) == ["km", "elevation", "pressure", "z", "density", "velocity", "regime", "temp"]


@pytest.mark.parametrize("segments, case, quantity, status, words", [
    (equal_segments(4), {"flow": 600000.0}, "pd", Status.NO_SOLUTION, "segment 3 (km 650 to 975): no downstream"),
    (equal_segments(3, leng=-1.0), {}, "pd", Status.BAD_INPUT, "segment 1 (km 0 to -1): leng must be above 0"),
    (equal_segments(3), {"temp": 150.0}, "pu", Status.GAS_OUT_OF_RANGE, "outside the range of the NX-19"),
    (equal_segments(2), {"pu": 3000.0}, "flow", Status.NO_SOLUTION, "cannot deliver"),
])
def test_refusals_name_the_segment_and_the_cause(segments, case, quantity, status, words):
    with pytest.raises(RouteError) as error:
        Route(segments, **case).solve(quantity)
    assert error.value.status == status
    assert words in str(error.value)
    assert str(error.value).startswith("segment") or "for this route" in str(error.value)


def test_route_keywords_and_segments_are_checked():
    with pytest.raises(TypeError):
        Route(DESIGN_LINE, leng=5.0)
    with pytest.raises(TypeError):
        Route(DESIGN_LINE, pressure=5.0)
    with pytest.raises(ValueError):
        Route([{"leng": 5.0, "diam": 500.0}])
    with pytest.raises(ValueError):
        Route([])
    with pytest.raises(ValueError):
        Route(DESIGN_LINE).solve("diam")


@pytest.mark.parametrize("text, words", [
    ("km,elevation_m\n0,10\n5,abc\n", "row 3: elevation_m must be a number, not 'abc'"),
    ("km,elevation_m\n0,10\n5,20\n5,30\n", "row 4, column km: 5 does not increase from 5"),
    ("km,height\n0,10\n5,20\n", "no column 'elevation_m'"),
    ("km,elevation_m,diam_mm\n0,10,600\n5,20,\n", "row 3: diam_mm is empty"),
    ("km,elevation_m\n0,10\n", "at least two points"),
])
def test_route_files_with_bad_rows_are_refused_in_one_line(tmp_path, text, words):
    path = tmp_path / "route.csv"
    path.write_text(text)
    with pytest.raises(ValueError) as error:
        Route.read(str(path))
    assert words in str(error.value) and "\n" not in str(error.value)


def test_route_file_values_hold_for_the_segment_that_starts_at_their_point(tmp_path):
    path = tmp_path / "route.csv"
    path.write_text("km,elevation_m,diam_mm,rough_um\n0,10,900,20\n40,60,700,15\n100,30,500,15\n")
    route = Route.read(str(path), pu=7000.0, flow=200000.0)
    assert route.segments() == [
        {"leng": 40.0, "diam": 900.0, "deltah": 50.0, "rough": 20.0, "dragf": 0.97},
        {"leng": 60.0, "diam": 700.0, "deltah": -30.0, "rough": 15.0, "dragf": 0.97},
    ]
    assert route.solve_pd() == Route(route.segments(), pu=7000.0, flow=200000.0).solve_pd()


ROUTE_FILE = "km,elevation_m,diam_mm\n0,120,900\n150,480,900\n400,950,800\n650,300,800\n900,150,800\n"


def test_route_command_prints_the_answer_and_writes_its_outputs(tmp_path, capsys):
    from ductrix.cli import main
    path = tmp_path / "route.csv"
    path.write_text(ROUTE_FILE)
    table, picture = tmp_path / "profile.csv", tmp_path / "profile.png"
    argv = [str(path), "pd", "--flow", "300000", "--pu", "7000", "--csv", str(table)]
    plot = []
    try:
        import matplotlib  # noqa: F401
        plot = ["--plot", str(picture)]
    except ImportError:
        pass
    assert main(["route"] + argv + plot) == 0
    out = capsys.readouterr().out.splitlines()
    route = Route.read(str(path), flow=300000.0, pu=7000.0)
    assert out[0] == "downstream pressure: %.4f kPag" % route.solve_pd()
    assert len(out) == 1 + 1 + 5 + 1 and out[-1].startswith("lowest pressure")
    lines = table.read_text().splitlines()
    assert lines[0] == "km,elevation_m,pressure_kPag,z,density_kg_m3,velocity_m_s,regime"
    assert [float(line.split(",")[2]) for line in lines[1:]] == [row.pressure for row in route.profile()]
    if plot:
        assert picture.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")

    # No answer: one line, status 1, and no output file left behind.
    table.unlink()
    assert main(["route", str(path), "pd", "--flow", "900000", "--csv", str(table)]) == 1
    err = capsys.readouterr().err
    assert err.startswith("ductrix: error: segment 3 (km 400 to 650)") and err.count("\n") == 1
    assert not table.exists() and sorted(p.name for p in tmp_path.iterdir()) == ["profile.png", "route.csv"][
        (0 if plot else 1):]


def test_route_command_refuses_a_bad_file_in_one_line(tmp_path, capsys):
    from ductrix.cli import main
    path = tmp_path / "route.csv"
    path.write_text("km,elevation_m\n0,1\n5,x\n")
    assert main(["route", str(path), "flow"]) == 1
    assert capsys.readouterr().err == "ductrix: error: %s: row 3: elevation_m must be a number, not 'x'\n" % path
    assert main(["route", str(path), "diam"]) == 2


# An inlet pressure just above the compressibility method's range, with a flow
# whose pressure drop puts the segment's mean pressure back inside it.
@pytest.mark.parametrize("z_method, pu, flow, limit", [
    ("aga8-gross2", 12300.0, 500000.0, "up to 11898.7 kPag"),
    ("nx19", 27900.0, 1000000.0, "up to 27760.8 kPag"),
])
def test_a_boundary_state_outside_the_gas_method_is_refused_by_name(tmp_path, capsys, z_method, pu, flow, limit):
    import json

    from ductrix.cli import main
    route = Route.from_points([(0, 0), (100, 0)], diam=600, pu=pu, flow=flow, z_method=z_method)
    # The march itself takes Z at the segment's mean pressure: it answers.
    assert route.solve_pd() == Pipeline(pu=pu, flow=flow, diam=600, leng=100, z_method=z_method).solve_pd()
    with pytest.raises(RouteError) as error:
        route.profile()
    assert error.value.status == Status.GAS_OUT_OF_RANGE
    assert str(error.value).startswith("the gas at km 0 (the inlet): ") and limit in str(error.value)

    path = tmp_path / "route.csv"
    path.write_text("km,elevation_m,diam_mm\n0,0,600\n100,0,600\n")
    argv = ["route", str(path), "pd", "--pu", str(pu), "--flow", str(flow), "--z-method", z_method]
    assert main(argv + ["--json"]) == 1
    out, err = capsys.readouterr()
    assert out == "" and "the inlet" in err and err.count("\n") == 1
    # A profile inside the range is strict JSON (no NaN or Infinity).
    assert main(argv[:3] + ["--pu", str(pu - 1000)] + argv[5:] + ["--json"]) == 0

    def refuse(constant):
        raise ValueError(constant)
    answer = json.loads(capsys.readouterr().out, parse_constant=refuse)
    assert all(row["z"] > 0 and row["density"] > 0 for row in answer["profile"])


def test_json_output_writes_numbers_that_are_not_finite_as_null():
    from ductrix.cli.output import to_json
    assert to_json({"b": [1.5, float("inf")], "a": float("nan")}) == '{"a": null, "b": [1.5, null]}'
