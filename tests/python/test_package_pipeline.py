"""ductrix.Pipeline: the engine in engineering units."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API and the command line need Python 3.8 or newer",
                allow_module_level=True)


import _ductrix
from ductrix import Pipeline
from ductrix.pipeline import ACCESSORS, FIELDS

DESIGN = {"flow": 393038.0, "pu": 6895.0, "pd": 3700.0, "diam": 847.0, "leng": 1300.0}

# Raw solver and the conversion of its answer to the unit of the field.
RAW = {
    "flow": ("Flowfn", lambda v: v),
    "pu": ("Pupfn", lambda v: v - 101.325),
    "pd": ("Pdownfn", lambda v: v - 101.325),
    "diam": ("Diamfn", lambda v: v * 1000),
    "leng": ("Lengfn", lambda v: v / 1000),
}


def raw_answer(quantity, case):
    """The raw module's answer for ``case``, set through the accessor functions."""
    for field in FIELDS:
        getattr(_ductrix, "Pipefns_" + ACCESSORS[field.name])(None, case.get(field.name, field.default))
    solver, convert = RAW[quantity]
    return convert(getattr(_ductrix, "Pipefns_" + solver)(None))


@pytest.mark.parametrize("quantity", sorted(RAW))
@pytest.mark.parametrize("changes", [
    {},
    {"deltah": 300.0},
    {"rough": 2.0, "temp": 5.0},
    {"flow": 50000.0, "sg": 0.65, "n2": 3.0, "co2": 0.5, "eta": 10.0, "dragf": 0.95},
], ids=["design", "uphill", "smooth-cold", "small-flow"])
def test_answers_equal_the_raw_module_in_engineering_units(quantity, changes):
    expected = raw_answer(quantity, changes)
    assert Pipeline(constants="legacy", **changes).solve(quantity) == expected


@pytest.mark.parametrize("quantity", sorted(RAW))
def test_design_case_gives_back_its_own_values(quantity):
    # The design case was written with the legacy coefficients.
    assert Pipeline(constants="legacy").solve(quantity) == pytest.approx(DESIGN[quantity], rel=1e-5)


def test_each_solve_writes_the_whole_case_first():
    clean = dict((q, Pipeline().solve(q)) for q in RAW)
    # Leftovers of every kind: a flow clamped by the solver, stored values, a
    # loose tolerance, and the case of another object.
    Pipeline(flow=0.05).solve_pu()
    for name, value in [("Pipefns__Pu", 1.0), ("Pipefns__Tabs", 500.0), ("Pipefns__HHV", 0.0),
                        ("Pipefns__accuracy", 10.0), ("Pipefns__SG", 2.0), ("Pipefns__Z", 0.0)]:
        setattr(_ductrix.cvar, name, value)
    other = Pipeline(pu=9000.0, leng=10.0, rough=2.0)
    for quantity in RAW:
        other.solve(quantity)
        assert Pipeline().solve(quantity) == clean[quantity]


def test_attributes_hold_the_case_between_solves():
    line = Pipeline()
    line.pu = 7000.0
    assert line.solve_flow() == Pipeline(pu=7000.0).solve_flow()
    assert line.replace(pd=3000.0).case() == dict(line.case(), pd=3000.0)
    assert "pu=7000.0" in repr(line)


def test_named_solve_methods_match_solve():
    line = Pipeline(deltah=-100.0)
    assert [line.solve_flow(), line.solve_pu(), line.solve_pd(), line.solve_diam(), line.solve_leng()] \
        == [line.solve(q) for q in ("flow", "pu", "pd", "diam", "leng")]


@pytest.mark.parametrize("quantity, changes, cause", [
    ("pd", {"flow": 600000.0}, "cannot reach the outlet"),
    ("flow", {"pu": 3700.0}, "pressures are equal on a level line: nothing flows"),
    ("diam", {"pu": 3000.0}, "NaN (upstream pressure 3000 kPag is below downstream"),
    ("flow", {"deltah": 8000.0}, "NaN (the pressure difference may not lift the gas 8000 m"),
    ("pu", {"deltah": -30000.0, "flow": 1000.0}, "elevation drop of 30000 m outweighs"),
    ("leng", {"pu": 3000.0}, "gave -174"),
    ("leng", {"flow": 0.0}, "flow must be above 0 std m3/h, not 0"),
    ("flow", {"temp": 150.0}, "gas temperature 150 degC is outside the range of the NX-19 method"),
    ("pd", {"temp": 150.0}, "gas temperature 150 degC is outside the range of the NX-19 method"),
    ("pu", {"temp": -60.0}, "gas temperature -60 degC is outside the range of the NX-19 method"),
    ("pu", {"pd": 30000.0}, "mean pressure above the range of the NX-19 method"),
    ("leng", {"pu": 50000.0}, "mean pressure 33478.3 kPag is above the range of the NX-19 method"),
])
def test_cases_without_an_answer_raise_value_error_naming_the_cause(quantity, changes, cause):
    with pytest.raises(ValueError) as error:
        Pipeline(**changes).solve(quantity)
    assert cause in str(error.value)


@pytest.mark.parametrize("changes, message", [
    ({"pu": float("nan")}, "pu must be finite"),
    ({"diam": float("inf")}, "diam must be finite"),
    ({"sg": "light"}, "sg must be a number"),
    ({"leng": None}, "leng must be a number"),
])
def test_unusable_inputs_are_refused_before_anything_is_written(changes, message):
    before = _ductrix.Pipefns__Pu_get()
    with pytest.raises(ValueError) as error:
        Pipeline(**dict(changes, pu=changes.get("pu", 1234.0))).solve_flow()
    assert message in str(error.value)
    assert _ductrix.Pipefns__Pu_get() == before


def test_unknown_keywords_and_quantities_are_refused():
    with pytest.raises(TypeError):
        Pipeline(pressure=7000)
    with pytest.raises(ValueError):
        Pipeline().solve("Pu")


def test_profile_runs_from_the_inlet_to_the_downstream_answer():
    line = Pipeline(deltah=200.0)
    profile = line.profile(points=5)
    assert [km for km, _ in profile] == [0.0, 325.0, 650.0, 975.0, 1300.0]
    assert profile[0] == (0.0, line.pu)
    assert profile[-1][1] == line.solve_pd()
    pressures = [kpag for _, kpag in profile]
    assert pressures == sorted(pressures, reverse=True)
    assert profile[2][1] == line.replace(leng=650.0, deltah=100.0).solve_pd()


def test_profile_refuses_bad_point_counts_and_infeasible_cases():
    for points in (1, 0, 2.5, True):
        with pytest.raises(ValueError):
            Pipeline().profile(points=points)
    with pytest.raises(ValueError) as error:
        Pipeline(flow=600000.0).profile(points=3)
    assert "cannot reach the outlet" in str(error.value)
