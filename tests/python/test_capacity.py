"""Network.capacity: the largest extra demand or supply a node (or a set of
nodes) takes with every bound met, checked by solving the network at the
value and just beyond it; the table of every exit, the command line, and the
refusals of bad input."""

import json
import math
import os
import sys
import zipfile

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

pandas = pytest.importorskip("pandas")
import numpy as np  # noqa: E402

from ductrix import Network, NetworkError, Status  # noqa: E402
from ductrix.capacity import Capacity, shares_of  # noqa: E402
from ductrix.cli import main  # noqa: E402

SHARED = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "networks", "gaslib")
# The relative step beyond a capacity at which a bound must break.
BEYOND = 1 + 1e-6


def looped(e_pmax=6900.0):
    """A supply, a compressor station holding 7000 kPag with 6000 kW at
    most, and a loop to two exits.  At its demands the station needs about
    1500 kW: more demand takes it to its max_power on the way to the
    exits' pmin."""
    return Network(
        nodes=[{"name": "S", "pressure": 6000, "pmax": 7000}, {"name": "A", "pmin": 2000},
               {"name": "B", "pmax": 7500}, {"name": "D", "demand": 150000, "pmin": 4500},
               {"name": "E", "demand": 100000, "pmin": 4000, "pmax": e_pmax}],
        pipes=[{"name": "SA", "from": "S", "to": "A", "leng": 40, "diam": 600},
               {"name": "BD", "from": "B", "to": "D", "leng": 60, "diam": 500},
               {"name": "BE", "from": "B", "to": "E", "leng": 60, "diam": 500},
               {"name": "DE", "from": "D", "to": "E", "leng": 30, "diam": 400}],
        compressors=[{"name": "C", "from": "A", "to": "B", "discharge": 7000, "max_power": 6000}],
        temp=15)


def with_extra(network, capacity, extra):
    """The network with ``extra`` std m3/h more demand (or supply) shared
    among the capacity's nodes as it shares it."""
    names = network.tables["nodes"]["name"]
    demand = np.array(network.tables["nodes"]["demand"], dtype=float)
    sign = 1.0 if capacity.direction == "demand" else -1.0
    for name, share in capacity.shares.items():
        demand[names.index(name)] += sign * extra * share
    return network.with_nodes(demand=demand)


def worst_margin(result):
    """The node nearest to (or furthest beyond) one of its bounds, and how
    far inside it lies (kPa; negative: beyond)."""
    nodes = result.nodes
    margin = np.fmin((nodes["pressure"] - nodes["pmin"]).fillna(np.inf),
                     (nodes["pmax"] - nodes["pressure"]).fillna(np.inf))
    return float(margin.min()), margin.idxmin()


def assert_devices_within_limits(network, result):
    limits = pandas.DataFrame(network.tables["compressors"], columns=["name", "max_power", "max_discharge",
                                                                      "min_suction", "max_ratio"]).set_index("name")
    for name, row in result.compressors.iterrows():
        pressure = result.nodes["pressure"]
        assert not row["power"] > limits.loc[name, "max_power"] * (1 + 1e-9), name
        assert not pressure[row["to"]] > limits.loc[name, "max_discharge"] + 1e-6, name
        assert not pressure[row["from"]] < limits.loc[name, "min_suction"] - 1e-6, name
        assert not row["ratio"] > limits.loc[name, "max_ratio"] * (1 + 1e-9), name


def assert_the_limit(network, capacity, tolerance=1e-5):
    """Solved afresh (no warm start from the capacity's own answers): at the
    value every node within its bounds (to ``tolerance`` kPa, the solver's
    own resolution there) and every compressor within its limits; 1e-6
    beyond it the binding node beyond its bound, or no answer."""
    at = with_extra(network, capacity, capacity.value).solve()
    margin, node = worst_margin(at)
    assert margin >= -tolerance, (node, margin)
    assert_devices_within_limits(network, at)
    pandas.testing.assert_series_equal(capacity.result.nodes["demand"], at.nodes["demand"], rtol=1e-8)
    try:
        beyond = with_extra(network, capacity, capacity.value * BEYOND).solve()
    except NetworkError as error:
        assert capacity.limit == "no answer", str(error)
        assert error.element == capacity.binding
        return
    assert capacity.limit in ("pmin", "pmax")
    margin, node = worst_margin(beyond)
    assert margin < 0 and node == capacity.binding, (node, margin)
    side = "pmin" if beyond.nodes.loc[node, "pressure"] < beyond.nodes.loc[node, "pmin"] else "pmax"
    assert side == capacity.limit


