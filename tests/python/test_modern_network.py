"""ductrix.Network: tables checked, networks solved, devices in each state,
refusals with their causes, results written."""

import json
import math
import os
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

pandas = pytest.importorskip("pandas")
import numpy as np  # noqa: E402

from ductrix import Network, NetworkError, NetworkResult, Pipeline, Route, SolveError, Status  # noqa: E402
from ductrix import solve_many, z_factor  # noqa: E402
from ductrix import _core  # noqa: E402

PCONV = 101.325


def node(name, **values):
    values["name"] = name
    return values


def link(name, a, b, **values):
    values.update({"name": name, "from": a, "to": b})
    return values


def pipe_flow_alone(network, result, name, **case):
    """What a Pipeline of the pipe, at the network's end pressures, carries
    (signed as the network's flow)."""
    pipes = {p["name"]: p for p in network_pipes(network)}
    p = pipes[name]
    nodes = result.nodes
    pa, pb = nodes.pressure[p["from"]], nodes.pressure[p["to"]]
    deltah = nodes.elevation[p["to"]] - nodes.elevation[p["from"]]
    geometry = dict(leng=p["leng"], diam=p["diam"], rough=p["rough"], dragf=p["dragf"])
    if result.pipes.flow[name] >= 0:
        return Pipeline(pu=pa, pd=pb, deltah=deltah, **dict(geometry, **case)).solve_flow()
    return -Pipeline(pu=pb, pd=pa, deltah=-deltah, **dict(geometry, **case)).solve_flow()


def network_pipes(network):
    t = network.tables["pipes"]
    return [dict((column, t[column][i]) for column in t) for i in range(len(t["name"]))]


# A meshed network of two supplies, hills and a still cross-link.
MESH_NODES = [node("S1", pressure=7000.0, elevation=100.0), node("S2", pressure=6800.0, elevation=40.0),
              node("A", demand=120000.0, elevation=250.0), node("B", demand=90000.0, elevation=-20.0),
              node("C", demand=150000.0, elevation=60.0), node("D", demand=-30000.0, elevation=0.0)]
MESH_PIPES = [link("S1A", "S1", "A", leng=60.0, diam=600.0), link("S1B", "S1", "B", leng=80.0, diam=500.0),
              link("AB", "A", "B", leng=35.0, diam=400.0, rough=40.0), link("AC", "A", "C", leng=70.0, diam=500.0),
              link("BC", "B", "C", leng=50.0, diam=450.0, dragf=0.95), link("S2C", "S2", "C", leng=90.0, diam=500.0),
              link("CD", "C", "D", leng=20.0, diam=300.0), link("S2D", "S2", "D", leng=40.0, diam=300.0)]


@pytest.mark.parametrize("methods", [
    {}, {"friction": "colebrook"}, {"z_method": "aga8-gross1"}, {"z_method": "aga8-gross2", "friction": "colebrook"},
    {"z_method": "ideal", "friction": "colebrook", "temp": 5.0},
])
def test_every_pipe_carries_what_the_single_line_gives_for_its_end_pressures(methods):
    network = Network(nodes=MESH_NODES, pipes=MESH_PIPES, **methods)
    result = network.solve()
    for name in result.pipes.index:
        assert result.pipes.flow[name] == pytest.approx(pipe_flow_alone(network, result, name, **methods),
                                                        rel=1e-9)
    # Every node balances, the supplies included.
    balance = dict((name, -demand) for name, demand in result.nodes.demand.items())
    for name, row in result.pipes.iterrows():
        balance[row["from"]] -= row["flow"]
        balance[row["to"]] += row["flow"]
    assert max(abs(v) for v in balance.values()) <= 1e-9 * result.totals["demand"]
    assert result.totals["supply"] == pytest.approx(result.totals["demand"], rel=1e-9)
    assert (result.nodes.z > 0).all() and result.iterations > 0


@pytest.mark.parametrize("case", [{}, {"deltah": 300.0, "flow": 250000.0},
                                  {"z_method": "aga8-gross2", "friction": "colebrook", "deltah": -150.0}])
def test_one_pipe_network_reproduces_the_pipeline_end_pressures(case):
    line = Pipeline(**case)
    c = line.case()
    methods = dict((k, c[k]) for k in ("z_method", "friction", "temp"))
    pipes = [link("P", "U", "D", leng=c["leng"], diam=c["diam"])]
    downstream = Network(nodes=[node("U", pressure=c["pu"]), node("D", demand=c["flow"], elevation=c["deltah"])],
                         pipes=pipes, **methods).solve()
    assert downstream.nodes.pressure["D"] + PCONV == pytest.approx(line.solve_pd() + PCONV, rel=1e-9)
    upstream = Network(nodes=[node("U", demand=-c["flow"]), node("D", pressure=c["pd"], elevation=c["deltah"])],
                       pipes=pipes, **methods).solve()
    assert upstream.nodes.pressure["U"] + PCONV == pytest.approx(line.solve_pu() + PCONV, rel=1e-9)
    assert upstream.nodes.demand["D"] == pytest.approx(c["flow"], rel=1e-9)


def test_a_chain_reproduces_the_route():
    points = [(0.0, 120.0), (40.0, 310.0), (95.0, 180.0), (130.0, 150.0), (170.0, 20.0)]
    diams = [600.0, 600.0, 500.0, 500.0]
    route = Route.from_points(points, diam=diams + [500.0], pu=7000.0, flow=250000.0)
    profile = route.profile()
    nodes = [node("N0", pressure=7000.0, elevation=points[0][1])]
    pipes = []
    for i in range(1, len(points)):
        nodes.append(node("N%d" % i, elevation=points[i][1], demand=250000.0 if i == len(points) - 1 else 0.0))
        pipes.append(link("P%d" % i, "N%d" % (i - 1), "N%d" % i, leng=points[i][0] - points[i - 1][0],
                          diam=diams[i - 1]))
    result = Network(nodes=nodes, pipes=pipes).solve()
    for i, row in enumerate(profile):
        assert result.nodes.pressure["N%d" % i] + PCONV == pytest.approx(row.pressure + PCONV, rel=1e-9)


