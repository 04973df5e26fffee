"""The five solvers agree with each other over random physically valid pipelines.

A pipeline is drawn inside the ranges where the engine's equations hold:
natural gas of specific gravity 0.55 to 0.75 with up to 5 % nitrogen and
carbon dioxide, 0 to 50 degC, pressures from 150 kPa to 20 MPa absolute
(inside the NX-19 method's range, so zfn never returns its 0.0), pipes of
0.1 to 1.4 m over 1 to 2000 km with 1 to 50 micrometres of roughness, and
an elevation change of at most 3000 m and a quarter of the length that takes
at most 80 % of the pressure-square difference, so that the pipeline carries
a positive flow.

Tolerances. Every iteration stops when two successive iterates differ by no
more than _accuracy (1e-7 here). The diameter iteration contracts strongly
(the transmission factor changes little with the diameter), the downstream
pressure iteration by a factor of at most 0.9 on the pipelines drawn here
(see downstream_iteration_contracts) and the upstream one faster still, so
their answers lie within 9 * _accuracy of the exact fixed point. The larger error is in the transmission
factor F: each solver settles its own smooth-pipe iteration (from a different
start value, to the same absolute tolerance), so F agrees between two solvers
only to a relative F_REL ~ 1e-8. The friction term goes with 1/F^2, so a
pressure found from a flow moves by F_REL * (pu^2 - pd^2) / p, the diameter
by 0.4 * F_REL relative and the length by 2 * F_REL relative. The bounds
below are these estimates with a margin of ten.
"""
import math
import os

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, assume, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import _ductrix  # noqa: E402

ACCURACY = 1e-7
F_REL = 1e-8            # relative agreement of the transmission factor between solvers
MARGIN = 10.0
MAX_ELEVATION = 3000.0  # m, either way
# Average gradient at most 1 in 4, steeper than any transmission line. Near a
# vertical descent the downstream iteration stops contracting (each pass moves
# the pressure by almost as much as the one before) and cannot settle.
MAX_GRADIENT = 0.25
CONTRACTION = 0.9       # see downstream_iteration_contracts
ELEVATION_COEFF = 0.0683911
REYNOLDS_PER_FLOW = 0.0004336   # Reynolds number per std m3/h, times viscosity and diameter / SG
TURBULENT_REYNOLDS = 4000.0     # below this the flow equation does not describe the pipe
NO_DOWNSTREAM_PRESSURE = 101.325  # the downstream solver's answer when none exists

# A fixed set of examples by default, so that the suite gives the same answer
# on every run; DUCTRIX_PROPERTY_EXAMPLES=N explores N fresh examples instead.
EXPLORE = int(os.environ.get("DUCTRIX_PROPERTY_EXAMPLES", "0"))
SETTINGS = settings(max_examples=EXPLORE or 120, derandomize=not EXPLORE, deadline=None,
                    database=None,
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])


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
    z = compressibility(case, case["Pu"], case["Pd"])
    assume(z > 0.0)
    # The elevation term takes the drawn share of pu^2 - pd^2 (negative for a
    # descent), within the steepest average gradient a line can have.
    pav = _ductrix.Pipefns_pavf2(None, case["Pu"], case["Pd"])
    share = draw(st.floats(-0.8, 0.8))
    rise = share * (case["Pu"] ** 2 - case["Pd"] ** 2) / (elevation_per_metre(case) * pav * pav / z)
    limit = min(MAX_ELEVATION, MAX_GRADIENT * case["Leng"])
    case["Deltah"] = max(-limit, min(limit, rise))
    assume(downstream_start_is_feasible(case, z, pav))
    assume(downstream_iteration_contracts(case))
    return case


def compressibility(case, pu, pd):
    return _ductrix.Pipefns_zfn(None, _ductrix.Pipefns_pavf1(None, pu, pd),
                                case["Tabs"], case["SG"], case["N2"], case["CO2"])


def elevation_per_metre(case):
    """The elevation term is this times Deltah * pav^2 / Z."""
    return ELEVATION_COEFF * case["SG"] / case["Tabs"]


def downstream_start_is_feasible(case, z, pav):
    """Whether the downstream solver's first pass finds a real pressure.

    That pass takes Z and the elevation term at a trial pressure just below
    pu instead of at the pipeline's mean pressure. On a steep rise, or with a
    large pressure drop where Z at pu exceeds Z at the mean, the pass has a
    negative square although the pipeline has a downstream pressure, and the
    solver returns its "no downstream pressure" answer at once. Such
    pipelines are outside what the round trips can check."""
    pu, pd = case["Pu"], case["Pd"]
    start = pu - 0.1
    z_start = compressibility(case, pu, start)
    pav_start = _ductrix.Pipefns_pavf2(None, pu, start)
    per_metre = elevation_per_metre(case) * case["Deltah"]
    elevation, elevation_start = per_metre * pav * pav / z, per_metre * pav_start * pav_start / z_start
    friction_start = (pu * pu - pd * pd - elevation) * z_start / z
    return pu * pu - elevation_start - friction_start > 0.0