# --- a looped network with a compressor that reaches its max_power ------------

CASES = [
    # nodes, direction, binding, limit, in the reason, shares
    ("D", "demand", "D", "pmin",
     "node D falls to its pmin 4500 kPag (compressor C works at its max_power 6000 kW, its suction falling)",
     {"D": 1.0}),
    # Together: shared 3:2 as their demands.
    (["D", "E"], "demand", "D", "pmin", "node D falls to its pmin 4500 kPag (compressor C works at its max_power",
     {"D": 0.6, "E": 0.4}),
    # Nodes without a demand share equally: the suction and discharge sides
    # of the station.
    (["A", "B"], "demand", "D", "pmin", "compressor C works at its max_power", {"A": 0.5, "B": 0.5}),
    ("E", "supply", "E", "pmax", "node E rises to its pmax 6900 kPag", {"E": 1.0}),
    ("D", "supply", "E", "pmax", "node E rises to its pmax 6900 kPag", {"D": 1.0}),
]


@pytest.mark.parametrize("nodes, direction, binding, limit, reason, shares", CASES)
def test_the_capacity_is_the_limit_of_a_solved_network(nodes, direction, binding, limit, reason, shares):
    network = looped()
    capacity = network.capacity(nodes, direction)
    assert isinstance(capacity, Capacity)
    assert (capacity.binding, capacity.kind, capacity.limit) == (binding, "node", limit)
    assert reason in capacity.reason
    assert capacity.shares == pytest.approx(shares)
    assert capacity.energy is None
    assert 0 < capacity.value and capacity.solves <= 20
    assert_the_limit(network, capacity)


def test_a_station_reaching_max_power_is_followed_there():
    network = looped()
    assert network.solve().compressors.loc["C", "state"] == "control"
    capacity = network.capacity("D")
    # The station reaches its power on the way and works there at the limit.
    assert [(c["element"], c["kind"], c["before"], c["after"]) for c in capacity.changes] == [
        ("C", "compressor", "control", "max_power")]
    assert json.loads(json.dumps(capacity.to_dict()))["changes"][0]["after"] == "max_power"
    low, high = capacity.changes[0]["between"]
    assert 0 < low < high <= capacity.value
    station = capacity.result.compressors.loc["C"]
    assert station["state"] == "max_power" and station["power"] == pytest.approx(6000, rel=1e-9)
    # Below its power the station holds its discharge: the extra it takes
    # there is less than the capacity, and D's pressure is above its pmin.
    before = with_extra(network, capacity, low).solve()
    assert before.compressors.loc["C", "state"] == "control"
    assert before.nodes.loc["D", "pressure"] > 4500 + 100


def test_a_regulator_opened_wide_on_the_way_is_named():
    # The regulator lets 6000 kPag down to 4000 kPag; as the town takes
    # more its inlet falls below the set point, it opens wide, and the town
    # falls on to its pmin.
    network = Network(nodes=[{"name": "S", "pressure": 6000}, {"name": "I", "pmin": 1000}, {"name": "O"},
                             {"name": "T", "demand": 100000, "pmin": 2500}],
                      pipes=[{"name": "SI", "from": "S", "to": "I", "leng": 50, "diam": 400},
                             {"name": "OT", "from": "O", "to": "T", "leng": 20, "diam": 400}],
                      regulators=[{"name": "R", "from": "I", "to": "O", "setpoint": 4000}], temp=15)
    capacity = network.capacity("T")
    assert (capacity.binding, capacity.limit) == ("T", "pmin")
    assert capacity.reason == ("node T falls to its pmin 2500 kPag (regulator R is wide open, its inlet below its "
                               "set point)")
    assert [(c["element"], c["before"], c["after"]) for c in capacity.changes] == [("R", "active", "open")]
    assert capacity.solves <= 20
    assert_the_limit(network, capacity)