def test_a_symmetric_loop_splits_evenly_and_its_cross_link_carries_nothing():
    nodes = [node("S", pressure=6000.0), node("A"), node("B"), node("D", demand=200000.0)]
    pipes = [link("SA", "S", "A", leng=50.0, diam=500.0), link("SB", "S", "B", leng=50.0, diam=500.0),
             link("AD", "A", "D", leng=30.0, diam=500.0), link("BD", "B", "D", leng=30.0, diam=500.0),
             link("AB", "A", "B", leng=10.0, diam=300.0)]
    result = Network(nodes=nodes, pipes=pipes).solve()
    flows = result.pipes.flow
    # Even to the last digit; each half of the demand to the solver's balance
    # tolerance (1e-9 of the throughput).
    assert flows["SA"] == pytest.approx(flows["SB"], rel=1e-12) and flows["AD"] == pytest.approx(flows["BD"], rel=1e-12)
    assert flows["SA"] == pytest.approx(100000.0, rel=1e-9) and flows["AD"] == pytest.approx(100000.0, rel=1e-9)
    assert abs(flows["AB"]) < 1e-6
    assert result.pipes.regime["AB"] == "laminar"
    assert result.nodes.pressure["A"] == pytest.approx(result.nodes.pressure["B"], abs=1e-9)


# --- devices ------------------------------------------------------------------

def station(compressor, downstream=None, demand=300000.0, **case):
    """S (5000 kPag) -- 100 km -- A =C=> B -- 150 km -- D (a demand, or a fixed pressure)."""
    d = node("D", pressure=downstream) if downstream is not None else node("D", demand=demand)
    nodes = [node("S", pressure=5000.0), node("A"), node("B"), d]
    pipes = [link("P1", "S", "A", leng=100.0, diam=700.0), link("P2", "B", "D", leng=150.0, diam=700.0)]
    return Network(nodes=nodes, pipes=pipes, compressors=[link("C", "A", "B", **compressor)], **case)


def test_compressor_power_and_fuel_by_hand():
    result = station({"ratio": 1.4, "efficiency": 0.85, "fuel_rate": 3.0}, hhv=38.5, temp=15.0).solve()
    c = result.compressors.loc["C"]
    suction = result.nodes.pressure["A"]
    assert result.nodes.pressure["B"] + PCONV == pytest.approx(1.4 * (suction + PCONV), rel=1e-12)
    # W = m Z R T / M k / (k - 1) (r^((k - 1) / k) - 1) / efficiency, k = 1.3, Z at suction.
    sg, kappa = 0.6, 1.3
    mass = 300000.0 * (101.325 * sg * 28.9625 / (8.31451 * 288.15)) / 3600
    head = z_factor(suction, 15.0) * 8.31451 / (sg * 28.9625) * 288.15 * kappa / (kappa - 1) * (
        1.4 ** ((kappa - 1) / kappa) - 1)
    assert c["flow"] == pytest.approx(300000.0, rel=1e-12)
    assert c["power"] == pytest.approx(mass * head / 0.85, rel=1e-9)
    assert c["fuel"] == pytest.approx(c["power"] * 3.6 * 3.0 / 38.5, rel=1e-12)
    # The fuel is drawn at the suction node: the supply covers demand and fuel.
    assert result.pipes.flow["P1"] == pytest.approx(300000.0 + c["fuel"], rel=1e-9)
    assert result.totals["fuel"] == c["fuel"]
    assert result.totals["supply"] == pytest.approx(result.totals["demand"] + c["fuel"], rel=1e-9)


LEAN_GAS = {"methane": 96.0, "nitrogen": 1.0, "carbon_dioxide": 0.5, "ethane": 1.8, "propane": 0.45,
            "isobutane": 0.1, "n_butane": 0.1, "isopentane": 0.05}


@pytest.mark.parametrize("z_method, kappa", [
    ("gerg-2008", None), ("aga8-detail", None),          # the gas's own exponent at suction
    ("gerg-2008", 1.25), ("nx19", 1.25), ("ideal", 1.6),  # the compressor's column over any method's
    ("nx19", None), ("aga8-gross2", None), ("ideal", None),  # methods without heat capacities: 1.3
])
def test_compressor_power_with_the_isentropic_exponent_of_the_gas_or_of_the_compressor(z_method, kappa):
    from ductrix import gas_properties
    compressor = {"ratio": 1.4, "efficiency": 0.85}
    if kappa is not None:
        compressor["kappa"] = kappa
    composed = z_method in ("gerg-2008", "aga8-detail")
    gas = dict(composition=LEAN_GAS) if composed else {}
    result = station(compressor, z_method=z_method, temp=15.0, **gas).solve()
    c = result.compressors.loc["C"]
    suction = result.nodes.pressure["A"]
    if composed:
        at_suction = gas_properties(suction, 15.0, LEAN_GAS, z_method)
        molar_mass = at_suction.molar_mass
        z_base = gas_properties(0.0, 15.0, LEAN_GAS, z_method).z
        z = at_suction.z
        expected = at_suction.kappa if kappa is None else kappa
        assert abs(at_suction.kappa - 1.3) > 0.02      # far enough from the fixed exponent to tell
    else:
        molar_mass, z_base = 0.6 * 28.9625, 1.0
        z = z_factor(suction, 15.0, method=z_method)
        expected = 1.3 if kappa is None else kappa
    assert c["kappa"] == pytest.approx(expected, rel=1e-12)
    # A real standard m3 of a composed gas is 1 / z_base ideal ones.
    mass = 300000.0 / z_base * (101.325 * molar_mass / (8.31451 * 288.15)) / 3600
    head = z * 8.31451 / molar_mass * 288.15 * expected / (expected - 1) * (
        1.4 ** ((expected - 1) / expected) - 1)
    assert c["power"] == pytest.approx(mass * head / 0.85, rel=1e-9)
    # At its power limit the station meets it with the same exponent.
    limited = station(dict(compressor, max_power=0.8 * c["power"]), downstream=6000.0, z_method=z_method,
                      temp=15.0, **gas).solve()
    assert limited.compressors.state["C"] == "max_power"
    assert limited.compressors.power["C"] == pytest.approx(0.8 * c["power"], rel=1e-8)


@pytest.mark.parametrize("limit, value, state, check", [
    ({}, None, "control", lambda r: r.compressors.ratio["C"] == pytest.approx(1.5, rel=1e-12)),
    ({"max_ratio": 1.3}, None, "max_ratio", lambda r: r.compressors.ratio["C"] == pytest.approx(1.3, rel=1e-12)),
    ({"max_discharge": 6500.0}, None, "max_discharge",
     lambda r: r.nodes.pressure["B"] == pytest.approx(6500.0, abs=1e-6)),
    ({"min_suction": 4700.0}, None, "min_suction", lambda r: r.nodes.pressure["A"] == pytest.approx(4700.0, abs=1e-6)),
    ({"max_power": 4000.0}, None, "max_power", lambda r: r.compressors.power["C"] == pytest.approx(4000.0, rel=1e-8)),
    ({"max_power": 1e6, "max_ratio": 2.0, "max_discharge": 9000.0, "min_suction": 1000.0}, None, "control",
     lambda r: r.compressors.ratio["C"] == pytest.approx(1.5, rel=1e-12)),
])
def test_a_compressor_at_each_of_its_limits(limit, value, state, check):
    # Into a fixed 6000 kPag downstream: the ratio sets the flow.
    result = station(dict({"ratio": 1.5}, **limit), downstream=6000.0).solve()
    assert result.compressors.state["C"] == state
    assert check(result)
    unlimited = station({"ratio": 1.5}, downstream=6000.0).solve()
    if state != "control":
        assert result.compressors.flow["C"] < unlimited.compressors.flow["C"]


