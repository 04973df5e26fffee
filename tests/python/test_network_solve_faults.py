"""The network solver's answers against the balances and the single line's
law: pipes whose drop lies below the rounding of their end pressures, drag
factors near zero, and warm starts from an earlier answer."""

import os
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)
pytest.importorskip("pandas")
import numpy as np  # noqa: E402

from ductrix import Pipeline, SolveError  # noqa: E402
from ductrix.network import Network, NetworkError  # noqa: E402

from test_network_gaslib import SHARED  # noqa: E402

DEVICES = ("compressors", "regulators", "valves", "resistors")


def worst_imbalance(result):
    """The largest balance left at a node without a fixed pressure (flow out
    less flow in plus its demand and the fuel drawn there), as a share of
    the network's supply, from the result tables alone."""
    nodes = result.nodes
    left = nodes["demand"].astype(float).copy()
    tables = dict(pipes=result.pipes, **dict((name, getattr(result, name)) for name in DEVICES))
    for table in tables.values():
        for name, row in table.iterrows():
            left[row["from"]] += row["flow"]
            left[row["to"]] -= row["flow"]
    for name, row in result.compressors.iterrows():
        left[row["from"]] += row["fuel"]
    fixed = ~np.isnan(np.asarray(result.network.tables["nodes"]["pressure"], dtype=float))
    return float(np.abs(np.asarray(left)[~fixed]).max()) / result.totals["supply"]


def one_pipe(demand, friction="aga", **pipe):
    return Network(nodes=[{"name": "S", "pressure": 7000}, {"name": "A", "demand": demand}],
                   pipes=[dict({"name": "p", "from": "S", "to": "A"}, **pipe)], friction=friction)


# --- a drop below the rounding of the end pressures --------------------------

def station():
    """A supply line into a station: a header of short wide pipes round a
    loop, offtakes on it, and a still stub to a node without demand."""
    nodes = [{"name": "S", "pressure": 7000}, {"name": "H", "demand": 0}, {"name": "J", "demand": 120000},
             {"name": "K", "demand": 80000}, {"name": "L", "demand": 0}, {"name": "stub", "demand": 0}]
    pipes = [{"name": "line", "from": "S", "to": "H", "leng": 40, "diam": 600},
             {"name": "h1", "from": "H", "to": "J", "leng": 0.01, "diam": 1200},
             {"name": "h2", "from": "J", "to": "K", "leng": 0.015, "diam": 1200},
             {"name": "h3", "from": "K", "to": "L", "leng": 0.01, "diam": 1000},
             {"name": "h4", "from": "L", "to": "H", "leng": 0.02, "diam": 1200},
             {"name": "still", "from": "L", "to": "stub", "leng": 0.02, "diam": 1000}]
    return Network(nodes=nodes, pipes=pipes)


@pytest.mark.parametrize("network, demand", [
    # The issue's reproducer: 50 km of a 1 km wide pipe; its whole drop is
    # below one unit in the last place of 7000 kPag.
    (one_pipe(100000, leng=50, diam=1e6), 100000),
    # 10 m DN1000 at 100 std m3/h, with either friction law.
    (one_pipe(100, leng=0.01, diam=1000), 100),
    (one_pipe(100, friction="colebrook", leng=0.01, diam=1000), 100),
    (station(), 200000),
], ids=["wide", "short-aga", "short-colebrook", "station"])
def test_every_answer_meets_the_balances(network, demand):
    result = network.solve()
    assert result.totals["supply"] == pytest.approx(demand, rel=1e-9)
    assert result.totals["demand"] == pytest.approx(demand, rel=1e-12)
    assert worst_imbalance(result) <= 1e-9
    # A node fed through one such pipe sits at its feed's pressure (to its
    # rounding: the drop the flow needs is far below it).
    if len(result.nodes) == 2:
        assert abs(result.nodes["pressure"]["S"] - result.nodes["pressure"]["A"]) < 1e-6


