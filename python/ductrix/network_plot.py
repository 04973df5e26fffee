"""A solved network drawn at its coordinates.

Nodes sit at their ``x``, ``y`` and are coloured by pressure (a colour bar
in kPag); fixed-pressure nodes are squares, and a red ring marks a node outside its
pmin or pmax.  Pipes are coloured by the
magnitude of their flow (a second colour bar, in 1000 std m3/h), their width
grows with it, and an arrow at each pipe's middle points the way the gas
flows.  Compressors, regulators, valves and resistors are thin lines with a
marker at their middle (a closed valve in red).  Needs matplotlib.
"""

import math

from ductrix.plotting import matplotlib_classes, save_figure

# Nodes named on the drawing where there are at most this many.
MAX_LABELLED_NODES = 40
# Pipe widths in points: the thinnest (no flow) and the widest (the largest flow).
PIPE_WIDTH = (0.8, 6.0)

# Marker, colour and legend label of each device's table.
DEVICES = (
    ("compressors", ">", "tab:red", "compressor"),
    ("regulators", "D", "tab:purple", "regulator"),
    ("valves", "s", "tab:green", "valve"),
    ("resistors", "v", "tab:brown", "resistor"),
)


def check(network):
    """Refuse a network that cannot be drawn (a node without coordinates),
    before it is solved."""
    nodes = network.tables["nodes"]
    for name, x, y in zip(nodes["name"], nodes["x"], nodes["y"]):
        if not (math.isfinite(x) and math.isfinite(y)):
            raise ValueError("--plot: node %s has no coordinates (x, y) to be drawn at" % name)


def draw(result, output, title=None):
    """Draw ``result`` (a NetworkResult) into ``output`` (an Output of the
    command line: written under its temporary name, in its target's format)."""
    FigureCanvasAgg, Figure = matplotlib_classes()
    from matplotlib.collections import LineCollection
    import numpy as np

    network = result.network
    check(network)
    nodes = network.tables["nodes"]
    where = dict((name, (x, y)) for name, x, y in zip(nodes["name"], nodes["x"], nodes["y"]))

    figure = Figure(figsize=(10, 7.5))
    FigureCanvasAgg(figure)
    axes = figure.add_subplot(111)

    pipes = result.pipes
    if len(pipes):
        segments = np.array([[where[a], where[b]] for a, b in zip(pipes["from"], pipes["to"])])
        flow = pipes["flow"].to_numpy(dtype=float)
        size = np.abs(flow)
        largest = size.max() if size.max() > 0 else 1.0
        widths = PIPE_WIDTH[0] + (PIPE_WIDTH[1] - PIPE_WIDTH[0]) * size / largest
        lines = LineCollection(segments, linewidths=widths, cmap=_flow_colours(), zorder=1)
        lines.set_array(size / 1e3)
        lines.set_clim(0, largest / 1e3)
        axes.add_collection(lines)
        flow_bar = figure.colorbar(lines, ax=axes, orientation="horizontal", fraction=0.04, pad=0.02,
                                   aspect=40)
        flow_bar.set_label("pipe flow (1000 std m3/h)")
        _arrows(axes, segments, flow)

    for table, marker, colour, label in DEVICES:
        frame = getattr(result, table)
        if not len(frame):
            continue
        closed = np.zeros(len(frame), dtype=bool)
        if table == "valves":
            closed = ~np.asarray(network.tables["valves"]["open"], dtype=bool)
        for state, shown_colour, shown_label in ((False, colour, label), (True, "tab:red", "closed valve")):
            chosen = [i for i in range(len(frame)) if closed[i] == state]
            if not chosen:
                continue
            ends = [(where[frame["from"].iloc[i]], where[frame["to"].iloc[i]]) for i in chosen]
            axes.add_collection(LineCollection(ends, colors=shown_colour, linewidths=1.2,
                                               linestyles="--" if state else "-", zorder=2))
            middle = np.array([((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in ends])
            axes.scatter(middle[:, 0], middle[:, 1], marker=marker if not state else "x", s=60,
                         color=shown_colour, edgecolors="black" if not state else None,
                         linewidths=0.6 if not state else 2, zorder=4, label=shown_label)

    x = np.asarray(nodes["x"], dtype=float)
    y = np.asarray(nodes["y"], dtype=float)
    pressure = result.nodes["pressure"].to_numpy(dtype=float)
    fixed = np.isfinite(np.asarray(nodes["pressure"], dtype=float))
    low, high = float(pressure.min()), float(pressure.max())
    if low == high:
        low, high = low - 1.0, high + 1.0
    shown = None
    for mask, marker, size in ((~fixed, "o", 45), (fixed, "s", 110)):
        if mask.any():
            shown = axes.scatter(x[mask], y[mask], c=pressure[mask], cmap="viridis", vmin=low, vmax=high,
                                 marker=marker, s=size, edgecolors="black", linewidths=0.6, zorder=5)
    if fixed.any():   # the legend's entry, without a colour of its own
        axes.scatter([], [], marker="s", s=110, facecolors="white", edgecolors="black",
                     label="fixed pressure")
    outside = result.nodes["violation"].to_numpy(dtype=float) != 0
    if outside.any():
        axes.scatter(x[outside], y[outside], marker="o", s=150, facecolors="none", edgecolors="tab:red",
                     linewidths=1.6, zorder=6, label="outside pmin or pmax")
    pressure_bar = figure.colorbar(shown, ax=axes, fraction=0.04, pad=0.02, aspect=30)
    pressure_bar.set_label("node pressure (kPag)")
    if len(x) <= MAX_LABELLED_NODES:
        for name, px, py in zip(nodes["name"], x, y):
            axes.annotate(name, (px, py), textcoords="offset points", xytext=(4, 4), fontsize=7, zorder=6)

    lowest = result.nodes["pressure"].idxmin()
    axes.set_title("%s%d nodes, %d pipes; lowest pressure %.0f kPag at %s" % (
        title + ": " if title else "", len(x), len(pipes), result.nodes["pressure"].min(), lowest))
    handles, labels = axes.get_legend_handles_labels()
    if handles:
        axes.legend(handles, labels, loc="best", fontsize=8, markerscale=0.8)
    axes.set_aspect("equal", adjustable="datalim")
    axes.autoscale_view()
    axes.margins(0.05)
    axes.set_xticks([])
    axes.set_yticks([])
    save_figure(figure, output)


def _flow_colours():
    """Blues without their palest third, so that a still pipe stays visible."""
    import numpy as np
    from matplotlib import colormaps
    from matplotlib.colors import ListedColormap
    return ListedColormap(colormaps["Blues"](np.linspace(0.3, 1.0, 256)), name="flow")


def _arrows(axes, segments, flow):
    """An arrow at the middle of each pipe that carries gas, pointing the way
    it flows (all of one length on the page, shorter as pipes get many)."""
    import numpy as np
    start, end = segments[:, 0, :], segments[:, 1, :]
    direction = (end - start) * np.sign(flow)[:, None]
    length = np.hypot(direction[:, 0], direction[:, 1])
    moving = (flow != 0) & (length > 0)
    if not moving.any():
        return
    middle = (start + end)[moving] / 2
    unit = direction[moving] / length[moving][:, None]
    axes.quiver(middle[:, 0], middle[:, 1], unit[:, 0], unit[:, 1], angles="xy", pivot="mid",
                scale=45 * max(1.0, math.sqrt(len(flow) / 40.0)), width=0.0035, headwidth=4, headlength=4.5, headaxislength=4,
                color="black", zorder=3)