@pytest.mark.parametrize("control", [{"ratio": 1.4}, {"discharge": 7000.0}, {"flow": 250000.0}])
def test_each_compressor_control_is_met(control):
    nodes = [node("S", pressure=5000.0), node("A"), node("B"), node("D", demand=250000.0), node("T", pressure=5500.0)]
    pipes = [link("P1", "S", "A", leng=100.0, diam=700.0), link("P2", "B", "D", leng=150.0, diam=700.0),
             link("P3", "D", "T", leng=80.0, diam=500.0)]
    result = Network(nodes=nodes, pipes=pipes, compressors=[link("C", "A", "B", **control)]).solve()
    c = result.compressors.loc["C"]
    expected = {"ratio": c["ratio"], "discharge": result.nodes.pressure["B"], "flow": c["flow"]}
    name, value = list(control.items())[0]
    assert expected[name] == pytest.approx(value, rel=1e-10)
    assert c["state"] == "control" and c["flow"] > 0


def test_a_flow_control_that_leaves_a_pressure_undetermined_is_refused():
    # Behind a flow-controlled compressor nothing holds a pressure.
    with pytest.raises(NetworkError) as error:
        station({"flow": 300000.0}).solve()
    assert error.value.status == Status.NO_SOLUTION and error.value.element == "C"
    assert "its discharge pressure is not determined: its discharge side (2 nodes) has no path to a held" in str(
        error.value)


# Small networks whose devices meet in ways the equations cannot settle, or
# settle only by a device that carries nothing: S (fixed) feeds A by the pipe
# P, B takes 50000 std m3/h, and the devices join A, B and T.
def small_network(t=None, pipes=None, **devices):
    nodes = [node("S", pressure=6000.0), node("A"), node("B", demand=50000.0)]
    if t is not None:
        nodes.append(node("T", **t))
    if pipes is None:
        pipes = [link("P", "S", "A", leng=20.0, diam=500.0)]
    return Network(nodes=nodes, pipes=pipes, **devices)


REGULATOR = link("r1", "A", "B", setpoint=4000.0)
# A and B joined by pipes alone, for devices from S to T.
PIPES_TO_B = [link("P", "S", "A", leng=20.0, diam=500.0), link("PB", "A", "B", leng=20.0, diam=500.0)]
RESISTOR = link("R1", "A", "B", zeta=5.0, diam=300.0)
# Injected at T behind c1: S feeds only B.
FED_BY_T = dict(t=dict(demand=-50000.0), pipes=[link("P", "S", "B", leng=20.0, diam=500.0),
                                                link("Q", "T", "A", leng=20.0, diam=500.0)])
UNDETERMINED = [
    # A regulator bypassed by open valves cannot hold its set point.
    (dict(regulators=[REGULATOR], valves=[link("v3", "A", "B")]),
     "regulator r1: cannot hold its set point: valve v3 joins its inlet and outlet"),
    (dict(t={}, regulators=[REGULATOR], valves=[link("v3", "A", "T"), link("v4", "T", "B")]),
     "regulator r1: cannot hold its set point: valve v3 and valve v4 join its inlet and outlet"),
    # Nor can one whose outlet something else holds: another regulator of the
    # same set point, or a fixed pressure.
    (dict(regulators=[REGULATOR, link("r2", "A", "B", setpoint=4000.0)]),
     "regulator r2: cannot hold its set point: regulator r1 holds its outlet too"),
    (dict(t=dict(pressure=3000.0), regulators=[REGULATOR], valves=[link("v1", "B", "T")]),
     "regulator r1: cannot hold its set point: valve v1 joins its outlet to node T, which has a fixed pressure"),
    # A compressor bypassed by an open valve cannot hold its ratio.
    (dict(compressors=[link("c1", "A", "B", ratio=1.3)], valves=[link("v1", "A", "B")]),
     "compressor c1: cannot hold its ratio: valve v1 joins its suction and discharge"),
    # A discharge or a flow control fed by an injection alone: nothing holds
    # the pressures on its suction side.
    (dict(FED_BY_T, compressors=[link("c1", "A", "B", discharge=6500.0)]),
     "compressor c1: its suction pressure is not determined: its suction side (2 nodes) has no path to a held "
     "pressure"),
    (dict(FED_BY_T, compressors=[link("c1", "A", "B", flow=50000.0)]),
     "compressor c1: its suction pressure is not determined"),
    # A regulator that would pass gas backwards closes, and then nothing
    # takes the injection behind it.
    (dict(t=dict(demand=-100000.0), pipes=[link("P", "S", "A", leng=20.0, diam=500.0),
                                           link("Q", "T", "B", leng=20.0, diam=500.0)], regulators=[REGULATOR]),
     "regulator r1: no steady state: as it was, gas would flow backwards through it; closed, its outlet pressure "
     "is not determined: its outlet side (2 nodes) has no path to a held pressure"),
    # An open valve has no pressure difference to give.
    (dict(t=dict(pressure=5000.0), pipes=PIPES_TO_B, valves=[link("v1", "S", "T")]),
     "valve v1: an open valve cannot join different fixed pressures: 6000 kPag at node S and 5000 kPag at node T"),
]


@pytest.mark.parametrize("tables, message", UNDETERMINED)
def test_devices_that_leave_the_equations_undetermined_are_named(tables, message):
    with pytest.raises(NetworkError) as error:
        small_network(**tables).solve()
    assert str(error.value).startswith(message)
    assert error.value.status == Status.NO_SOLUTION
    assert (error.value.kind, error.value.element) == tuple(message.split(":")[0].split(" "))


