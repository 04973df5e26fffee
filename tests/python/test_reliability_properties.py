"""The five solvers agree with each other over random physically valid pipelines.

A pipeline is drawn inside the ranges where the engine's equations hold:
natural gas of specific gravity 0.55 to 0.75 with up to 5 % nitrogen and
carbon dioxide, 0 to 50 degC, pressures from 150 kPa to 20 MPa absolute
(inside the NX-19 method's range, so zfn never returns its 0.0), pipes of
0.1 to 1.4 m over 1 to 2000 km with 1 to 50 micrometres of roughness, and
an elevation change that takes at most 80 % of the pressure-square
difference, so that the pipeline carries a positive flow.

Tolerances. Every iteration stops when two successive iterates differ by no
more than _accuracy (1e-7 here). The pressure and diameter iterations
contract strongly (Z, the mean pressure and the transmission factor change
little with the unknown), so their answers lie within a small multiple of
_accuracy of the exact fixed point. The larger error is in the transmission
factor F: each solver settles its own smooth-pipe iteration (from a different
start value, to the same absolute tolerance), so F agrees between two solvers
only to a relative F_REL ~ 1e-8. The friction term goes with 1/F^2, so a
pressure found from a flow moves by F_REL * (pu^2 - pd^2) / p, the diameter
by 0.4 * F_REL relative and the length by 2 * F_REL relative. The bounds
below are these estimates with a margin of ten.
"""
import math

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, assume, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import _ductrix  # noqa: E402

ACCURACY = 1e-7
F_REL = 1e-8            # relative agreement of the transmission factor between solvers
MARGIN = 10.0
MAX_ELEVATION = 3000.0  # m, either way
ELEVATION_COEFF = 0.0683911

SETTINGS = settings(max_examples=120, deadline=None, derandomize=True,
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])

LINKED = ("Pipefns__accuracy", "Pipefns__Flow", "Pipefns__Pu", "Pipefns__Pd", "Pipefns__Diam",
          "Pipefns__Leng", "Pipefns__Deltah", "Pipefns__Rough", "Pipefns__Tabs", "Pipefns__Eta",
          "Pipefns__SG", "Pipefns__N2", "Pipefns__CO2", "Pipefns__Dragf", "Pipefns__Z")


@pytest.fixture(autouse=True)
def restore_data_set():
    """Each example writes the whole data set; put the old one back after the test."""
    saved = [(name, getattr(_ductrix.cvar, name)) for name in LINKED]
    yield
    for name, value in saved:
        setattr(_ductrix.cvar, name, value)


def finite(x):
    return not (math.isnan(x) or math.isinf(x))


def store(case):
    """Write a pipeline (stored units) into the process-wide data set."""
    for name, value in case.items():
        setattr(_ductrix.cvar, "Pipefns__" + name, value)


def solve(name):
    return getattr(_ductrix, "Pipefns_" + name)(None)


@st.composite
def pipelines(draw):
    """A physically valid pipeline in stored units, without a flow."""
    case = dict(
        accuracy=ACCURACY,
        SG=draw(st.floats(0.55, 0.75)),
        N2=draw(st.floats(0.0, 5.0)),
        CO2=draw(st.floats(0.0, 5.0)),
        Tabs=draw(st.floats(273.15, 323.15)),
        Pu=draw(st.floats(500.0, 20000.0)),
        Diam=draw(st.floats(0.1, 1.4)),
        Leng=draw(st.floats(1e3, 2e6)),
        Rough=draw(st.floats(1e-6, 5e-5)),
        Eta=draw(st.floats(1.0e-5, 1.2e-5)),
        Dragf=draw(st.floats(0.9, 1.0)),
    )
    case["Pd"] = max(150.0, case["Pu"] * draw(st.floats(0.2, 0.95)))
    z = _ductrix.Pipefns_zfn(None, _ductrix.Pipefns_pavf1(None, case["Pu"], case["Pd"]),
                             case["Tabs"], case["SG"], case["N2"], case["CO2"])
    assume(z > 0.0)
    # The elevation term takes the drawn share of pu^2 - pd^2 (negative for a
    # descent), limited to MAX_ELEVATION metres.
    pav = _ductrix.Pipefns_pavf2(None, case["Pu"], case["Pd"])
    share = draw(st.floats(-0.8, 0.8))
    per_metre = ELEVATION_COEFF * case["SG"] * pav * pav / (case["Tabs"] * z)
    rise = share * (case["Pu"] ** 2 - case["Pd"] ** 2) / per_metre
    case["Deltah"] = max(-MAX_ELEVATION, min(MAX_ELEVATION, rise))
    return case


