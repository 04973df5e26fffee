"""Faults of the network tables found by a hostile first use, each as the
cases that showed it: node columns given to ``with_nodes`` by name, their
shapes, the one reading of a name, and table files that are links leading
nowhere."""

import math
import os
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

pandas = pytest.importorskip("pandas")
import numpy as np  # noqa: E402

from ductrix import Network, NetworkError, Status  # noqa: E402
from ductrix.cli import main  # noqa: E402

# S feeds north and south, each at the end of its own pipe: a demand given
# to the wrong one of them moves both pressures.
NODES = [{"name": "S", "pressure": 7000.0}, {"name": "north", "demand": 1e5},
         {"name": "south", "demand": 5e4}]
PIPES = [{"name": "a", "from": "S", "to": "north", "leng": 50.0, "diam": 500.0},
         {"name": "b", "from": "S", "to": "south", "leng": 50.0, "diam": 500.0}]
NAMES = ["S", "north", "south"]


@pytest.fixture(scope="module")
def network():
    return Network(nodes=NODES, pipes=PIPES)


# --- with_nodes by node name --------------------------------------------------

@pytest.mark.parametrize("demand", [
    pandas.Series({"south": 2e4, "north": 8e4, "S": 0.0}),       # the case: read by position, swapped
    pandas.Series({"south": 2e4, "north": 8e4}),                  # S left out: no demand
    {"south": 2e4, "north": 8e4},
    {" north ": "8e4", "south": 2e4, "S": None},                  # keys and cells read as a table's are
    pandas.Series([8e4, 2e4], index=pandas.Index(["north", "south"], name="name")),
    pandas.Series([0.0, 8e4, 2e4]),                               # 0..n-1 in order: by position
    pandas.Series([0.0, 8e4, 2e4], index=[0, 1, 2]),
    [0.0, 8e4, 2e4],
])
def test_with_nodes_takes_a_column_by_node_name_or_in_node_order(network, demand):
    expected = Network(nodes=[NODES[0], dict(NODES[1], demand=8e4), dict(NODES[2], demand=2e4)],
                       pipes=PIPES).solve()
    changed = network.with_nodes(demand=demand)
    assert changed.tables["nodes"]["demand"].tolist() == [0.0, 8e4, 2e4]
    result = changed.solve()
    assert result.nodes["pressure"].tolist() == expected.nodes["pressure"].tolist()
    assert result.nodes["pressure"]["north"] < result.nodes["pressure"]["south"]


def test_with_nodes_by_name_leaves_a_node_it_does_not_name_without_a_value(network):
    bounded = network.with_nodes(pmin={"north": 6000.0}, pmax=pandas.Series({"south": 6500.0}))
    nodes = bounded.tables["nodes"]
    assert np.isnan(nodes["pmin"][[0, 2]]).all() and nodes["pmin"][1] == 6000.0
    assert np.isnan(nodes["pmax"][[0, 1]]).all() and nodes["pmax"][2] == 6500.0
    # A fixed pressure moved by name: the other nodes are not fixed.
    lower = network.with_nodes(pressure={"S": 6500.0})
    assert lower.tables["nodes"]["pressure"][0] == 6500.0 and np.isnan(lower.tables["nodes"]["pressure"][1:]).all()
    assert lower.solve().nodes["pressure"]["S"] == 6500.0


def test_with_nodes_reads_labels_as_the_tables_read_names():
    # Nodes named by integers: a Series indexed 3, 1, 2 is by name, not by
    # position, and 2.0 (pandas' float of an integer) names node 2.
    network = Network(nodes=[{"name": 3, "pressure": 7000.0}, {"name": 1, "demand": 1e5},
                             {"name": 2, "demand": 5e4}],
                      pipes=[{"name": "a", "from": 3, "to": 1, "leng": 50.0, "diam": 500.0},
                             {"name": "b", "from": 3, "to": 2, "leng": 50.0, "diam": 500.0}])
    demand = pandas.Series([8e4, 2e4], index=[1, 2])
    assert network.with_nodes(demand=demand).tables["nodes"]["demand"].tolist() == [0.0, 8e4, 2e4]
    assert network.with_nodes(demand={1.0: 8e4, "2": 2e4}).tables["nodes"]["demand"].tolist() == [0.0, 8e4, 2e4]