# Devices whose flows the way they are joined settles: a resistor beside an
# open valve carries nothing; open valves in a loop share its flow as the
# least flows that keep the balances (A to B by two valves side by side and
# by two in a row through T: 4/5 of the flow by the pair, 1/5 through T).
CARRYING_NOTHING = [
    (dict(resistors=[RESISTOR], valves=[link("v3", "A", "B")]), {("resistors", "R1"): 0.0, ("valves", "v3"): 50000.0}),
    (dict(valves=[link("v1", "A", "B"), link("v2", "A", "B")]), {("valves", "v1"): 25000.0, ("valves", "v2"): 25000.0}),
    (dict(t={}, valves=[link("v1", "A", "B"), link("v2", "A", "B"), link("v3", "A", "T"), link("v4", "T", "B")]),
     {("valves", "v1"): 20000.0, ("valves", "v2"): 20000.0, ("valves", "v3"): 10000.0, ("valves", "v4"): 10000.0}),
    (dict(t=dict(pressure=6000.0), pipes=PIPES_TO_B, valves=[link("v1", "S", "T"), link("v2", "T", "S")]),
     {("valves", "v1"): 0.0, ("valves", "v2"): 0.0}),
    # Of regulators side by side, the one of the highest set point holds the
    # outlet, or, with its inlet below its set point, stands wide open; the
    # others close.
    (dict(regulators=[link("r2", "A", "B", setpoint=3500.0), REGULATOR]),
     {("regulators", "r2"): 0.0, ("regulators", "r1"): 50000.0}),
    (dict(pipes=[link("P", "S", "A", leng=1.0, diam=500.0)], regulators=[link("r2", "A", "B", setpoint=3500.0),
                                                                          link("r1", "A", "B", setpoint=6500.0)]),
     {("regulators", "r2"): 0.0, ("regulators", "r1"): 50000.0}),
]


@pytest.mark.parametrize("tables, flows", CARRYING_NOTHING)
def test_devices_whose_flows_their_joins_settle_solve(tables, flows):
    result = small_network(**tables).solve()
    for (table, name), flow in flows.items():
        assert getattr(result, table).flow[name] == pytest.approx(flow, abs=1e-6)
    assert result.totals["supply"] == pytest.approx(50000.0, rel=1e-9)


def test_resistors_from_rest_split_the_flow_by_their_laws():
    # Side by side from a flat start, where the law's slope at rest is nothing:
    # the same drop, so q ~ d^2 / sqrt(zeta).
    result = small_network(resistors=[RESISTOR, link("R2", "A", "B", zeta=3.0, diam=200.0)]).solve()
    flows = result.resistors.flow
    assert flows.sum() == pytest.approx(50000.0, rel=1e-9)
    assert flows["R1"] / flows["R2"] == pytest.approx((300.0 / 200.0) ** 2 * math.sqrt(3.0 / 5.0), rel=1e-6)
    # Between two fixed pressures, in one step from rest.
    alone = small_network(t=dict(pressure=5900.0), pipes=PIPES_TO_B,
                          resistors=[link("R1", "S", "T", zeta=5.0, diam=300.0)]).solve()
    assert alone.resistors.flow["R1"] > 0 and alone.resistors.dp["R1"] == pytest.approx(100.0)
    assert alone.nodes.demand["T"] == pytest.approx(alone.resistors.flow["R1"], rel=1e-12)


def test_a_compressor_never_passes_gas_backwards():
    # Downstream is held above what the ratio gives: the station stops.
    result = station({"ratio": 1.1}, downstream=6500.0).solve()
    assert result.compressors.state["C"] == "off"
    assert result.compressors.flow["C"] == 0 and result.compressors.power["C"] == 0
    # Held at its maximum discharge below the downstream pressure, it cannot work.
    with pytest.raises(NetworkError) as error:
        station({"ratio": 1.5, "max_discharge": 5800.0}, downstream=6000.0).solve()
    assert error.value.element == "C" and error.value.kind == "compressor"
    assert "compressor C: cannot meet max_discharge within its limits: gas would flow backwards" in str(error.value)


def regulated(setpoint, backfeed=None):
    """S (7000 kPag) -- 50 km -- A >R> B -- 30 km -- D (100000 std m3/h), and
    optionally a second supply into D."""
    nodes = [node("S", pressure=7000.0), node("A"), node("B"), node("D", demand=100000.0)]
    pipes = [link("P1", "S", "A", leng=50.0, diam=500.0), link("P2", "B", "D", leng=30.0, diam=500.0)]
    if backfeed is not None:
        nodes.append(node("T", pressure=backfeed))
        pipes.append(link("P3", "T", "D", leng=10.0, diam=500.0))
    return Network(nodes=nodes, pipes=pipes, regulators=[link("R", "A", "B", setpoint=setpoint)]).solve()


@pytest.mark.parametrize("setpoint, backfeed, state", [(4000.0, None, "active"), (7500.0, None, "open"),
                                                     (4000.0, 5000.0, "closed")])
def test_a_regulator_in_each_state(setpoint, backfeed, state):
    result = regulated(setpoint, backfeed)
    r = result.regulators.loc["R"]
    p = result.nodes.pressure
    assert r["state"] == state
    if state == "active":
        assert p["B"] == pytest.approx(setpoint, abs=1e-6) and r["flow"] == pytest.approx(100000.0, rel=1e-12)
        assert r["dp"] == pytest.approx(p["A"] - setpoint, abs=1e-6)
    if state == "open":
        assert p["A"] == pytest.approx(p["B"], abs=1e-6) and p["B"] < setpoint
    if state == "closed":
        assert r["flow"] == 0 and p["B"] > setpoint and result.pipes.flow["P1"] == 0
        assert result.nodes.demand["T"] == pytest.approx(-100000.0, rel=1e-12)


def test_valves_join_when_open_and_part_when_closed():
    nodes = [node("S", pressure=6000.0), node("A"), node("B", demand=50000.0), node("T", pressure=5000.0)]
    pipes = [link("P1", "S", "A", leng=20.0, diam=400.0), link("P2", "T", "B", leng=20.0, diam=400.0)]
    opened = Network(nodes=nodes, pipes=pipes, valves=[link("V", "A", "B")]).solve()
    assert opened.nodes.pressure["A"] == pytest.approx(opened.nodes.pressure["B"], abs=1e-6)
    assert opened.valves.flow["V"] > 0
    closed = Network(nodes=nodes, pipes=pipes, valves=[link("V", "A", "B", open=False)]).solve()
    assert closed.valves.flow["V"] == 0 and closed.pipes.flow["P2"] == pytest.approx(50000.0, rel=1e-12)
    assert closed.nodes.pressure["A"] == 6000.0