def carried_flow(case):
    """Store the case and return the flow it carries, which must exist."""
    store(case)
    flow = solve("Flowfn")
    assert finite(flow) and flow > 0.0, (case, flow)
    return flow


def pressure_tolerance(case, p):
    drop = case["Pu"] ** 2 - case["Pd"] ** 2
    return MARGIN * (ACCURACY + F_REL * drop / p)


@SETTINGS
@given(pipelines())
def test_flow_from_two_pressures_gives_both_pressures_back(case):
    flow = carried_flow(case)
    _ductrix.cvar.Pipefns__Flow = flow
    pu = solve("Pupfn")
    pd = solve("Pdownfn")
    assert abs(pu - case["Pu"]) <= pressure_tolerance(case, case["Pu"]), (case, flow, pu)
    assert abs(pd - case["Pd"]) <= pressure_tolerance(case, case["Pd"]), (case, flow, pd)


@SETTINGS
@given(pipelines())
def test_flow_gives_the_diameter_back(case):
    flow = carried_flow(case)
    _ductrix.cvar.Pipefns__Flow = flow
    _ductrix.cvar.Pipefns__Diam = 0.5  # the diameter solver must not depend on it
    diam = solve("Diamfn")
    assert abs(diam - case["Diam"]) <= MARGIN * (ACCURACY + 0.4 * F_REL * case["Diam"]), \
        (case, flow, diam)


@SETTINGS
@given(pipelines())
def test_flow_gives_the_length_back(case):
    flow = carried_flow(case)
    _ductrix.cvar.Pipefns__Flow = flow
    _ductrix.cvar.Pipefns__Leng = 1.0  # the length solver must not depend on it
    leng = solve("Lengfn")
    assert abs(leng - case["Leng"]) <= MARGIN * 2 * F_REL * case["Leng"], (case, flow, leng)


@SETTINGS
@given(pipelines(), st.floats(0.01, 1.5), st.floats(1e-3, 1.0))
def test_more_flow_never_raises_the_downstream_pressure(case, fraction, increase):
    base = carried_flow(case) * fraction
    pressures = []
    for flow in (base, base * (1.0 + increase)):
        _ductrix.cvar.Pipefns__Flow = flow
        pressures.append(solve("Pdownfn"))
    tolerance = pressure_tolerance(case, max(pressures[1], 101.325))
    assert pressures[1] <= pressures[0] + tolerance, (case, base, increase, pressures)


@SETTINGS
@given(pipelines(), st.floats(0.0, 1.0))
def test_every_solver_returns_a_settled_answer(case, fraction):
    """Any flow up to the carried one: each solver returns a number.

    The upstream pressure then carries the flow down to pd again, which an
    iteration stopped by its cap before settling would not do."""
    flow = carried_flow(case) * fraction
    store(case)
    _ductrix.cvar.Pipefns__Flow = flow
    results = dict((name, solve(name)) for name in ("Flowfn", "Pupfn", "Pdownfn", "Diamfn", "Lengfn"))
    for name in ("Flowfn", "Pupfn", "Pdownfn"):
        assert finite(results[name]) and results[name] > 0.0, (case, flow, results)
    if flow > 0.0:
        for name in ("Diamfn", "Lengfn"):
            assert finite(results[name]) and results[name] > 0.0, (case, flow, results)
    pu = results["Pupfn"]
    _ductrix.cvar.Pipefns__Pu = pu
    _ductrix.cvar.Pipefns__Flow = max(flow, 0.1)
    drop = pu ** 2 - case["Pd"] ** 2
    assert abs(solve("Pdownfn") - case["Pd"]) <= MARGIN * (ACCURACY + F_REL * drop / case["Pd"]), \
        (case, flow, results)