@pytest.mark.parametrize("demand, message", [
    # an index neither of node names nor 0..n-1 in order: the Series is named with its index
    (pandas.Series([0.0, 8e4, 2e4], index=[2, 0, 1]),
     "nodes: demand is a Series whose index is neither node names nor 0..2 in order ([2, 0, 1]): "
     "node '2' is not in nodes"),
    (pandas.Series([8e4, 2e4], index=["nort", "south"]),
     "nodes: demand is a Series whose index is neither node names nor 0..2 in order (['nort', 'south']): "
     "node 'nort' is not in nodes (did you mean 'north'?)"),
    (pandas.Series([8e4, 2e4], index=[True, "south"]),
     "index is neither node names nor 0..2 in order ([True, 'south']): a node's name must be text, not True"),
    (pandas.Series(range(8), index=["n%d" % i for i in range(8)]),
     "(['n0', 'n1', 'n2', 'n3', 'n4', ...]): node 'n0' is not in nodes"),
    (pandas.Series([1.0, 2.0, 3.0], index=pandas.MultiIndex.from_tuples([("S", 1), ("north", 2), ("south", 3)])),
     "nodes: demand is a Series with an index of 2 levels: index it by node name"),
    (pandas.Series([8e4, 2e4], index=["north", " north"]), "nodes: demand is a Series that names node north twice"),
    ({"north": 8e4, "sooth": 2e4}, "nodes: demand is a dict of node name to value, and node 'sooth' is not in "
                                   "nodes (did you mean 'south'?)"),
    ({}, "nodes: demand is an empty dict: it names no node"),
    (pandas.Series([], dtype=float), "nodes: demand has 0 values for 3 nodes"),
    ({"north": "lots"}, "node north: demand must be a number, not 'lots'"),
])
def test_with_nodes_refuses_a_column_it_cannot_place(network, demand, message):
    with pytest.raises(NetworkError) as error:
        network.with_nodes(demand=demand)
    assert message in str(error.value)
    assert error.value.status == Status.BAD_INPUT


def test_a_series_whose_positions_are_also_names_in_another_order_is_refused():
    # Nodes named "1", "0", "2": an index 0, 1, 2 reads both ways, and the two
    # readings differ.
    network = Network(nodes=[{"name": "1", "pressure": 7000.0}, {"name": "0", "demand": 1e5},
                             {"name": "2", "demand": 5e4}],
                      pipes=[{"name": "a", "from": "1", "to": "0", "leng": 50.0, "diam": 500.0},
                             {"name": "b", "from": "1", "to": "2", "leng": 50.0, "diam": 500.0}])
    with pytest.raises(NetworkError, match="indexed 0..2, which are both the nodes' positions and, in another "
                                           "order, their names"):
        network.with_nodes(demand=pandas.Series([0.0, 8e4, 2e4]))
    by_text = pandas.Series([0.0, 8e4, 2e4], index=["1", "0", "2"])
    assert network.with_nodes(demand=by_text).tables["nodes"]["demand"].tolist() == [0.0, 8e4, 2e4]


# --- with_nodes: the shape of a column --------------------------------------------

@pytest.mark.parametrize("demand, message", [
    (np.zeros((3, 1)), "nodes: demand must be one value a node, an array of shape (3,), not one of shape (3, 1)"),
    (np.zeros((1, 3)), "an array of shape (3,), not one of shape (1, 3)"),
    ([[0.0], [8e4], [2e4]], "an array of shape (3,), not one of shape (3, 1)"),
    (np.array(5.0), "an array of shape (3,), not one of shape ()"),
    (5.0, "nodes: demand must be one value a node, not float"),
    (pandas.DataFrame({"demand": [0.0, 8e4, 2e4]}),
     "nodes: demand must be one value a node, not a DataFrame of shape (3, 1) (give one of its columns)"),
    (np.zeros(2), "nodes: demand has 2 values for 3 nodes"),
])
def test_with_nodes_says_the_shape_of_a_column_that_is_not_one_value_a_node(network, demand, message):
    with pytest.raises(NetworkError) as error:
        network.with_nodes(demand=demand)
    assert message in str(error.value)
    assert "3 values for 3 nodes" not in str(error.value)


# --- one reading of a name --------------------------------------------------------

@pytest.mark.parametrize("name, end", [
    (1, 1.0), (1.0, 1), (1.0, 1.0), (1, "1"), ("1", 1.0), (np.int64(1), np.float64(1.0)), (" 1 ", 1.0),
])
def test_a_name_and_a_from_or_to_cell_read_alike(name, end):
    network = Network(nodes=[{"name": name, "pressure": 7000.0}, {"name": 2.0, "demand": 1e5}],
                      pipes=[{"name": 5.0, "from": end, "to": 2, "leng": 50.0, "diam": 500.0}])
    result = network.solve()
    assert list(result.nodes.index) == ["1", "2"] and list(result.pipes.index) == ["5"]
    assert (result.pipes["from"]["5"], result.pipes["to"]["5"]) == ("1", "2")
    assert result.pipes["flow"]["5"] == pytest.approx(1e5)