def test_a_resistor_drops_zeta_rho_v2_over_2_at_inlet_conditions():
    nodes = [node("S", pressure=6000.0), node("B", demand=80000.0)]
    result = Network(nodes=nodes, resistors=[link("X", "S", "B", zeta=5.0, diam=300.0)], temp=15.0).solve()
    rho = result.nodes.density["S"]
    area = math.pi / 4 * 0.3 ** 2
    mass = 80000.0 * (101.325 * 0.6 * 28.9625 / (8.31451 * 288.15)) / 3600
    velocity = mass / rho / area
    assert result.resistors.dp["X"] == pytest.approx(5.0 * rho * velocity ** 2 / 2 / 1000, rel=1e-9)
    assert result.resistors.flow["X"] == pytest.approx(80000.0, rel=1e-12)


def test_the_aga_step_still_converges_and_says_where_the_pipe_sits():
    # The design line's flow jumps between inlet pressures 6100 and 6160 kPag
    # (the switch between AGA's two laws); a demand inside the jump has no
    # pressure of its own.
    pressures = [6100.0 + 0.01 * i for i in range(6001)]
    flows = solve_many("flow", {"pu": pressures}).values
    jump = max(range(len(flows) - 1), key=lambda i: flows[i + 1] - flows[i])
    inside = (flows[jump] + flows[jump + 1]) / 2
    line = Pipeline()
    nodes = [node("U", demand=-inside), node("D", pressure=line.pd)]
    result = Network(nodes=nodes, pipes=[link("P", "U", "D", leng=line.leng, diam=line.diam)]).solve()
    assert result.pipes.regime["P"] == "at the step"
    assert pressures[0] < result.nodes.pressure["U"] < pressures[-1]
    assert result.pipes.flow["P"] == pytest.approx(inside, rel=1e-9)


def test_a_warm_start_after_a_small_change_takes_few_iterations():
    network = Network(nodes=MESH_NODES, pipes=MESH_PIPES)
    first = network.solve()
    changed = [dict(n, demand=n["demand"] * 1.01) if "demand" in n else n for n in MESH_NODES]
    warm = Network(nodes=changed, pipes=MESH_PIPES).solve(warm=first)
    cold = Network(nodes=changed, pipes=MESH_PIPES).solve()
    assert warm.iterations <= 3 < cold.iterations
    assert warm.nodes.pressure.tolist() == pytest.approx(cold.nodes.pressure.tolist(), abs=1e-6)



def test_solve_arrays_gives_the_answer_of_solve_and_starts_from_its_own():
    network = Network(nodes=MESH_NODES, pipes=MESH_PIPES)
    result = network.solve()
    out = network.solve_arrays()
    assert out["nodes.pressure"].tolist() == result.nodes.pressure.tolist()
    assert out["pipes.flow"].tolist() == result.pipes.flow.tolist()
    assert network.solve_arrays(start=out)["iterations"] <= 1
    for start, message in ((out["nodes.pressure"], "start must be a dict"), ("warm", "start must be a dict"),
                           ({"nodes.pressure": out["nodes.pressure"]}, "missing array compressors.flow")):
        with pytest.raises((TypeError, ValueError), match=message):
            network.solve_arrays(start=start)



@pytest.mark.parametrize("demand, leng, diam", [
    (10.0, 0.001, 600.0), (10.0, 0.01, 600.0), (10.0, 0.001, 300.0), (100.0, 0.001, 600.0), (100.0, 0.1, 600.0),
])
def test_a_short_wide_pipe_at_a_small_flow_carries_what_its_node_takes(demand, leng, diam):
    # Such a pipe passes its flow on a pressure drop of a few hundred units in
    # the last place of the pressures: the balance must still close to what
    # those pressures can resolve, a few thousandths of this flow.
    network = Network(nodes=[node("S", pressure=7000.0), node("A", demand=demand)],
                      pipes=[link("P", "S", "A", leng=leng, diam=diam)])
    result = network.solve()
    assert result.pipes.flow["P"] == pytest.approx(demand, rel=5e-3)
    assert result.totals["supply"] == pytest.approx(result.totals["demand"], rel=5e-3)


# --- refusals -----------------------------------------------------------------

GOOD_NODES = [node("S", pressure=7000.0), node("D", demand=100000.0)]
GOOD_PIPES = [link("P", "S", "D", leng=50.0, diam=500.0)]


@pytest.mark.parametrize("tables, message, element", [
    ({"nodes": [node("S", presure=7000.0)]}, "nodes: unknown column 'presure' (did you mean 'pressure'?)", None),
    ({"pipes": [link("P", "S", "D", leng=50.0, diam=500.0, Rough=3.0)]},
     "pipes: the column 'Rough' differs from the column 'rough' only in letter case: rename it", None),
    ({"nodes": GOOD_NODES + [node("S")]}, "nodes: node 'S' appears twice", "S"),
    ({"valves": [link("P", "S", "D")]}, "element 'P' appears in pipes and in valves", "P"),
    ({"pipes": [link("P", "S", "S", leng=50.0, diam=500.0)]}, "pipe P runs from node 'S' to itself", "P"),
    ({"pipes": [link("P", "S", "X", leng=50.0, diam=500.0)]}, "pipe P: to node 'X' is not in nodes", "P"),
    ({"pipes": [link("P", "S", "d", leng=50.0, diam=500.0)]},
     "pipe P: to node 'd' is not in nodes (did you mean 'D'?)", "P"),
    ({"pipes": [{"name": "P", "from": "S", "to": "D", "leng": 50.0}]}, "pipes: column 'diam' is missing", None),
    ({"pipes": GOOD_PIPES + [{"name": "Q", "from": "S", "to": "D", "leng": 5.0}]}, "pipe Q: diam is missing", "Q"),
    ({"pipes": [link("P", "S", "D", leng=-5.0, diam=500.0)]}, "pipe P: leng must be above 0 km, not -5", "P"),
    ({"pipes": [link("P", "S", "D", leng="long", diam=500.0)]}, "pipe P: leng must be a number, not 'long'", "P"),
    ({"pipes": [link("P", "S", "D", leng=5.0, diam=500.0, dragf=1.5)]},
     "pipe P: dragf must be above 0 and at most 1, not 1.5", "P"),
    ({"nodes": [node("S", pressure=7000.0, demand=5.0), node("D")]},
     "node S has both a fixed pressure and a demand: give one", "S"),
    ({"nodes": [node("S", pressure=7000.0), node("D", demand=5.0, pmin=5000.0, pmax=4000.0)]},
     "node D: its pmin 5000 kPag is above its pmax 4000 kPag", "D"),
    ({"nodes": [node("S", pressure=-200.0), node("D", demand=5.0)]},
     "node S: pressure must be above -101.325 kPag, not -200", "S"),
    ({"compressors": [link("C", "S", "D", ratio=1.2, discharge=7000.0)]},
     "compressor C needs exactly one control of ratio, discharge, flow, not ratio, discharge", "C"),
    ({"compressors": [link("C", "S", "D", ratio=0.5)]}, "compressor C: ratio must be at least 1, not 0.5", "C"),
    ({"compressors": [link("C", "S", "D", ratio=1.2, efficiency=0.0)]},
     "compressor C: efficiency must be above 0 and at most 1, not 0", "C"),
    ({"compressors": [link("C", "S", "D", ratio=1.2, kappa=1.0)]}, "compressor C: kappa must be above 1, not 1", "C"),
    ({"compressors": [link("C", "S", "D", ratio=1.2, kappa="cp/cv")]},
     "compressor C: kappa must be a number, not 'cp/cv'", "C"),
    ({"valves": [link("V", "S", "D", open="maybe")]}, "valve V: open must be true or false, not 'maybe'", "V"),
    ({"nodes": GOOD_NODES + [node("E", demand=10.0)]},
     "node E: the node has demand and no supply: no fixed-pressure node and no injection reaches it", "E"),
    ({"nodes": GOOD_NODES + [node("E"), node("F")], "pipes": GOOD_PIPES + [link("Q", "E", "F", leng=1.0, diam=100.0)]},
     "node E: its island of 2 nodes has no fixed-pressure node: its pressure is not determined", "E"),
    ({"nodes": [node("S", pressure=7000.0), node("D", demand=100000.0), node("E", demand=10.0)],
      "valves": [link("V", "D", "E", open=False)]},
     "node E: the node has demand and no supply", "E"),
])
def test_tables_that_cannot_be_a_network_are_refused_naming_the_cause(tables, message, element):
    given = {"nodes": GOOD_NODES, "pipes": GOOD_PIPES}
    given.update(tables)
    with pytest.raises(NetworkError) as error:
        Network(**given)
    assert message in str(error.value)
    assert error.value.element == element
    assert isinstance(error.value, SolveError)


