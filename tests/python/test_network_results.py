"""Network results an engineer can read: the nodes below their pmin apart
from those above their pmax, the worst named, in the summary and on the
command line; each pipe's Darcy friction factor, against the textbook form
of its regime and against the single line; tables that threads may look
at together."""

import math
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

pytest.importorskip("pandas")

from ductrix import Network, Pipeline  # noqa: E402
from ductrix.cli import main  # noqa: E402

# --- bounds in the summary ------------------------------------------------------

# A supply and eight offtakes on pipes of their own, the offtake Ln taking n
# times the first's: the higher n, the lower its pressure (L8 the lowest).
LEAVES = ["L%d" % i for i in range(1, 9)]


def star(pmin=None, pmax=None):
    bounds = {}
    for column, values in (("pmin", pmin or {}), ("pmax", pmax or {})):
        for name, value in values.items():
            bounds.setdefault(name, {})[column] = value
    nodes = [dict({"name": "S", "pressure": 7000.0}, **bounds.get("S", {}))]
    nodes += [dict({"name": name, "demand": 20000.0 * (i + 1)}, **bounds.get(name, {}))
              for i, name in enumerate(LEAVES)]
    pipes = [{"name": "P" + name, "from": "S", "to": name, "leng": 20.0, "diam": 300.0} for name in LEAVES]
    return Network(nodes=nodes, pipes=pipes)


def bound_lines(summary):
    return [line for line in summary.splitlines()
            if " below pmin: " in line or " above pmax: " in line or line == "no pressure bound violated"]


def named(result, name, side, bound):
    row = result.nodes.loc[name]
    return "%s %.2f kPag (%.2f kPa %s %.6g)" % (name, row["pressure"], abs(row["violation"]), side, row[bound])


ALL_LOW = dict((name, 7000.0) for name in LEAVES)

# (pmin, pmax, the lines expected: (count, side, the nodes named in order, how many more))
BOUND_CASES = [
    pytest.param({}, {}, [], id="within every bound"),
    pytest.param({"L3": 6900.0}, {}, [(1, "below", ["L3"], 0)], id="one below"),
    pytest.param({}, {"S": 6900.0}, [(1, "above", ["S"], 0)], id="one above"),
    # Every offtake below: the worst (the lowest, L8) first, the five worst
    # named and the rest counted.
    pytest.param(ALL_LOW, {}, [(8, "below", ["L8", "L7", "L6", "L5", "L4"], 3)], id="eight below"),
    # Both sides, below first; each worst first, whatever the node order.
    pytest.param(dict((name, 6500.0) for name in LEAVES[3:]), {"L2": 6900.0, "L1": 6900.0, "S": 6900.0},
                 [(4, "below", ["L8", "L7", "L6", "L5"], 0), (3, "above", ["S", "L1", "L2"], 0)],
                 id="both sides"),
]


@pytest.mark.parametrize("pmin, pmax, expected", BOUND_CASES)
def test_the_summary_names_the_nodes_below_pmin_apart_from_those_above_pmax(pmin, pmax, expected):
    result = star(pmin, pmax).solve()
    lines = bound_lines(result.summary())
    if not expected:
        assert lines == ["no pressure bound violated"]
        return
    wanted = []
    for count, side, names, more in expected:
        bound = "pmin" if side == "below" else "pmax"
        text = "%d node%s %s %s: " % (count, "" if count == 1 else "s", side, bound)
        text += ", ".join([named(result, name, side, bound) for name in names] + ["and %d more" % more] * (more > 0))
        wanted.append(text)
    assert lines == wanted


def test_the_command_line_prints_the_bounds_a_line_a_side(tmp_path, capsys):
    folder = tmp_path / "star"
    folder.mkdir()
    (folder / "nodes.csv").write_text("name,pressure,demand,pmin,pmax\nS,7000,,,6900\nA,,100000,6950,\n")
    (folder / "pipes.csv").write_text("name,from,to,leng,diam\nP,S,A,50,500\n")
    assert main(["network", str(folder)]) in (0, None)
    out = capsys.readouterr().out
    result = Network.read(str(folder)).solve()
    assert bound_lines(out) == ["1 node below pmin: " + named(result, "A", "below", "pmin"),
                                "1 node above pmax: " + named(result, "S", "above", "pmax")]
    assert "no pressure bound violated" not in out


# --- each pipe's friction factor ------------------------------------------------

def smooth_pipe_root(reynolds):
    """F of the AGA smooth-pipe law F = 4 log10(Re / (1.413 F)), by bisection."""
    low, high = 1e-3, 1e3
    for _ in range(200):
        mid = (low + high) / 2
        if mid - 4 * math.log10(reynolds / (1.413 * mid)) < 0:
            low = mid
        else:
            high = mid
    return low


def colebrook_darcy(reynolds, relative):
    """Darcy f of 1/sqrt(f) = -2 log10(k/(3.7 D) + 2.51 / (Re sqrt(f))), iterated."""
    x = 8.0
    for _ in range(200):
        x = -2 * math.log10(relative / 3.7 + 2.51 * x / reynolds)
    return 1 / (x * x)