def test_the_issues_folder_is_solved_with_its_supply(tmp_path, capsys):
    from ductrix.cli import main
    folder = tmp_path / "n1"
    folder.mkdir()
    (folder / "nodes.csv").write_text("name,pressure,demand\nS,7000,\nA,,100000\n")
    (folder / "pipes.csv").write_text("name,from,to,leng,diam\np,S,A,50,1000000\n")
    assert main(["network", str(folder)]) == 0
    out = capsys.readouterr().out
    assert "supply 100000 std m3/h, demand 100000 std m3/h" in out


@pytest.mark.skipif(not os.path.isdir(SHARED), reason="needs ../shared")
@pytest.mark.parametrize("which", [1, 2, 6])
def test_gaslib_11_with_a_diameter_typed_in_km_balances(tmp_path, which):
    # The `which`-th pipe of GasLib-11 given a diameter of 500 km: the pipe
    # joins its ends at one pressure and carries what the balances ask.
    folder = os.path.join(SHARED, "GasLib-11")
    text = open(os.path.join(folder, "GasLib-11.net")).read()
    parts = text.split('<diameter unit="mm"')
    text = '<diameter unit="mm"'.join(parts[:which]) + '<diameter unit="km"' + '<diameter unit="mm"'.join(
        parts[which:])
    (tmp_path / "g.net").write_text(text)
    result = Network.read_gaslib(str(tmp_path / "g.net"), os.path.join(folder, "GasLib-11.scn")).solve()
    assert result.totals["supply"] == pytest.approx(result.totals["demand"] + result.totals["fuel"], rel=1e-9)
    assert worst_imbalance(result) <= 1e-9


# --- drag factors near zero ----------------------------------------------------

@pytest.mark.parametrize("dragf", [1e-7, 1e-6, 1e-3])
def test_a_pipe_that_cannot_carry_the_demand_is_refused_on_both_faces(dragf):
    # 50 km DN500 at 100,000 std m3/h from 7000 kPag: with these drag factors
    # the single line finds the flow cannot reach the outlet, and so does
    # the network (it ran on the laminar law at Re 4.7 million below 1e-6).
    with pytest.raises(SolveError, match="cannot reach the outlet"):
        Pipeline(pu=7000, flow=100000, leng=50, diam=500, dragf=dragf).solve("pd")
    with pytest.raises(NetworkError, match="node A: cannot be supplied") as refused:
        one_pipe(100000, leng=50, diam=500, dragf=dragf).solve()
    assert refused.value.element == "A"


@pytest.mark.parametrize("dragf, pd", [(1e-3, 100), (1e-3, 6999), (0.05, 5000), (0.2, 4296.13), (0.97, 6999.99),
                                       (1e-6, 100), (1e-6, 6999)])
def test_a_pipe_between_two_pressures_carries_the_single_lines_flow(dragf, pd):
    network = Network(nodes=[{"name": "S", "pressure": 7000}, {"name": "B", "pressure": pd}],
                      pipes=[{"name": "p", "from": "S", "to": "B", "leng": 50, "diam": 500, "dragf": dragf}])
    pipe = network.solve().pipes.loc["p"]
    try:
        single = Pipeline(pu=7000, pd=pd, leng=50, diam=500, dragf=dragf).solve("flow")
    except SolveError as refused:
        # Below the turbulent law's range the single line has no flow; the
        # network's pipe carries a flow of at most that range's Reynolds number.
        assert "would be laminar" in str(refused)
        assert pipe["regime"] == "laminar" and 0 < pipe["reynolds"] <= 10 * (1 + 1e-12)
    else:
        assert pipe["flow"] == pytest.approx(single, rel=1e-9)
        assert pipe["regime"] == "partially turbulent"


# --- warm starts ---------------------------------------------------------------

def loop(tmp_path):
    """The loop of docs/howto/networks.md: a booster at its power limit, a
    regulator holding a town's gate, two offtakes below their pmin."""
    folder = tmp_path / "loop"
    folder.mkdir()
    (folder / "nodes.csv").write_text(
        "name,x,y,elevation,pressure,demand,pmin\nsupply,0,0,20,4500,,\nsuction,30,0,25,,,3000\n"
        "station,40,0,25,,,\nnorth,100,40,60,,250000,4000\nsouth,95,-35,40,,200000,4000\n"
        "town,150,0,110,,,4000\ngate,165,0,110,,100000,\n")
    (folder / "pipes.csv").write_text(
        "name,from,to,leng,diam\nfeed,supply,suction,30,600\nnorth_line,station,north,65,500\n"
        "south_line,station,south,55,500\ntie,north,south,65,400\nnorth_spur,north,town,60,400\n"
        "south_spur,south,town,65,400\n")
    (folder / "compressors.csv").write_text(
        "name,from,to,discharge,max_power,efficiency,fuel_rate\nbooster,suction,station,6500,8000,0.8,3.2\n")
    (folder / "regulators.csv").write_text("name,from,to,setpoint\ncitygate,town,gate,2500\n")
    return Network.read(str(folder))