def test_case_keywords_are_checked():
    with pytest.raises(TypeError, match="takes diam per element"):
        Network(nodes=GOOD_NODES, pipes=GOOD_PIPES, diam=500.0)
    with pytest.raises(TypeError, match="unexpected keyword argument 'tmp'"):
        Network(nodes=GOOD_NODES, pipes=GOOD_PIPES, tmp=15.0)
    with pytest.raises(ValueError, match="z_method must be one of %s, not 'gerg'" % ", ".join(_core.Z_METHODS)):
        Network(nodes=GOOD_NODES, pipes=GOOD_PIPES, z_method="gerg")
    with pytest.raises(NetworkError, match="sg must be above 0, not -1") as error:
        Network(nodes=GOOD_NODES, pipes=GOOD_PIPES, sg=-1.0)
    assert error.value.status == Status.BAD_INPUT and error.value.element is None


@pytest.mark.parametrize("tables, status, message, element", [
    ({"nodes": [node("S", pressure=7000.0), node("D", demand=3000000.0)]}, Status.NO_SOLUTION,
     "node D: cannot be supplied at this demand: its pressure falls towards zero absolute", "D"),
    ({"nodes": [node("S", pressure=7000.0), node("D", pressure=100.0)]}, Status.CHOKED,
     "pipe P: the gas would reach", "P"),
    ({"nodes": [node("S", pressure=30000.0), node("D", demand=10.0)]}, Status.GAS_OUT_OF_RANGE,
     "node S: no compressibility factor for this gas: the pressure 30000 kPag is outside the range of the NX-19 "
     "method", "S"),
])
def test_networks_without_an_answer_raise_naming_the_element(tables, status, message, element):
    given = {"nodes": GOOD_NODES, "pipes": [link("P", "S", "D", leng=50.0, diam=500.0)]}
    given.update(tables)
    with pytest.raises(NetworkError) as error:
        Network(**given).solve()
    assert message in str(error.value)
    assert error.value.status == status and error.value.element == element


# --- results and files -----------------------------------------------------------

def test_results_in_csv_and_json_and_a_network_read_from_csv(tmp_path):
    folder = tmp_path / "net"
    folder.mkdir()
    pandas.DataFrame(MESH_NODES).to_csv(folder / "nodes.csv", index=False)
    pandas.DataFrame(MESH_PIPES).to_csv(folder / "pipes.csv", index=False)
    network = Network.read(str(folder), temp=15.0)
    result = network.solve()
    direct = Network(nodes=MESH_NODES, pipes=MESH_PIPES, temp=15.0).solve()
    assert result.nodes.pressure.tolist() == direct.nodes.pressure.tolist()
    assert isinstance(result, NetworkResult) and "lowest pressure" in result.summary()

    out = tmp_path / "out"
    result.to_csv(str(out))
    assert sorted(os.listdir(out)) == sorted(["nodes.csv", "pipes.csv", "compressors.csv", "regulators.csv",
                                              "valves.csv", "resistors.csv", "totals.csv"])
    back = pandas.read_csv(out / "pipes.csv", index_col="name")
    assert back.flow.tolist() == pytest.approx(result.pipes.flow.tolist(), rel=1e-15)
    data = json.loads(result.to_json())
    assert data["totals"] == result.totals and data["iterations"] == result.iterations
    assert [row["name"] for row in data["nodes"]] == list(result.nodes.index)

    (folder / "pipe.csv").write_text("name\n")
    with pytest.raises(NetworkError, match="pipe.csv is not a network table .did you mean pipes.csv"):
        Network.read(str(folder))
    os.rename(str(folder / "pipe.csv"), str(folder / "VALVES.CSV"))
    with pytest.raises(NetworkError, match="VALVES.CSV is not a network table .did you mean valves.csv"):
        Network.read(str(folder))


FOLDER_PIPES = "name,from,to,leng,diam\nSA,S,A,80,600\nAB,A,B,40,500\n"


@pytest.mark.parametrize("nodes, message", [
    # pandas's own missing-value words are names and numbers here, not blanks
    ("name,pressure,demand\nS,7000,\nNA,,150000\nB,,100000\n", "pipe AB: from node 'A' is not in nodes (did you mean 'NA'?)"),
    ("name,pressure,demand\nS,7000,\nA,,NaN\nB,,100000\n", "node A: demand must be finite, not nan"),
    ("name,pressure,demand\nS,7000,\nA,,null\nB,,100000\n", "node A: demand must be a number, not 'null'"),
    # every row has the header's cells
    ("name,pressure,demand\nS,7000,,,\nA,,150000\nB,,100000\n", "nodes.csv: row 2 has 5 cells, the header 3"),
    ("name,pressure,demand\nS,7000,\nA,,150000\nB\n", "nodes.csv: row 4 has 1 cells, the header 3"),
    ("name,pressure,demand,demand\nS,7000,,\nA,,150000,1\nB,,100000,2\n", "nodes: column 'demand' appears twice"),
    ("", "nodes.csv: the file is empty: its first line names the columns"),
    ("name,pressure\nS\xe9,7000\n", "nodes.csv: not a UTF-8 text file"),
])
def test_a_network_folder_is_read_cell_by_cell_as_written(tmp_path, nodes, message):
    folder = tmp_path / "net"
    folder.mkdir()
    (folder / "nodes.csv").write_bytes(nodes.encode("latin-1"))
    (folder / "pipes.csv").write_text(FOLDER_PIPES)
    with pytest.raises(NetworkError, match=message.replace("(", ".").replace(")", ".")) as error:
        Network.read(str(folder))
    assert error.value.status == Status.BAD_INPUT