def one_pipe(friction="aga", demand=None, pd=None, leng=50.0, diam=500.0, rough=20.0, dragf=0.96):
    """S at 7000 kPag to D, which takes ``demand`` or is held at ``pd``."""
    d = {"name": "D", "pressure": pd} if pd is not None else {"name": "D", "demand": demand}
    pipe = {"name": "P", "from": "S", "to": "D", "leng": leng, "diam": diam, "rough": rough, "dragf": dragf}
    return Network(nodes=[{"name": "S", "pressure": 7000.0}, d], pipes=[pipe], friction=friction)


# (friction law, the pipe, its regime, the textbook Darcy f of (Re, D mm, k um, dragf))
REGIME_CASES = [
    pytest.param("aga", dict(demand=1e-4), "laminar", lambda re, d, k, dragf: 64 / re, id="laminar"),
    pytest.param("aga", dict(demand=20000.0), "partially turbulent",
                 lambda re, d, k, dragf: 4 / (dragf * smooth_pipe_root(re)) ** 2, id="aga smooth pipe"),
    pytest.param("aga", dict(demand=400000.0), "fully turbulent",
                 lambda re, d, k, dragf: 1 / (2 * math.log10(3.7 * d * 1e3 / k)) ** 2, id="aga rough pipe"),
    pytest.param("colebrook", dict(demand=400000.0), "turbulent",
                 lambda re, d, k, dragf: colebrook_darcy(re, k * 1e-3 / d), id="colebrook"),
    pytest.param("colebrook", dict(demand=2000.0, rough=0.0), "turbulent",
                 lambda re, d, k, dragf: colebrook_darcy(re, 0.0), id="colebrook smooth wall"),
]


@pytest.mark.parametrize("friction, pipe, regime, darcy", REGIME_CASES)
def test_each_pipe_has_the_darcy_friction_factor_of_its_regime(friction, pipe, regime, darcy):
    pipe = dict(dict(leng=50.0, diam=500.0, rough=20.0, dragf=0.96), **pipe)
    result = one_pipe(friction, **pipe).solve()
    row = result.pipes.loc["P"]
    assert row["regime"] == regime
    # The AGA laws write 4 log10 x with a ten-digit coefficient (4 / ln 10 to
    # 2e-10): their f is the textbook one to 1e-9.
    assert row["friction"] == pytest.approx(darcy(row["reynolds"], pipe["diam"], pipe["rough"], pipe["dragf"]),
                                            rel=1e-9 if friction == "aga" else 1e-12)
    # The last column of the table, and in what the result writes.
    assert list(result.pipes.columns)[-1] == "friction"
    assert result.to_dict()["pipes"][0]["friction"] == row["friction"]


@pytest.mark.parametrize("pd, regime", [(5000.0, "fully turbulent"), (6999.0, "partially turbulent")])
def test_the_friction_factor_is_four_over_the_square_of_the_single_lines_transmission_factor(pd, regime):
    # Between the same ends a pipe's driving flow P is the same whatever its
    # friction law, and its flow is F P: the single line's flows by AGA and
    # by Colebrook-White give the ratio of their F, and with Colebrook-White's
    # f, the AGA law's f = 4 / F^2.
    geometry = dict(leng=50.0, diam=500.0, rough=20.0, dragf=0.96)
    aga, colebrook = (one_pipe(law, pd=pd, **geometry).solve().pipes.loc["P"] for law in ("aga", "colebrook"))
    assert aga["regime"] == regime
    line = dict(pu=7000.0, pd=pd, **geometry)
    q_aga, q_colebrook = (Pipeline(friction=law, **line).solve_flow() for law in ("aga", "colebrook"))
    assert aga["flow"] == pytest.approx(q_aga, rel=1e-9) and colebrook["flow"] == pytest.approx(q_colebrook,
                                                                                              rel=1e-9)
    f_colebrook = colebrook_darcy(colebrook["reynolds"], geometry["rough"] * 1e-3 / geometry["diam"])
    assert colebrook["friction"] == pytest.approx(f_colebrook, rel=1e-10)
    assert aga["friction"] == pytest.approx(f_colebrook * (q_colebrook / q_aga) ** 2, rel=1e-8)


# --- tables made at the first look ----------------------------------------------

def test_threads_looking_at_one_result_at_once_each_see_every_table():
    import threading
    for _ in range(20):
        result = star().solve()
        start = threading.Barrier(6)
        seen, failures = [], []

        def look(table):
            start.wait()
            try:
                seen.append(len(getattr(result, table)))
            except Exception as error:  # noqa: BLE001 - any failure is the finding
                failures.append(repr(error))

        threads = [threading.Thread(target=look, args=(table,))
                   for table in ("nodes", "pipes", "nodes", "compressors", "pipes", "nodes")]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert failures == [] and sorted(seen) == [0, 8, 8, 9, 9, 9]
    # A name that is no table is still no attribute.
    with pytest.raises(AttributeError, match="no attribute 'nodez'"):
        result.nodez