def grid(n=12):
    """A meshed grid as bench/network_bench.py builds them (2 km DN500)."""
    names = ["n%d_%d" % (i, j) for i in range(n) for j in range(n)]
    nodes = [{"name": name, "demand": 3e6 / (n * n - 1)} for name in names]
    nodes[0] = {"name": names[0], "pressure": 7000}
    pipes = [{"name": "h%d_%d" % (i, j), "from": "n%d_%d" % (i, j), "to": "n%d_%d" % (i, j + 1), "leng": 2,
              "diam": 500, "rough": 15} for i in range(n) for j in range(n - 1)]
    pipes += [{"name": "v%d_%d" % (i, j), "from": "n%d_%d" % (i, j), "to": "n%d_%d" % (i + 1, j), "leng": 2,
               "diam": 500, "rough": 15} for i in range(n - 1) for j in range(n)]
    return Network(nodes=nodes, pipes=pipes, z_method="ideal", friction="colebrook", temp=20, eta=11, sg=0.6)


def gaslib_135():
    folder = os.path.join(SHARED, "GasLib-135")
    if not os.path.isdir(folder):
        pytest.skip("needs ../shared")
    return Network.read_gaslib(os.path.join(folder, "GasLib-135.net"), os.path.join(folder, "GasLib-135.scn"))


@pytest.mark.parametrize("make", [loop, lambda tmp_path: grid(), lambda tmp_path: gaslib_135(),
                                  lambda tmp_path: station()], ids=["loop", "grid", "GasLib-135", "station"])
def test_a_warm_start_takes_the_answers_device_states(make, tmp_path):
    network = make(tmp_path)
    cold = network.solve()
    # From its own answer: the answer, in at most one iteration (the loop
    # took 9 and GasLib-135 22 while its devices restarted at their controls).
    again = network.solve(warm=cold)
    assert again.iterations <= 1
    for table in ("compressors", "regulators"):
        assert list(getattr(again, table)["state"]) == list(getattr(cold, table)["state"])
    assert np.allclose(again.nodes["pressure"], cold.nodes["pressure"], rtol=0, atol=1e-6)
    # After a 1 % change of every demand: at most three, to the cold answer.
    demand = np.asarray(network.tables["nodes"]["demand"], dtype=float) * 1.01
    changed = network.with_nodes(demand=demand)
    warm, fresh = changed.solve(warm=cold), changed.solve()
    assert warm.iterations <= 3
    assert np.allclose(warm.nodes["pressure"], fresh.nodes["pressure"], rtol=0, atol=1e-4)
    assert list(warm.compressors["state"]) == list(fresh.compressors["state"])


def test_a_warm_state_that_does_not_fit_the_network_is_not_taken(tmp_path):
    # The booster's warm state is its power limit; in a copy without that
    # limit the solve starts it at its control and still finds the answer.
    network = loop(tmp_path)
    cold = network.solve()
    assert cold.compressors["state"]["booster"] == "max_power"
    import pandas
    tables = dict((name, pandas.DataFrame(network.tables[name]).dropna(axis=1, how="all"))
                  for name in ("nodes", "pipes", "compressors", "regulators"))
    tables["compressors"] = tables["compressors"].drop(columns="max_power")
    unlimited = Network(**tables)
    warm, fresh = unlimited.solve(warm=cold), unlimited.solve()
    assert warm.compressors["state"]["booster"] == fresh.compressors["state"]["booster"] == "control"
    assert np.allclose(warm.nodes["pressure"], fresh.nodes["pressure"], rtol=0, atol=1e-6)