def test_beyond_the_last_answer_the_refusal_binds():
    # Without a pmax at E, supply there carries on until E feeds D alone:
    # the gas then has to run back through the station, which has no
    # steady state.
    network = looped(e_pmax=None)
    capacity = network.capacity("E", "supply")
    assert (capacity.limit, capacity.binding, capacity.kind) == ("no answer", "C", "compressor")
    assert capacity.reason.startswith("no answer beyond: compressor C: ")
    # D takes 150000 std m3/h and E supplied 100000 less than it took: the
    # supply S gives nothing at the limit.
    assert capacity.value == pytest.approx(250000, rel=1e-6)
    assert capacity.solves <= 20
    assert_the_limit(network, capacity)


def test_a_network_beyond_a_bound_at_its_own_demands_has_no_capacity():
    network = looped()
    pressure = network.solve().nodes.loc["D", "pressure"]
    tight = network.with_nodes(pmin={"D": pressure + 10, "E": 4000})
    capacity = tight.capacity("E")
    assert (capacity.value, capacity.binding, capacity.limit, capacity.solves) == (0.0, "D", "base", 1)
    assert capacity.reason.startswith("node D is already below its pmin at the network's own demands")
    assert capacity.result.nodes.loc["D", "violation"] < 0


def test_a_network_without_an_answer_at_its_own_demands_has_no_capacity():
    network = looped().with_nodes(demand={"D": 5e6, "E": 100000})
    capacity = network.capacity("E")
    assert (capacity.value, capacity.limit, capacity.result) == (0.0, "base", None)
    assert capacity.reason.startswith("the network has no answer at its own demands: node ")
    assert capacity.kind == "node" and capacity.binding in ("A", "D", "E")


def test_a_pressure_held_at_its_bound_is_within_it():
    # The station holds B at 7000 kPag: with B's pmax there, B is at its
    # bound, not beyond it, all the way.
    network = looped()
    held = network.with_nodes(pmax={"S": 7000, "B": 7000, "E": 6900})
    assert held.solve().nodes.loc["B", "pressure"] == pytest.approx(7000, abs=1e-6)
    assert held.capacity("D").value == network.capacity("D").value


def test_every_exit_on_its_own():
    network = looped()
    table = network.capacities()
    assert list(table.columns) == ["node", "value", "binding", "kind", "limit", "reason", "solves"]
    assert list(table["node"]) == ["D", "E"]
    for row in table.itertuples():
        alone = network.capacity(row.node)
        assert (row.value, row.binding, row.reason) == (alone.value, alone.binding, alone.reason)
    named = network.capacities(["E", "A"], direction="supply")
    assert list(named["node"]) == ["E", "A"]
    assert named["value"][0] == network.capacity("E", "supply").value
    # Searched at once on threads, each node's answer is the one it has alone.
    pandas.testing.assert_frame_equal(network.capacities(["E", "A", "D", "B"], workers=3),
                                      network.capacities(["E", "A", "D", "B"], workers=1))
    for workers in (0, 1.5, True, "2"):
        with pytest.raises(NetworkError, match="workers must be a whole number of threads, 1 or more, not"):
            network.capacities(workers=workers)


def test_shares():
    assert list(shares_of([150000, 50000])) == [0.75, 0.25]
    assert list(shares_of([-100000, 100000])) == [0.5, 0.5]       # by size, an entry's too
    assert list(shares_of([0, 0, 0, 0])) == [0.25] * 4             # none has a demand: equal
    assert list(shares_of([0, 200])) == [0.0, 1.0]                 # one has: it takes it all


