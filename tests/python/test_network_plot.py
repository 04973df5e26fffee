"""The drawing of a solved network (``ductrix network ... --plot``), checked
through the figure's artists on the Agg canvas: the devices above the nodes
and the pipes, a legend entry for each kind, labels that never overlap, and a
scale bar only where the coordinates are in km."""

import itertools
import os

import pytest

pytest.importorskip("matplotlib")
pytest.importorskip("pandas")

from ductrix import Network  # noqa: E402
from ductrix import network_plot  # noqa: E402
from device_networks import every_device  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "network")
GASLIB_40 = os.path.join(HERE, "..", "..", "..", "shared", "networks", "gaslib", "GasLib-40")
DEVICE_LABELS = set(label for _, _, _, label in network_plot.DEVICES) | {"closed valve"}


def crowded():
    """Twelve offtakes within 20 m of their supply, 50 km from the town: their
    names cannot all fit."""
    nodes = [dict(name="supply", x=0.0, y=0.0, pressure=7000), dict(name="town", x=50.0, y=0.0, demand=1000)]
    pipes = [{"name": "main", "from": "supply", "to": "town", "leng": 50, "diam": 300}]
    for i in range(12):
        nodes.append(dict(name="offtake_%d" % i, x=0.004 * (i % 4), y=0.004 * (i // 4), demand=1000))
        pipes.append({"name": "p%d" % i, "from": "supply", "to": "offtake_%d" % i, "leng": 1, "diam": 200})
    return Network(nodes=nodes, pipes=pipes, temp=15)


def grid(side=10):
    """A side x side grid, 2 km DN500 pipes, fed at one corner; the far
    corner's nodes have a pmin the gas cannot hold."""
    name = lambda i, j: "g%d_%d" % (i, j)  # noqa: E731
    nodes, pipes = [], []
    for i, j in itertools.product(range(side), repeat=2):
        node = dict(name=name(i, j), x=2.0 * i, y=2.0 * j, demand=3000)
        if (i, j) == (0, 0):
            node = dict(name=name(i, j), x=0.0, y=0.0, pressure=7000)
        if i + j >= 2 * side - 4:
            node["pmin"] = 6990
        nodes.append(node)
        for di, dj in ((1, 0), (0, 1)):
            if i + di < side and j + dj < side:
                pipes.append({"name": "%s-%s" % (name(i, j), name(i + di, j + dj)), "from": name(i, j),
                              "to": name(i + di, j + dj), "leng": 2, "diam": 500})
    return Network(nodes=nodes, pipes=pipes, temp=15)


NETWORKS = {
    "every_device": lambda: every_device(),
    "example": lambda: Network.read(EXAMPLE, temp=15),
    "crowded": crowded,
}


def drawn(network):
    result = network.solve()
    picture = network_plot.figure(result, title="test")
    picture.canvas.draw()
    return result, picture


def labels(picture):
    return [text for text in picture.axes[0].texts if text.get_gid() == network_plot.LABEL_GID]


@pytest.mark.parametrize("case", sorted(NETWORKS))
def test_devices_above_nodes_and_pipes_and_labels_apart(case):
    result, picture = drawn(NETWORKS[case]())
    axes = picture.axes[0]
    devices = [c for c in axes.collections if c.get_label() in DEVICE_LABELS]
    others = [c for c in axes.collections if c.get_label() not in DEVICE_LABELS]
    kinds = [table for table, _, _, _ in network_plot.DEVICES if len(getattr(result, table))]
    assert len(devices) >= len(kinds)
    # Every device marker above every node, ring, pipe and device line.
    if devices:
        assert min(c.get_zorder() for c in devices) > max(c.get_zorder() for c in others)
    legend = [text.get_text() for text in axes.get_legend().get_texts()]
    for table, _, _, label in network_plot.DEVICES:
        present = len(getattr(result, table)) > 0
        if table == "valves":
            present = bool(result.network.tables["valves"]["open"].astype(bool).any()) if present else False
        assert (label in legend) == present, (label, legend)
    # No two labels' boxes overlap, on the canvas as saved.
    renderer = picture.canvas.get_renderer()
    boxes = [text.get_window_extent(renderer) for text in labels(picture)]
    assert boxes
    assert not [(a, b) for a, b in itertools.combinations(boxes, 2) if a.overlaps(b)]
    named = set(text.get_text() for text in labels(picture))
    violating = set(result.nodes.index[result.nodes["violation"] != 0])
    assert violating <= named
    if case == "crowded":
        assert len(named) < 14   # some names left out rather than overlapped
    if case == "every_device":
        assert {"booster", "gate", "open_valve", "shut_valve", "meter", "Z"} <= named
        assert "closed valve" in legend


def test_every_device_kind_in_the_legend():
    _, picture = drawn(every_device())
    legend = [text.get_text() for text in picture.axes[0].get_legend().get_texts()]
    assert DEVICE_LABELS <= set(legend)
    markers = dict((c.get_label(), c.get_paths()[0].vertices.tobytes())
                   for c in picture.axes[0].collections if c.get_label() in DEVICE_LABELS)
    assert len(set(markers.values())) == len(DEVICE_LABELS)   # a marker of each kind's own


def scale_bar(picture):
    bars = [artist for artist in picture.axes[0].artists if artist.get_gid() == network_plot.SCALE_BAR_GID]
    assert len(bars) <= 1
    return bars[0].txt_label.get_text() if bars else None


@pytest.mark.parametrize("network, text", [
    (lambda: every_device(), "10 km"),          # lengths match the coordinates read as km
    (lambda: Network.read(EXAMPLE, temp=15), "20 km"),
    (lambda: every_device(scale=1000.0), None),  # the same coordinates in metres: unknown unit
    (grid, "2 km"),
])
def test_a_scale_bar_only_where_coordinates_are_km(network, text):
    assert scale_bar(drawn(network())[1]) == text


@pytest.mark.skipif(not os.path.isdir(GASLIB_40), reason="needs the shared GasLib files")
def test_gaslib_coordinates_get_no_scale_bar():
    net = Network.read_gaslib(os.path.join(GASLIB_40, "GasLib-40.net"),
                              os.path.join(GASLIB_40, "GasLib-40.scn"))
    assert scale_bar(drawn(net)[1]) is None


@pytest.mark.parametrize("span, length", [(62, 10), (100, 20), (5, 1), (0.3, 0.05), (18, 2)])
def test_scale_length_is_round(span, length):
    assert network_plot.scale_length(span) == pytest.approx(length)


def test_a_large_network_labels_only_its_violating_nodes():
    result, picture = drawn(grid())
    violating = set(result.nodes.index[result.nodes["violation"] != 0])
    assert 0 < len(violating) < 100
    assert set(text.get_text() for text in labels(picture)) == violating