def test_a_network_folder_takes_names_as_written_and_blank_cells_as_defaults(tmp_path):
    folder = tmp_path / "net"
    folder.mkdir()
    (folder / "nodes.csv").write_text("\ufeffname, pressure,demand\nS,7000,\nNA, ,150000\nnan,,100000\n")
    (folder / "pipes.csv").write_text("name,from,to,leng,diam\nSA,S,NA,80,600\nAB,NA,nan,40,500\n")
    (folder / "valves.csv").write_text("name,from,to,open\n")
    result = Network.read(str(folder)).solve()
    assert list(result.nodes.index) == ["S", "NA", "nan"]
    assert result.nodes.demand.tolist()[1:] == [150000.0, 100000.0]


def test_results_of_one_network_are_independent_of_each_other():
    network = Network(nodes=MESH_NODES, pipes=MESH_PIPES)
    first = network.solve()
    first.nodes.index.name = "node"
    first.pipes.loc["S1A", "from"] = "elsewhere"
    first.pipes.loc["S1A", "flow"] = -1.0
    second = network.solve()
    assert second.nodes.index.name == "name"
    assert (second.pipes.loc["S1A", "from"], second.pipes.loc["S1A", "flow"]) == ("S1", second.pipes.flow["S1A"])
    assert second.pipes.flow["S1A"] > 0
    # The same answer, to the last bit, however often the network is solved.
    again = network.solve_arrays()
    for key, values in second._out.items():
        assert np.array_equal(values, again[key], equal_nan=True) if isinstance(values, np.ndarray) \
            else values == again[key], key
    moved = network.with_nodes(demand=[n.get("demand", 0.0) * 1.01 for n in MESH_NODES]).solve()
    assert list(moved.pipes["to"]) == [p["to"] for p in MESH_PIPES]


def test_results_are_never_written_over_the_files_the_network_was_read_from(tmp_path):
    from ductrix.files import OutputError
    from test_network_gaslib import NET, SCN
    folder = tmp_path / "net"
    folder.mkdir()
    pandas.DataFrame(MESH_NODES).to_csv(folder / "nodes.csv", index=False)
    pandas.DataFrame(MESH_PIPES).to_csv(folder / "pipes.csv", index=False)
    (tmp_path / "tiny.net").write_text(NET)
    (tmp_path / "tiny.scn").write_text(SCN)
    (tmp_path / "controls.csv").write_text("name,ratio\nCS,1.1\n")
    from_folder = Network.read(str(folder)).solve()
    from_gaslib = Network.read_gaslib(str(tmp_path / "tiny.net"), str(tmp_path / "tiny.scn"),
                                      str(tmp_path / "controls.csv")).solve()
    from ductrix import gaslib
    nominated = gaslib.Nominations(str(tmp_path / "tiny.net")).network(str(tmp_path / "tiny.scn")).solve()
    before = dict((path.name, path.read_bytes()) for path in tmp_path.rglob("*") if path.is_file())
    for write, target in [
            (from_folder.to_csv, folder), (from_folder.to_json, folder / "pipes.csv"),
            (from_gaslib.to_json, tmp_path / "tiny.scn"), (from_gaslib.to_json, tmp_path / "controls.csv"),
            (nominated.to_json, tmp_path / "tiny.net"), (nominated.to_json, tmp_path / "tiny.scn")]:
        with pytest.raises(OutputError, match="it is the same file as the input"):
            write(str(target))
    assert dict((path.name, path.read_bytes()) for path in tmp_path.rglob("*") if path.is_file()) == before
    # Elsewhere they are written; a network built from tables has no files to spare.
    from_folder.to_json(str(tmp_path / "answer.json"))
    Network(nodes=MESH_NODES, pipes=MESH_PIPES).solve().to_csv(str(folder / "again"))
    assert (tmp_path / "answer.json").exists() and (folder / "again" / "totals.csv").exists()


def test_bounds_are_reported_not_enforced():
    nodes = [node("S", pressure=7000.0, pmax=6900.0), node("D", demand=100000.0, pmin=6950.0)]
    result = Network(nodes=nodes, pipes=GOOD_PIPES).solve()
    assert result.nodes.violation["S"] == pytest.approx(100.0)
    assert result.nodes.violation["D"] == pytest.approx(result.nodes.pressure["D"] - 6950.0)
    assert "1 node below pmin: D " in result.summary() and "1 node above pmax: S " in result.summary()


def test_results_show_each_node_beside_its_bounds_and_each_pipe_between_its_end_pressures():
    nodes = [dict(row) for row in MESH_NODES]
    nodes[2].update(pmin=6900.0)                   # A: below its pmin
    nodes[3].update(pmin=1000.0, pmax=5000.0)      # B: above its pmax
    network = Network(nodes=nodes, pipes=MESH_PIPES)
    result = network.solve()
    table = result.nodes
    assert table["pmin"].tolist()[2:4] == [6900.0, 1000.0]
    assert np.isnan(table["pmin"][["S1", "S2", "C", "D"]]).all() and np.isnan(table["pmax"].drop("B")).all()
    # Which bound a node misses reads from the row alone.
    assert table.loc["A", "pressure"] < table.loc["A", "pmin"] and table.loc["A", "violation"] < 0
    assert table.loc["B", "pressure"] > table.loc["B", "pmax"] and table.loc["B", "violation"] > 0
    assert table.loc["B", "violation"] == pytest.approx(table.loc["B", "pressure"] - 5000.0)
    pipes = result.pipes
    for name, row in pipes.iterrows():
        assert (row["p_from"], row["p_to"]) == (table.loc[row["from"], "pressure"], table.loc[row["to"], "pressure"])
        assert row["dp"] == pytest.approx(row["p_from"] - row["p_to"], rel=1e-12, abs=1e-9)
    # A copy with new bounds reports its own; the first result keeps its.
    moved = network.with_nodes(pmin={"C": 6000.0}).solve()
    assert moved.nodes["pmin"].isna().tolist() == [True, True, True, True, False, True]
    assert result.nodes["pmin"]["A"] == 6900.0
    data = result.to_dict()
    assert data["nodes"][0]["pmin"] is None and data["nodes"][2]["pmin"] == 6900.0
    assert [set(row) >= {"p_from", "p_to"} for row in data["pipes"]] == [True] * len(MESH_PIPES)