@pytest.mark.parametrize("nodes, direction, message, element", [
    ("Dx", "demand", "capacity: node 'Dx' is not in nodes (did you mean 'D'?)", "Dx"),
    ("d", "demand", "capacity: node 'd' is not in nodes (did you mean 'D'?)", "d"),
    ("D", "up", "direction must be 'demand' or 'supply', not 'up'", None),
    ("D", None, "direction must be 'demand' or 'supply', not None", None),
    ([], "demand", "capacity: the list of nodes is empty: name at least one node", None),
    (["D", "D"], "demand", "capacity: node D is named twice", "D"),
    ("S", "supply", "capacity: node S holds a fixed pressure", "S"),
    ([3], "demand", "capacity: a node's name must be text, not 3", None),
])
def test_bad_input_is_refused_naming_it(nodes, direction, message, element):
    network = looped()
    for ask in (network.capacity, network.capacities):
        with pytest.raises(NetworkError) as caught:
            ask(nodes, direction)
        assert str(caught.value).startswith(message)
        assert caught.value.status == Status.BAD_INPUT
        assert caught.value.element == element


def test_a_network_without_exits_has_no_table_of_them():
    network = looped().with_nodes(demand=[0, 0, 0, 0, 0])
    with pytest.raises(NetworkError, match="the network has no exit"):
        network.capacities()


# --- the command line ---------------------------------------------------------

@pytest.fixture
def folder(tmp_path):
    network = looped()
    path = tmp_path / "net"
    path.mkdir()
    for table in ("nodes", "pipes", "compressors"):
        data = network.tables[table]
        pandas.DataFrame(dict((column, data[column]) for column in data)).to_csv(path / (table + ".csv"),
                                                                                   index=False)
    return str(path)


def run(capsys, *argv):
    status = main(list(argv))
    out, err = capsys.readouterr()
    return out, err, status


def test_the_command_prints_every_exit(capsys, folder):
    out, err, status = run(capsys, "network", folder, "--capacity", "all-exits")
    assert (err, status) == ("", 0)
    lines = out.splitlines()
    assert lines[0] == ("capacity: the largest extra demand (std m3/h) at each node on its own, every node "
                        "within its pmin and pmax")
    assert lines[1].split() == ["node", "value", "binding", "reason"]
    table = Network.read(folder).capacities()
    for line, row in zip(lines[2:], table.itertuples()):
        assert line.split()[:3] == [row.node, "%.1f" % row.value, row.binding]
        assert line.endswith(row.reason)
    assert len(lines) == 4


def test_the_command_answers_for_nodes_together_as_json_and_csv(capsys, folder, tmp_path):
    out, err, status = run(capsys, "network", folder, "--capacity", "D,E", "--together", "--json",
                           "--csv", str(tmp_path / "out"))
    assert (err, status) == ("", 0)
    answer = json.loads(out)
    expected = Network.read(folder).capacity(["D", "E"])
    assert (answer["direction"], answer["together"], answer["unit"]) == ("demand", True, "std m3/h")
    [row] = answer["capacities"]
    assert row == {"node": "D,E", "value": expected.value, "binding": "D", "kind": "node", "limit": "pmin",
                   "reason": expected.reason, "solves": expected.solves}
    written = pandas.read_csv(tmp_path / "out" / "capacity.csv")
    assert written.to_dict("records") == [row]


def test_the_command_answers_for_supply(capsys, folder):
    out, err, status = run(capsys, "network", folder, "--capacity", "E, D", "--direction", "supply")
    assert (err, status) == ("", 0)
    assert [line.split()[0] for line in out.splitlines()[2:]] == ["E", "D"]
    assert "node E rises to its pmax 6900 kPag" in out


def test_the_command_reads_a_gaslib_nomination(capsys, tmp_path):
    from test_network_gaslib import NET, SCN
    (tmp_path / "tiny.net").write_text(NET)
    (tmp_path / "tiny.scn").write_text(SCN)
    arguments = ["network", str(tmp_path / "tiny.net"), "--scenario", str(tmp_path / "tiny.scn"), "--capacity",
                 "all-exits"]
    out, err, status = run(capsys, *arguments)
    assert (err, status) == ("", 0)
    lines = out.splitlines()
    # The defaults first, as for a solve: with them node A starts above its
    # pmax, and the exit has no capacity.
    assert lines[0].startswith("defaults applied")
    assert lines[-1].split()[:3] == ["D", "0.0", "A"]
    assert lines[-1].endswith("node A is already above its pmax at the network's own demands "
                              "(6517.52 kPag, pmax 6000 kPag)")
    out, err, status = run(capsys, *(arguments + ["--json"]))
    answer = json.loads(out)
    assert answer["defaults_applied"] and answer["capacities"][0]["limit"] == "base"


