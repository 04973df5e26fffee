"""ductrix.Pipeline on the core: the legacy answers kept, the causes of a refusal,
the bracketing fallback, and the object's copy, equality and data-set rules."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import copy  # noqa: E402
import math  # noqa: E402
import pickle  # noqa: E402
import random  # noqa: E402

import numpy as np  # noqa: E402

import _ductrix  # noqa: E402
from conftest import LINKED_VARIABLES  # noqa: E402
from ductrix import Pipeline, SolveError, Status, solve_many  # noqa: E402
from ductrix.pipeline import ACCESSORS, FIELDS, QUANTITIES  # noqa: E402

NAN = float("nan")
INF = float("inf")
PCONV = _ductrix.PCONV
TCONV = _ductrix.TCONV
GIVE_UP = 101.325  # the legacy downstream solver's answer when its square turns negative

# The legacy solver of each quantity and the conversion of its answer (stored
# units) to the unit of the keyword.
RAW = {
    "flow": ("Flowfn", lambda v: v),
    "pu": ("Pupfn", lambda v: v - 101.325),
    "pd": ("Pdownfn", lambda v: v - 101.325),
    "diam": ("Diamfn", lambda v: v * 1000),
    "leng": ("Lengfn", lambda v: v / 1000),
}

# What each answer can be checked against: solving the case back for another
# quantity with the answer in place must give that quantity's input again.
ROUND_TRIP = {"flow": "leng", "pu": "flow", "pd": "flow", "diam": "flow", "leng": "flow"}


def raw_solve(quantity, case):
    """(answer in stored units, Z the solver left) of the legacy raw module."""
    for field in FIELDS:
        getattr(_ductrix, "Pipefns_" + ACCESSORS[field.name])(None, case.get(field.name, field.default))
    _ductrix.Pipefns_Z(None, -1.0)
    answer = getattr(_ductrix, "Pipefns_" + RAW[quantity][0])(None)
    return answer, _ductrix.Pipefns_Z(None)


def full(case):
    return dict((field.name, case.get(field.name, field.default)) for field in FIELDS)


def z_of(case, pressure_abs):
    return _ductrix.Pipefns_zfn(None, pressure_abs, case["temp"] + TCONV, case["sg"], case["n2"], case["co2"])


def drive(case):
    """pu^2 - pd^2 less the elevation term (kPa^2): the ends move gas only where
    this is positive. Equal end pressures take the limit of the mean pressure."""
    pu, pd = case["pu"] + PCONV, case["pd"] + PCONV
    tabs = case["temp"] + TCONV
    z = z_of(case, _ductrix.Pipefns_pavf1(None, pu, pd))
    mean = pu if pu == pd else _ductrix.Pipefns_pavf2(None, pu, pd)
    return pu * pu - pd * pd - _ductrix._a5 * case["sg"] * case["deltah"] * mean * mean / (tabs * z)


def speed_over_choking(case):
    """Gas velocity over the isothermal choking velocity sqrt(Z R T / M), both at
    the lower end pressure, where the gas moves fastest; from first principles:
    the standard cubic metre is ideal gas at 101.325 kPa and 15 degC."""
    low = min(case["pu"], case["pd"]) + PCONV
    tabs = case["temp"] + TCONV
    z = z_of(case, low)
    area = math.pi / 4 * (case["diam"] / 1000) ** 2
    velocity = case["flow"] / 3600 * (101.325 / low) * (tabs / 288.15) * z / area
    choking = math.sqrt(z * 8.31451 * tabs / (case["sg"] * 28.9625e-3))
    return velocity / choking, velocity, choking


def outcome(quantity, case):
    """(answer, None) or (None, SolveError), with the legacy coefficients of
    the raw module it is compared with."""
    try:
        return Pipeline(constants="legacy", **case).solve(quantity), None
    except SolveError as error:
        return None, error


# --- the core against the legacy path -----------------------------------------

def random_cases(seed, count):
    """Valid inputs over and beyond the ranges pipelines run in: end pressures
    either way round and equal, level lines and steep ones, smooth pipes
    (roughness 0), gases near the edges of the compressibility method."""
    rng = random.Random(seed)

    def log_uniform(low, high):
        return math.exp(rng.uniform(math.log(low), math.log(high)))

    cases = []
    for _ in range(count):
        pu = rng.uniform(-50.0, 12000.0)
        shape = rng.random()
        if shape < 0.05:
            pd = pu
        elif shape < 0.8:
            pd = -101.0 + (pu + 101.0) * rng.uniform(0.02, 1.0)
        else:
            pd = rng.uniform(-50.0, 12000.0)
        cases.append({
            "flow": log_uniform(100.0, 3e6), "pu": pu, "pd": pd,
            "diam": log_uniform(50.0, 1500.0), "leng": log_uniform(0.2, 3000.0),
            "deltah": 0.0 if rng.random() < 0.4 else rng.uniform(-2500.0, 2500.0),
            "rough": 0.0 if rng.random() < 0.1 else rng.uniform(0.0, 60.0),
            "temp": rng.uniform(-25.0, 70.0), "eta": rng.uniform(8.0, 16.0),
            "sg": rng.uniform(0.56, 0.9), "n2": rng.uniform(0.0, 12.0), "co2": rng.uniform(0.0, 12.0),
            "dragf": 1.0 if rng.random() < 0.1 else rng.uniform(0.9, 1.0),
            "hhv": 38.5, "accuracy": rng.choice([1e-7, 1e-7, 1e-9, 1e-5]),
        })
    return cases


CASES = random_cases(20240611, 2500)


def check_round_trip(quantity, case, answer):
    # Answers settle to the case's accuracy (an absolute step in the stored
    # unit: 1e-7 m of diameter, 1e-7 kPa); at the default a round trip closes
    # within 1e-6, and it loosens in proportion to a coarser accuracy.
    other = ROUND_TRIP[quantity]
    back = Pipeline(constants="legacy", **dict(case, **{quantity: answer})).solve(other)
    rel = 1e-6 * max(1.0, case["accuracy"] / 1e-7)
    assert back == pytest.approx(case[other], rel=rel), (quantity, case, answer)


@pytest.mark.parametrize("quantity", QUANTITIES)
def test_core_keeps_every_sound_legacy_answer_and_agrees_in_kind_elsewhere(quantity):
    """Where the raw module answers soundly, the core gives the same bits, or
    refuses as CHOKED exactly where the answer outruns the choking velocity.
    Where it does not, the core refuses with a cause of the same kind, or
    answers with a value that solves the case back."""
    seen = {"sound": 0, "refused": 0, "fallback": 0, "other regime": 0}
    for case in CASES:
        raw, z = raw_solve(quantity, case)
        answer, error = outcome(quantity, case)
        assert error is None or error.status != Status.BAD_INPUT, (case, error)
        value = RAW[quantity][1](raw)
        if quantity in ("diam", "leng") and math.isfinite(value) and value > 0 and z != 0 \
                and outcome("flow", dict(case, **{quantity: value}))[0] != pytest.approx(case["flow"], rel=1e-6):
            # The legacy iteration settled in the AGA regime the flow does not
            # take at its answer: the core's answer carries the flow, or no
            # value does (the flow lies in the step of the AGA law).
            seen["other regime"] += 1
            if error is None:
                # Within the accuracy (m) of the answer lies a value that carries the flow.
                step = case["accuracy"] * (1000.0 if quantity == "diam" else 0.001)
                flows = [outcome("flow", dict(case, **{quantity: answer + side}))[0] for side in (-step, step)]
                assert min(flows) * (1 - 1e-6) <= case["flow"] <= max(flows) * (1 + 1e-6), (case, answer, flows)
            else:
                assert "lies in the step" in str(error) or error.status == Status.CHOKED, (case, error)
            continue
        if quantity in ("pu", "pd") and math.isfinite(raw) and raw > 0:
            ends = dict(case, **{quantity: value})
            z = z_of(case, _ductrix.Pipefns_pavf1(None, ends["pu"] + PCONV, ends["pd"] + PCONV))
        sound = (math.isfinite(raw) and raw > 0 and z != 0
                 and not (quantity == "pd" and raw == GIVE_UP))

        if quantity not in ("pu", "pd"):
            # The ends are given: Z there and the pressure term decide the kind.
            assert (z == 0) == (error is not None and error.status == Status.GAS_OUT_OF_RANGE), (case, error)
            if z != 0:
                cannot_drive = not drive(case) > 0
                refused_for_it = error is not None and error.status == Status.NO_SOLUTION \
                    and "laminar" not in str(error)
                assert cannot_drive == refused_for_it, (case, raw, error)

        if sound:
            seen["sound"] += 1
            ratio = speed_over_choking(dict(case, **{quantity: value}))[0]
            if ratio > 1 + 1e-9:
                assert error is not None and error.status == Status.CHOKED, (case, value, ratio)
            elif ratio < 1 - 1e-9:
                assert error is None, (case, value, error)
                assert answer == value, (case, raw)
        elif error is not None:
            seen["refused"] += 1
        else:
            seen["fallback"] += 1
            check_round_trip(quantity, case, answer)
        if error is None:
            assert speed_over_choking(dict(case, **{quantity: answer}))[0] < 1 + 1e-9, (case, answer)
    # The table reaches every path it is meant to.
    assert seen["sound"] > len(CASES) // 3 and seen["refused"] > 50, seen


def test_smooth_pipe_flow_is_the_limit_of_vanishing_roughness():
    # The raw flow solver gives infinity for roughness 0 (the rough-pipe factor
    # is infinite); every other solver answers, and so must the flow.
    smooth = Pipeline(rough=0.0)
    limit = Pipeline(rough=1e-9).solve_flow()
    assert math.isinf(raw_solve("flow", full({"rough": 0.0}))[0])
    assert smooth.solve_flow() == pytest.approx(limit, rel=1e-9)
    for quantity in ("pu", "pd", "diam", "leng"):
        assert smooth.solve(quantity) == Pipeline(rough=1e-9).solve(quantity)
    assert smooth.replace(flow=smooth.solve_flow()).solve_pu() == pytest.approx(smooth.pu, abs=1e-5)


def test_a_length_is_a_positive_number_or_a_refusal_at_the_extremes_of_valid_input():
    # D^5 and Q^2 overflow a double; the length they give does not. (A case
    # found with the legacy coefficients, its gas just below choking.)
    huge = {"flow": 1.0694455594215373e+153, "diam": 5.1342439166830425e+75, "constants": "legacy"}
    leng = Pipeline(**huge).solve_leng()
    assert math.isfinite(leng) and leng > 0
    assert Pipeline(leng=leng, **huge).solve_flow() == pytest.approx(huge["flow"], rel=1e-9)
    # A drag factor of 1e-300 puts the length below the smallest double.
    with pytest.raises(SolveError) as error:
        Pipeline(dragf=1e-300).solve_leng()
    assert (error.value.status, str(error.value)) == (
        Status.NO_SOLUTION, "no length for this case: the answer lies outside the range of double-precision numbers")


# --- the choking limit ----------------------------------------------------------

@pytest.mark.parametrize("changes, z_low, z_high", [
    ({}, 0.8, 1.0),
    # A cold gas at the top of the compressibility method's pressure range.
    ({"pu": 29010.0 - PCONV, "pd": 29000.0 - PCONV, "temp": -81.0, "sg": 0.6, "n2": 15.0, "co2": 15.0,
      "diam": 100.0}, 2.2, 3.2),
], ids=["design", "high-z"])
def test_flow_is_refused_as_choked_exactly_beyond_the_choking_velocity(changes, z_low, z_high):
    case = full(changes)
    assert z_low < z_of(case, case["pd"] + PCONV) < z_high  # Z where the gas moves fastest

    def ratio(leng):
        flow = raw_solve("flow", dict(case, leng=leng))[0]
        return speed_over_choking(dict(case, leng=leng, flow=flow))[0]

    # The length at which the answer reaches the choking velocity (the shorter
    # the line, the larger the flow).
    short, long_ = 1e-15, 1e4
    for _ in range(200):
        middle = math.sqrt(short * long_)
        if ratio(middle) > 1:
            short = middle
        else:
            long_ = middle
    for factor in (0.5, 0.95, 0.995, 1.005, 1.05, 2.0):
        leng = short * factor
        speed = ratio(leng)
        answer, error = outcome("flow", dict(case, leng=leng))
        if speed > 1:
            assert error is not None and error.status == Status.CHOKED, (leng, speed, answer)
        else:
            assert error is None, (leng, speed, error)


def test_choked_refusal_names_both_velocities():
    # The raw module's flow: the same with the legacy coefficients.
    case = full({"leng": 0.1})
    would_be = raw_solve("flow", case)[0]
    _, velocity, choking = speed_over_choking(dict(case, flow=would_be))
    with pytest.raises(SolveError) as error:
        Pipeline(leng=0.1, constants="legacy").solve_flow()
    assert error.value.status == Status.CHOKED
    assert str(error.value) == (
        "no gas flow for this case: the gas would reach %.1f m/s at 3700 kPag, above the "
        "isothermal choking velocity of %.1f m/s" % (velocity, choking))
    assert velocity > choking


# --- every cause with its status and text ----------------------------------------

BAD, GAS, NONE, CHOKED = Status.BAD_INPUT, Status.GAS_OUT_OF_RANGE, Status.NO_SOLUTION, Status.CHOKED
NX19_TEMPERATURES = "outside the range of the NX-19 method for this gas (-43.6122 to 109.413 degC)"
NX19_TOP = "above the range of the NX-19 method for this gas (up to 27760.8 kPag)"

CAUSES = [
    # Each validated input, in its own words; NaN and the infinities first.
    ("pu", {"flow": NAN}, BAD, "flow must be finite, not nan"),
    ("pd", {"flow": 0.0}, BAD, "flow must be above 0 std m3/h, not 0"),
    ("flow", {"pu": INF}, BAD, "pu must be finite, not inf"),
    ("flow", {"pu": -PCONV}, BAD, "pu must be above -101.325 kPag (zero absolute pressure), not -101.325"),
    ("flow", {"pd": -200.0}, BAD, "pd must be above -101.325 kPag (zero absolute pressure), not -200"),
    ("flow", {"diam": -INF}, BAD, "diam must be finite, not -inf"),
    ("flow", {"diam": 0.0}, BAD, "diam must be above 0 mm, not 0"),
    ("flow", {"leng": -5.0}, BAD, "leng must be above 0 km, not -5"),
    ("flow", {"deltah": NAN}, BAD, "deltah must be finite, not nan"),
    ("flow", {"rough": -0.5}, BAD, "rough must be at least 0 um, not -0.5"),
    ("flow", {"temp": -TCONV}, BAD, "temp must be above -273.15 degC (absolute zero), not -273.15"),
    ("flow", {"eta": 0.0}, BAD, "eta must be above 0 uPa.s, not 0"),
    ("flow", {"sg": -0.6}, BAD, "sg must be above 0, not -0.6"),
    ("flow", {"n2": -1.0}, BAD, "n2 must be from 0 to 100 mol%, not -1"),
    ("flow", {"co2": 100.5}, BAD, "co2 must be from 0 to 100 mol%, not 100.5"),
    ("flow", {"n2": 60.0, "co2": 40.0}, BAD, "n2 + co2 must be below 100 mol%, not 100"),
    ("flow", {"dragf": 0.0}, BAD, "dragf must be above 0 and at most 1, not 0"),
    ("flow", {"dragf": 1.0000001}, BAD, "dragf must be above 0 and at most 1, not 1.0000001"),
    ("flow", {"hhv": -INF}, BAD, "hhv must be finite, not -inf"),
    ("flow", {"accuracy": 0.0}, BAD, "accuracy must be above 0, not 0"),
    # Outside the compressibility method: temperature, composition, pressure.
    ("flow", {"temp": 150.0}, GAS, "no gas flow for this case: the gas temperature 150 degC is "
     + NX19_TEMPERATURES),
    ("pd", {"temp": -60.0}, GAS, "no downstream pressure for this case: the gas temperature -60 degC is "
     + NX19_TEMPERATURES),
    ("flow", {"sg": 1.2}, GAS, "no gas flow for this case: sg 1.2 is outside the range of the NX-19 "
     "method (0.554 to 1)"),
    ("pu", {"n2": 50.0, "co2": 49.0}, GAS, "no upstream pressure for this case: n2 50 mol% is outside "
     "the range of the NX-19 method (0 to 15 mol%)"),
    ("leng", {"n2": 5.0, "co2": 80.0}, GAS, "no length for this case: co2 80 mol% is outside the range "
     "of the NX-19 method (0 to 15 mol%)"),
    ("flow", {"pu": 45000.0}, GAS, "no gas flow for this case: the mean pressure 30163.2 kPag is "
     + NX19_TOP),
    ("pu", {"pd": 30000.0}, GAS, "no upstream pressure for this case: the answer would put the mean "
     "pressure " + NX19_TOP),
    # pu alone sets the mean pressure above the range, whatever pd would be.
    ("pd", {"pu": 45000.0}, GAS, "no downstream pressure for this case: the answer would put the mean "
     "pressure " + NX19_TOP),
    # No solution of the pipeline equation.
    ("pd", {"flow": 600000.0}, NONE, "no downstream pressure for this case: the flow of 600000 std m3/h "
     "cannot reach the outlet from 6895 kPag: friction and elevation use up the whole pressure"),
    ("pu", {"deltah": -30000.0, "flow": 1000.0}, NONE, "no upstream pressure for this case: the "
     "elevation drop of 30000 m outweighs the downstream pressure and friction"),
    ("flow", {"pu": 3000.0}, NONE, "no gas flow for this case: the solver gave NaN (upstream pressure "
     "3000 kPag is below downstream pressure 3700 kPag)"),
    ("diam", {"pu": 3000.0, "deltah": -100.0}, NONE, "no internal diameter for this case: the solver "
     "gave NaN (upstream pressure 3000 kPag is below downstream pressure 3700 kPag, and the descent of "
     "100 m does not make up for it)"),
    ("leng", {"pu": 3000.0}, NONE, "no length for this case: the solver gave -174.596 (upstream "
     "pressure 3000 kPag is below downstream pressure 3700 kPag)"),
    ("flow", {"deltah": 8000.0}, NONE, "no gas flow for this case: the solver gave NaN (the pressure "
     "difference may not lift the gas 8000 m)"),
    ("flow", {"pu": 3700.0}, NONE, "no gas flow for this case: upstream and downstream pressures are "
     "equal on a level line: nothing flows"),
    ("diam", {"pu": 3700.0}, NONE, "no internal diameter for this case: upstream and downstream "
     "pressures are equal on a level line: nothing flows"),
    ("leng", {"pu": 3700.0}, NONE, "no length for this case: upstream and downstream pressures are "
     "equal on a level line: nothing flows"),
    ("flow", {"pu": 3700.0, "deltah": 100.0}, NONE, "no gas flow for this case: upstream and "
     "downstream pressures are equal, and without a pressure difference the gas cannot rise 100 m"),
    # Faster than isothermal flow can carry the gas.
    ("pd", {"pu": 300.0, "flow": 3e6, "leng": 0.01}, CHOKED, "no downstream pressure for this case: "
     "the gas would reach 399.7 m/s at 277.991 kPag, above the isothermal choking velocity of 373.5 m/s"),
    ("pu", {"pd": 0.0, "flow": 1e6, "leng": 0.01}, CHOKED, "no upstream pressure for this case: the gas "
     "would reach 501.6 m/s at 0 kPag, above the isothermal choking velocity of 374.5 m/s"),
    ("diam", {"pu": 300.0, "pd": 0.0, "flow": 1e5, "leng": 0.1}, CHOKED, "no internal diameter for this "
     "case: the gas would reach 661.2 m/s at 0 kPag, above the isothermal choking velocity of 374.5 m/s"),
]


@pytest.mark.parametrize("quantity, changes, status, message", CAUSES,
                         ids=["%s-%s" % (c[0], "-".join(sorted(c[1]))) for c in CAUSES])
def test_every_cause_has_its_status_and_text(quantity, changes, status, message):
    line = Pipeline(**changes)
    with pytest.raises(SolveError) as error:
        line.solve(quantity)
    assert (error.value.status, str(error.value)) == (status, message)
    assert isinstance(error.value, ValueError) and type(error.value.status) is Status


def test_a_laminar_flow_is_refused_with_its_reynolds_number():
    with pytest.raises(SolveError) as error:
        Pipeline(pu=3701.0, diam=5.0, leng=1000.0).solve_flow()
    assert error.value.status == Status.NO_SOLUTION
    assert str(error.value).startswith("no gas flow for this case: the flow would be laminar (Reynolds number 6.")
    assert str(error.value).endswith(", below the 10 the turbulent pipeline equation needs)")
    # A little more pressure and the flow is turbulent enough to answer.
    assert Pipeline(pu=3705.0, diam=5.0, leng=1000.0).solve_flow() > 0


@pytest.mark.parametrize("quantity", QUANTITIES)
@pytest.mark.parametrize("own", [NAN, INF, -INF, -1e9, 0.0])
def test_the_unknowns_own_input_is_not_checked(quantity, own):
    assert Pipeline(**{quantity: own}).solve(quantity) == Pipeline().solve(quantity)


def test_inputs_are_checked_before_the_gas_range():
    with pytest.raises(SolveError) as error:
        Pipeline(temp=500.0, sg=0.0).solve_pu()
    assert (error.value.status, str(error.value)) == (Status.BAD_INPUT, "sg must be above 0, not 0")


# --- the bracketing fallback ---------------------------------------------------

def test_uphill_line_from_a_low_outlet_pressure_round_trips():
    line = Pipeline(pu=1000.0, pd=50.0, deltah=500.0, leng=10.0, diam=200.0)
    flow = line.solve_flow()
    assert flow == pytest.approx(18622.82, abs=0.005)
    carried = line.replace(flow=flow)
    # The raw downstream solver gives up on this case; the core answers.
    assert raw_solve("pd", carried.case())[0] == GIVE_UP
    # Brent's method stops within the accuracy (1e-7 kPa); the flow itself
    # settles to its Reynolds number, far finer: 1e-6 kPa holds with room.
    assert carried.solve_pd() == pytest.approx(50.0, abs=1e-6)
    assert carried.solve_pu() == pytest.approx(1000.0, abs=1e-6)


def test_equal_end_pressures_on_a_descending_line_answer_continuously():
    level = dict(pd=3000.0, deltah=-3000.0)
    below, equal, above = (Pipeline(pu=pu, **level).solve_flow() for pu in (2999.999, 3000.0, 3000.001))
    assert equal == pytest.approx(125408.3, abs=0.1)
    assert below < equal < above
    # Continuous: the equal case lies at the middle of its neighbours, well
    # within a thousandth of the step between them.
    assert abs(equal - (below + above) / 2) < 1e-3 * (above - below)
    # The raw module's quotient-form mean pressure is 0/0 there.
    assert math.isnan(raw_solve("flow", full(dict(level, pu=3000.0)))[0])
    carried = Pipeline(pu=3000.0, flow=equal, **level)
    assert carried.solve_pd() == pytest.approx(3000.0, abs=1e-4)
    assert carried.solve_pu() == pytest.approx(3000.0, abs=1e-4)
    assert carried.solve_diam() == pytest.approx(847.0, rel=1e-8)
    assert carried.solve_leng() == pytest.approx(1300.0, rel=1e-8)


def uphill_cases(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        pu = rng.uniform(300.0, 8000.0)
        yield {"pu": pu, "pd": rng.uniform(10.0, 0.5 * pu), "deltah": rng.uniform(50.0, 3000.0),
               "leng": rng.uniform(1.0, 200.0), "diam": rng.uniform(100.0, 1200.0),
               "temp": rng.uniform(0.0, 40.0), "sg": rng.uniform(0.57, 0.7)}


def test_uphill_cases_the_raw_solver_gives_up_on_round_trip_through_the_core():
    given_up = 0
    for case in uphill_cases(7, 400):
        line = Pipeline(**case)
        try:
            flow = line.solve_flow()
        except SolveError as error:
            assert error.status == Status.CHOKED
            continue
        carried = line.replace(flow=flow)
        pd = carried.solve_pd()
        # The flow settles finely; a pressure from it moves by the flow's error
        # times the steep slope of pd in the flow near a low outlet pressure.
        assert pd + PCONV == pytest.approx(case["pd"] + PCONV, rel=1e-6), case
        assert carried.replace(pd=pd).solve_flow() == pytest.approx(flow, rel=1e-8), case
        given_up += raw_solve("pd", carried.case())[0] == GIVE_UP
    assert given_up > 100


# --- the AGA regime switch ---------------------------------------------------------

# A line whose flow near 9533 std m3/h sits at the critical Reynolds number of
# its diameter, where the AGA transmission factor steps from the smooth-pipe to
# the rough-pipe law (with the legacy coefficients it was found with).
SWITCH_LINE = {"pu": 3954.085332718301, "pd": 1338.7724765622984, "leng": 629.1127271901377,
               "temp": 15.444445226711899, "rough": 25.899760710370828, "constants": "legacy"}
# The quantity solved with an answer in place to give back its input.
FORWARD = {"flow": "pd", "pu": "pd", "pd": "pu", "diam": "flow", "leng": "flow"}
# The accuracy (stored units: std m3/h, kPa, m) in the unit of each keyword.
ACCURACY_UNIT = {"flow": 1.0, "pu": 1.0, "pd": 1.0, "diam": 1000.0, "leng": 0.001}


def test_the_diameter_of_a_flow_at_the_switch_carries_it():
    flow = 9533.210315668048
    diam = Pipeline(flow=flow, **SWITCH_LINE).solve_diam()
    assert diam == pytest.approx(212.5997, abs=1e-4)
    assert Pipeline(diam=diam, **SWITCH_LINE).solve_flow() == pytest.approx(flow, rel=1e-7)


def test_an_outlet_pressure_at_the_switch_has_two_flows_and_the_flow_solve_takes_the_turbulent_one():
    line = {"pu": 2192.3086682684466, "diam": 868.3631893501419, "leng": 673.3676070398039,
            "rough": 39.9469745481567, "temp": 9.420658292246857, "z_method": "aga8-gross2",
            "constants": "legacy"}
    slower, faster = Pipeline(flow=116099.62, **line), Pipeline(flow=116149.69, **line)
    assert (slower.regime(), faster.regime()) == ("partially turbulent", "fully turbulent")
    # The step of the AGA law: the outlet pressure rises with the flow there.
    assert slower.solve_pd() < faster.solve_pd()
    ends = Pipeline(pd=slower.solve_pd(), **line)
    flow = ends.solve_flow()
    assert flow > faster.flow and ends.regime("flow") == "fully turbulent"
    # Both flows leave that outlet pressure.
    for carried in (slower.flow, flow):
        assert Pipeline(flow=carried, **line).solve_pd() == pytest.approx(slower.solve_pd(), abs=1e-6)
    assert Pipeline(friction="colebrook", **line).regime() is None


@pytest.mark.parametrize("z_method", ["nx19", "aga8-gross2"])
def test_every_unknown_round_trips_at_the_switch(z_method):
    """Flows within 1 % of the switch; each unknown solved, then its forward
    quantity with the answer in place: it comes back to what moving the answer
    by the accuracy allows (and 1e-7 of itself for the transmission factor's
    tolerance), or the unknown is refused because the flow lies in the step."""
    flows = np.linspace(9533 * 0.99, 9533 * 1.01, 201)
    base = dict(SWITCH_LINE, diam=212.7, flow=flows, z_method=z_method)
    base["pd"] = solve_many("pd", base).values
    accuracy = full({})["accuracy"]
    for quantity in QUANTITIES:
        answers = solve_many(quantity, base)
        steps = answers.status == Status.NO_SOLUTION
        assert all("lies in the step" in answers.reason(i) for i in np.flatnonzero(steps)), quantity
        assert (answers.status[~steps] == Status.OK).all(), quantity
        forward = FORWARD[quantity]
        given = np.asarray(base[forward], dtype=float) * np.ones(len(flows))
        moved = [solve_many(forward, dict(base, **{quantity: answers.values + side})).values
                 for side in (0.0, -accuracy * ACCURACY_UNIT[quantity], accuracy * ACCURACY_UNIT[quantity])]
        back, spread = moved[0], np.maximum(abs(moved[1] - moved[0]), abs(moved[2] - moved[0]))
        miss = abs(back - given)
        ok = ~steps
        assert ok.sum() > 150, quantity
        assert (miss[ok] <= 2 * (spread[ok] + 1e-7 * abs(given[ok]) + accuracy)).all(), (
            quantity, flows[ok][np.argmax(miss[ok] - spread[ok])])


# --- the object: copies, equality, attributes, the data set ----------------------

class Sub(Pipeline):
    __slots__ = ()


@pytest.mark.parametrize("cls", [Pipeline, Sub])
def test_copies_and_pickles_keep_class_and_case(cls):
    line = cls(pu=7000.0, deltah=-12.5, n2=0.0)
    line.rough = 0.0
    for clone in [copy.copy(line), copy.deepcopy(line)] + [
            pickle.loads(pickle.dumps(line, protocol)) for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1)]:
        assert type(clone) is cls and clone is not line
        assert clone == line and clone.case() == line.case()
        clone.pu = 1.0
        assert line.pu == 7000.0  # a copy, not a view
    error = pickle.loads(pickle.dumps(SolveError("why", Status.CHOKED)))
    assert (str(error), error.status) == ("why", Status.CHOKED)


def test_equality_compares_every_field_and_nothing_else():
    assert Pipeline() == Pipeline() == Sub()
    for field in FIELDS:
        changed = Pipeline(**{field.name: field.default + 1.0})
        assert changed != Pipeline() and not changed == Pipeline(), field.name
    assert Pipeline() != Pipeline().case() and Pipeline() != None  # noqa: E711
    with pytest.raises(TypeError):
        hash(Pipeline())


def test_attributes_are_the_fields_only():
    line = Pipeline()
    for name in ("Pu", "pressure", "__dict__"):
        with pytest.raises(AttributeError):
            setattr(line, name, 1.0)
    with pytest.raises(AttributeError):
        line.Pu
    line.pu = 7000
    assert line.pu == 7000.0 and type(line.pu) is float
    with pytest.raises(ValueError) as error:
        line.pd = "low"
    assert str(error.value) == "pd must be a number, not 'low'"
    assert line.pd == 3700.0


def linked():
    return [getattr(_ductrix.cvar, name) for name in LINKED_VARIABLES]


def test_solves_neither_read_nor_write_the_legacy_data_set():
    expected = dict((q, Pipeline(deltah=50.0).solve(q)) for q in QUANTITIES)
    # A data set no solve could use: every stored value off the design case.
    for name, value in [("Pipefns__Pu", 1.0), ("Pipefns__Pd", 1e6), ("Pipefns__Tabs", 500.0),
                        ("Pipefns__SG", 2.0), ("Pipefns__accuracy", 10.0), ("Pipefns__Z", 0.0),
                        ("Pipefns__Flow", -1.0), ("Pipefns__Dragf", 7.0)]:
        setattr(_ductrix.cvar, name, value)
    before = linked()
    for quantity in QUANTITIES:
        assert Pipeline(deltah=50.0).solve(quantity) == expected[quantity]
        with pytest.raises(SolveError):
            Pipeline(pu=3000.0, temp=150.0, flow=0.05).solve(quantity)
    Pipeline().profile(points=4)
    solve_many("pd", {"pu": [7000.0, 3000.0, float("nan")]})
    assert linked() == before


def test_write_data_set_writes_every_field_for_the_legacy_report():
    line = Pipeline(flow=250000.0, pu=7100.0, pd=3200.0, diam=900.0, leng=800.0, deltah=-40.0, rough=20.0,
                    temp=12.0, eta=10.5, sg=0.62, n2=1.5, co2=0.5, dragf=0.95, hhv=39.0, accuracy=1e-8,
                    constants="legacy")
    line.write_data_set()
    for field in FIELDS:
        written = getattr(_ductrix, "Pipefns_" + ACCESSORS[field.name])(None)
        assert written == pytest.approx(getattr(line, field.name), rel=1e-12), field.name
    # The legacy solvers now work on this case and give the core's answers.
    assert _ductrix.Pipefns_Flowfn(None) == line.solve_flow()
    assert _ductrix.Pipefns_Lengfn(None) / 1000 == line.solve_leng()