def test_a_from_column_made_float_by_a_missing_cell_names_the_nodes():
    # pandas makes a column of integers float where a cell is missing; the
    # missing cell is the refusal, not the names of the others.
    nodes = pandas.DataFrame({"name": [1, 2, 3], "pressure": [7000.0, math.nan, math.nan],
                              "demand": [0.0, 1e5, 5e4]})
    pipes = pandas.DataFrame({"name": ["a", "b"], "from": [1, 1], "to": [2, 3], "leng": [50.0, 50.0],
                              "diam": [500.0, 500.0]})
    pipes["from"] = pipes["from"].astype(float)
    assert Network(nodes=nodes, pipes=pipes).solve().pipes["from"].tolist() == ["1", "1"]
    pipes.loc[1, "from"] = math.nan
    with pytest.raises(NetworkError, match="pipe b: from is missing"):
        Network(nodes=nodes, pipes=pipes)


@pytest.mark.parametrize("nodes, pipe, message, element", [
    ([1.5, 2], {"from": 1.5, "to": 2}, "nodes row 1: the name must be text, not 1.5", None),
    ([True, 2], {"from": 1, "to": 2}, "nodes row 1: the name must be text, not True", None),
    ([1, 2], {"from": 1.5, "to": 2}, "pipe p: from must be text, not 1.5", "p"),
    ([1, 2], {"from": 1, "to": True}, "pipe p: to must be text, not True", "p"),
    ([1, 2], {"from": 1, "to": [2]}, "pipe p: to must be text, not [2]", "p"),
])
def test_a_cell_that_is_not_a_name_is_refused_alike_in_every_column(nodes, pipe, message, element):
    with pytest.raises(NetworkError) as error:
        Network(nodes=[{"name": nodes[0], "pressure": 7000.0}, {"name": nodes[1], "demand": 1e5}],
                pipes=[dict(pipe, name="p", leng=50.0, diam=500.0)])
    assert message in str(error.value)
    assert error.value.element == element and error.value.status == Status.BAD_INPUT


# --- table files that are links leading nowhere --------------------------------------

@pytest.fixture
def folder(tmp_path):
    folder = tmp_path / "net"
    folder.mkdir()
    (folder / "nodes.csv").write_text("name,pressure,demand\nS,7000,\nA,,100000\nB,,50000\n")
    (folder / "pipes.csv").write_text("name,from,to,leng,diam\nSA,S,A,50,500\nSB,S,B,50,500\n")
    (folder / "closed.txt").write_text("name,from,to,open\nV,A,B,false\n")
    return folder


@pytest.mark.parametrize("table, target, message", [
    # the case: a valves table, its link broken, was left out and the network solved without it
    ("valves.csv", "{tmp}/gone/valves.csv",
     "{dir}/valves.csv is a link to {tmp}/gone/valves.csv, which does not exist: the table cannot be read"),
    ("valves.csv", "../moved.csv", "{dir}/valves.csv is a link to ../moved.csv, which does not exist"),
    ("valves.csv", "valves.csv", "{dir}/valves.csv is a link to valves.csv, which leads round a loop of links"),
    ("valves.csv", "../hop.csv",
     "{dir}/valves.csv is a link to ../hop.csv, a link too, to {tmp}/nowhere.csv, which does not exist"),
    ("nodes.csv", "../nodes-old.csv", "{dir}/nodes.csv is a link to ../nodes-old.csv, which does not exist"),
])
def test_a_table_file_that_is_a_link_leading_nowhere_is_refused_naming_it(capsys, tmp_path, folder, table,
                                                                           target, message):
    fill = dict(tmp=str(tmp_path), dir=str(folder))
    os.symlink(str(tmp_path / "nowhere.csv"), str(tmp_path / "hop.csv"))
    if table == "nodes.csv":
        os.remove(str(folder / table))
    os.symlink(target.format(**fill), str(folder / table))
    with pytest.raises(NetworkError) as error:
        Network.read(str(folder))
    assert message.format(**fill) in str(error.value)
    assert error.value.status == Status.BAD_INPUT
    assert main(["network", str(folder)]) == 1
    out, err = capsys.readouterr()
    assert out == "" and message.format(**fill) in err


def test_a_table_file_linked_to_a_table_is_read_through_the_link(folder):
    os.symlink("closed.txt", str(folder / "valves.csv"))
    result = Network.read(str(folder)).solve()
    assert result.valves["flow"]["V"] == 0.0
    assert result.nodes["pressure"]["A"] != result.nodes["pressure"]["B"]