def random_network(rng, demand_scale):
    """A meshed network of 5 to 40 nodes on hills, one or two supplies,
    offtakes and injections, a spanning tree of pipes and as many cross-links."""
    n = int(rng.integers(5, 40))
    supplies = int(rng.integers(1, 3))
    nodes = []
    for i in range(n):
        row = node("n%d" % i, elevation=float(rng.uniform(-200, 400)))
        if i < supplies:
            row["pressure"] = float(rng.uniform(4000, 8000))
        else:
            row["demand"] = float(rng.uniform(-20000, 80000)) * demand_scale
        nodes.append(row)
    pipes = [link("p%d" % i, "n%d" % int(rng.integers(0, i)), "n%d" % i, leng=float(rng.uniform(1, 80)),
                  diam=float(rng.uniform(200, 800))) for i in range(1, n)]
    for k in range(int(rng.integers(0, n))):
        a, b = rng.choice(n, 2, replace=False)
        pipes.append(link("x%d" % k, "n%d" % a, "n%d" % b, leng=float(rng.uniform(1, 80)),
                          diam=float(rng.uniform(100, 800))))
    return nodes, pipes


@pytest.mark.parametrize("demand_scale", [1.0, 0.2])
def test_random_meshed_networks_converge_or_are_refused_as_undeliverable(demand_scale):
    # Steep hills and still or reversing pipes (where Newton's tangent on the
    # square-root law overshoots zero flow) among them.
    np = pytest.importorskip("numpy")
    rng = np.random.default_rng(11)
    methods = [{}, {"friction": "colebrook"}, {"z_method": "aga8-gross2"}, {"z_method": "ideal"}]
    solved = 0
    for trial in range(40):
        nodes, pipes = random_network(rng, demand_scale)
        try:
            result = Network(nodes=nodes, pipes=pipes, **methods[trial % 4]).solve()
        except NetworkError as error:
            assert "cannot be supplied at this demand" in str(error), (trial, str(error))
            assert error.kind == "node"
            continue
        solved += 1
        assert result.iterations <= 30
        assert (result.nodes.pressure > -PCONV).all()
        balance = dict((name, -demand) for name, demand in result.nodes.demand.items())
        for name, row in result.pipes.iterrows():
            balance[row["from"]] -= row["flow"]
            balance[row["to"]] += row["flow"]
        assert max(abs(v) for v in balance.values()) <= 1e-8 * result.totals["supply"]
    assert solved >= 20


def random_network_with_devices(rng):
    """A tree of pipes, compressors (ratio, power limit, fuel), regulators and
    valves from one supply, with cross-links of pipes."""
    n = int(rng.integers(6, 30))
    nodes = [node("n0", elevation=float(rng.uniform(-100, 200)), pressure=float(rng.uniform(4000, 7000)))]
    nodes += [node("n%d" % i, elevation=float(rng.uniform(-100, 200)), demand=float(rng.uniform(-5000, 40000)))
              for i in range(1, n)]
    tables = {"pipes": [], "compressors": [], "regulators": [], "valves": []}
    for i in range(1, n):
        a, b, kind = "n%d" % int(rng.integers(0, i)), "n%d" % i, rng.random()
        if kind < 0.08:
            tables["compressors"].append(link("c%d" % i, a, b, ratio=float(rng.uniform(1.05, 1.5)),
                                              max_power=float(rng.uniform(2000, 20000)), fuel_rate=3.0))
        elif kind < 0.16:
            tables["regulators"].append(link("r%d" % i, a, b, setpoint=float(rng.uniform(2000, 6000))))
        elif kind < 0.2:
            tables["valves"].append(link("v%d" % i, a, b))
        else:
            tables["pipes"].append(link("p%d" % i, a, b, leng=float(rng.uniform(1, 60)),
                                        diam=float(rng.uniform(300, 800))))
    for k in range(int(rng.integers(0, n // 2))):
        a, b = rng.choice(n, 2, replace=False)
        tables["pipes"].append(link("x%d" % k, "n%d" % a, "n%d" % b, leng=float(rng.uniform(1, 60)),
                                    diam=float(rng.uniform(200, 800))))
    return nodes, dict((name, rows or None) for name, rows in tables.items())


def test_random_networks_with_devices_settle_their_states_or_name_the_device():
    np = pytest.importorskip("numpy")
    rng = np.random.default_rng(5)
    solved = 0
    for trial in range(40):
        nodes, tables = random_network_with_devices(rng)
        try:
            result = Network(nodes=nodes, **tables).solve()
        except NetworkError as error:
            # An injection behind a compressor or a regulator that gas cannot
            # leave, or a demand the pipes cannot carry.
            assert ("gas would flow backwards through it" in str(error)
                    or "cannot be supplied at this demand" in str(error)), (trial, str(error))
            continue
        solved += 1
        assert_device_states_fit(result, tables)
    assert solved >= 25


def assert_device_states_fit(result, tables):
    states = result.regulators.state.tolist() + result.compressors.state.tolist()
    assert set(states) <= {"active", "open", "closed", "control", "max_power", "off"}
    assert (result.regulators.flow >= 0).all() and (result.compressors.flow >= 0).all()
    setpoints = dict((r["name"], r["setpoint"]) for r in tables["regulators"] or [])
    for name, row in result.regulators.iterrows():
        outlet = result.nodes.pressure[row["to"]]
        if row["state"] == "active":
            assert outlet == pytest.approx(setpoints[name], abs=1e-6)
        if row["state"] != "closed":
            assert outlet <= setpoints[name] + 1e-6
    assert result.totals["supply"] == pytest.approx(result.totals["demand"] + result.totals["fuel"], rel=1e-8)


# Networks where Newton, holding the first states, finds no answer: its last
# point shows a regulator or compressor in the wrong state, and the states
# that point asks for have one.
@pytest.mark.parametrize("seed", [863, 1072, 1304, 1367, 1560, 1920, 2300, 2451, 2656])
def test_random_networks_with_devices_whose_first_states_have_no_answer_solve(seed):
    np = pytest.importorskip("numpy")
    nodes, tables = random_network_with_devices(np.random.default_rng(seed))
    assert_device_states_fit(Network(nodes=nodes, **tables).solve(), tables)