@pytest.mark.parametrize("arguments, status, message", [
    (["--capacity", "Dx"], 1, "ductrix: error: capacity: node 'Dx' is not in nodes (did you mean 'D'?)"),
    (["--capacity", "D,,E"], 1, "--capacity 'D,,E': a node's name is empty"),
    (["--capacity", "all-exits", "--together"], 2, "--together takes the nodes named by --capacity"),
    (["--direction", "supply"], 2, "--direction applies to --capacity"),
    (["--together"], 2, "--together applies to --capacity"),
    (["--capacity", "D", "--direction", "up"], 2, "argument --direction: invalid choice: 'up'"),
    (["--capacity", "D", "--plot", "x.png"], 2, "--plot draws one solved network, not with --capacity"),
    (["--capacity", "D", "--scenarios", "x.zip", "-o", "x.csv"], 2,
     "--capacity applies to one network, not to a run of many --scenarios"),
])
def test_the_command_refuses(capsys, folder, arguments, status, message):
    out, err, got = run(capsys, "network", folder, *arguments)
    assert (out, got) == ("", status)
    assert message in err


# --- GasLib instances ---------------------------------------------------------

gaslib = pytest.mark.skipif(not os.path.isdir(SHARED), reason="the shared GasLib instances are absent")


@gaslib
@pytest.mark.parametrize("node, direction, binding, tolerance", [
    # The exits' pressures fall fastest at sink_12, whose pmin is 0 kPag:
    # near the most the network carries, where the solver resolves its
    # pressure to about 1e-4 kPa.
    ("sink_29", "demand", "sink_12", 1e-4),
    ("sink_29", "supply", "innode_7", 1e-5),
])
def test_gaslib_40(node, direction, binding, tolerance):
    base = os.path.join(SHARED, "GasLib-40", "GasLib-40")
    # At its default 7000 kPag the supply puts innode_7 above its pmax; a
    # little lower, every node is within its bounds.
    network = Network.read_gaslib(base + ".net", base + ".scn", controls=[{"name": "source_1", "pressure": 6900}])
    capacity = network.capacity(node, direction)
    assert capacity.binding == binding and capacity.value > 1000
    assert capacity.solves <= 20
    assert_the_limit(network, capacity, tolerance)


@pytest.fixture(scope="module")
def gaslib_134(tmp_path_factory):
    archive = os.path.join(SHARED, "GasLib-134", "GasLib-134-nominations.zip")
    scenario = tmp_path_factory.mktemp("gaslib134") / "2012-01-30.scn"
    with zipfile.ZipFile(archive) as members:
        scenario.write_bytes(members.read("Nominations-134/2012-01-30.scn"))
    network = Network.read_gaslib(os.path.join(SHARED, "GasLib-134", "GasLib-134-v2.net"), str(scenario))
    assert worst_margin(network.solve())[0] >= 0      # a day within every bound
    return network


@gaslib
@pytest.mark.parametrize("node, direction, binding", [
    ("node_ld14", "demand", "node_ld14"),
    ("node_ld1", "demand", "node_1"),
    ("node_ld1", "supply", "node_ld2"),
])
def test_gaslib_134(gaslib_134, node, direction, binding):
    capacity = gaslib_134.capacity(node, direction)
    assert capacity.binding == binding
    assert capacity.solves <= 20
    assert_the_limit(gaslib_134, capacity)


@gaslib
def test_gaslib_134_where_the_control_valve_closes(gaslib_134):
    # Supply at node_ld39 takes over what the control valve passes; beyond
    # that the gas would have to flow back through it.
    capacity = gaslib_134.capacity("node_ld39", "supply")
    assert (capacity.limit, capacity.binding, capacity.kind) == ("no answer", "controlValve_br65", "regulator")
    base = gaslib_134.solve().regulators.loc["controlValve_br65", "flow"]
    assert capacity.value == pytest.approx(base, rel=1e-6)
    assert capacity.solves <= 20
    assert_the_limit(gaslib_134, capacity)
    assert not math.isnan(capacity.value)