def downstream_iteration_contracts(case):
    """Whether the downstream solver's passes close in on pd.

    A pass maps a trial pressure p to sqrt(pu^2 - elevation(p) - friction(p)),
    where the elevation term follows the mean pressure and Z, and the friction
    term follows Z. On a steep descent with a large pressure drop the map's
    slope at pd comes close to 1: each pass then moves the pressure by almost
    as much as the one before, and the iteration cannot settle. With a slope
    of at most CONTRACTION it settles within a few hundred passes, ACCURACY *
    CONTRACTION / (1 - CONTRACTION) from pd."""
    pu, pd = case["Pu"], case["Pd"]
    friction_at_pd, z_at_pd = friction_term(case, pd), compressibility(case, pu, pd)

    def one_pass(p):
        pav = _ductrix.Pipefns_pavf2(None, pu, p)
        z = compressibility(case, pu, p)
        elevation = elevation_per_metre(case) * case["Deltah"] * pav * pav / z
        return math.sqrt(max(0.0, pu * pu - elevation - friction_at_pd * z / z_at_pd))

    step = 1e-3 * pd
    return abs(one_pass(pd + step) - one_pass(pd - step)) / (2 * step) <= CONTRACTION


def reynolds_over_critical(case, flow):
    """The flow's Reynolds number over the critical one: fully turbulent from 1 up.

    At 1 the transmission factor jumps, from the drag-factor-scaled smooth-pipe
    law below to the rough-pipe law above, by about -4 log10(Dragf) / F
    relative (none when Dragf is 1)."""
    reynolds = REYNOLDS_PER_FLOW / case["Eta"] * case["SG"] / case["Diam"] * flow
    return reynolds / critical_reynolds(case)


def critical_reynolds(case):
    relative = case["Diam"] * 3.7 / case["Rough"]
    return relative ** (1.0 / case["Dragf"]) * 1.413 * rough_pipe_factor(case)


def rough_pipe_factor(case):
    return 1.737177928 * math.log(case["Diam"] * 3.7 / case["Rough"])


def factor_jump(case):
    """Bound on the relative jump of the transmission factor at the critical Reynolds number."""
    return -4.0 * math.log10(case["Dragf"]) / rough_pipe_factor(case)


def friction_term(case, pd):
    """pu^2 - pd^2 less the elevation term: the part that goes with 1/F^2."""
    pav = _ductrix.Pipefns_pavf2(None, case["Pu"], pd)
    elevation = elevation_per_metre(case) * case["Deltah"] * pav * pav / compressibility(case, case["Pu"], pd)
    return case["Pu"] ** 2 - pd ** 2 - elevation


def carried_flow(case):
    """Store the case and return the flow it carries, which must exist."""
    store(case)
    flow = solve("Flowfn")
    assert finite(flow) and flow > 0.0, (case, flow)
    return flow


def pressure_tolerance(case, p):
    drop = abs(case["Pu"] ** 2 - case["Pd"] ** 2)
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
    """The diameter comes back, unless the flow sits so near the critical
    Reynolds number that the factor's jump gives the equation a second root,
    in the other regime. The solver may find that one: it must then be a real
    root (the upstream solver carries the flow through it from pd to pu) and
    lie within the jump's reach (D goes with F^-0.4)."""
    flow = carried_flow(case)
    _ductrix.cvar.Pipefns__Flow = flow
    _ductrix.cvar.Pipefns__Diam = 0.5  # the diameter solver must not depend on it
    diam = solve("Diamfn")
    if abs(diam - case["Diam"]) <= MARGIN * (ACCURACY + 0.4 * F_REL * case["Diam"]):
        return
    assert abs(diam / case["Diam"] - 1.0) <= 0.4 * factor_jump(case), (case, flow, diam)
    _ductrix.cvar.Pipefns__Diam = diam
    assert abs(solve("Pupfn") - case["Pu"]) <= pressure_tolerance(case, case["Pu"]), \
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
    """Within one regime the downstream pressure falls as the flow grows.

    Two exceptions come from the equations themselves: across the critical
    Reynolds number the transmission factor jumps up, and the friction term
    with it down, by at most twice the factor's jump; and the answer "no
    downstream pressure" is the number 101.325, which can exceed a real but
    sub-atmospheric answer of a smaller flow."""
    base = carried_flow(case) * fraction
    flows = (base, base * (1.0 + increase))
    pressures = []
    for flow in flows:
        _ductrix.cvar.Pipefns__Flow = flow
        pressures.append(solve("Pdownfn"))
    if pressures[1] == NO_DOWNSTREAM_PRESSURE:
        return
    allowed = pressures[0] ** 2
    if reynolds_over_critical(case, flows[0]) < 1.0 <= reynolds_over_critical(case, flows[1]):
        allowed += 2.0 * factor_jump(case) * friction_term(case, pressures[1])
    tolerance = pressure_tolerance(case, pressures[1])
    assert pressures[1] <= math.sqrt(allowed) + tolerance, (case, flows, pressures)


@SETTINGS
@given(pipelines(), st.floats(0.01, 1.0))
def test_every_solver_returns_a_settled_answer(case, fraction):
    """Any turbulent flow up to the carried one: each solver returns a number.

    The upstream pressure then carries the flow down to pd again, which an
    iteration stopped by its cap before settling would not do."""
    flow = carried_flow(case) * fraction
    assume(REYNOLDS_PER_FLOW / case["Eta"] * case["SG"] / case["Diam"] * flow >= TURBULENT_REYNOLDS)
    _ductrix.cvar.Pipefns__Flow = flow
    results = dict((name, solve(name)) for name in ("Flowfn", "Pupfn", "Pdownfn", "Diamfn", "Lengfn"))
    for name, value in results.items():
        assert finite(value) and value > 0.0, (case, flow, results)
    assume(downstream_iteration_contracts(dict(case, Pu=results["Pupfn"])))
    _ductrix.cvar.Pipefns__Pu = results["Pupfn"]
    drop = abs(results["Pupfn"] ** 2 - case["Pd"] ** 2)
    assert abs(solve("Pdownfn") - case["Pd"]) <= MARGIN * (ACCURACY + F_REL * drop / case["Pd"]), \
        (case, flow, results)
