"""A solved network drawn at its coordinates.

Nodes sit at their ``x``, ``y`` and are coloured by pressure (a colour bar
in kPag); fixed-pressure nodes are squares, and a red ring marks a node outside its
pmin or pmax.  Pipes are coloured by the
magnitude of their flow (a second colour bar, in 1000 std m3/h), their width
grows with it, and an arrow at each pipe's middle points the way the gas
flows.  Compressors, regulators, valves and resistors are thin lines with a
marker of their kind at their middle (a closed valve a red cross), drawn
above the pipes and the nodes and named in the legend.

Labels: on a network of at most ``MAX_LABELLED_NODES`` nodes every node and
every device is named; on a larger one only the nodes outside their pmin or
pmax and the devices.  A label is tried at each corner of its point in turn
and left out where all of them would overlap a label already drawn (the
violating nodes are placed first, then the devices, then the other nodes).

Scale bar: the tables give ``x`` and ``y`` without a unit, so the drawing
reads them as km only where the pipes say so: where the median of each
pipe's length (km) over the straight distance between its ends lies within
``KM_RATIO``.  Coordinates in another unit (metres, or GasLib's own plane,
which is neither) are off by a large factor and get no scale bar.
Needs matplotlib.
"""

import math

from ductrix.plotting import matplotlib_classes, save_figure

# Nodes named on the drawing where there are at most this many; beyond, only
# the violating nodes and the devices.
MAX_LABELLED_NODES = 40
# Pipe widths in points: the thinnest (no flow) and the widest (the largest flow).
PIPE_WIDTH = (0.8, 6.0)
# Coordinates are taken as km where the median pipe length over its straight
# distance lies within these (a drawn route is longer than its chord, a
# sketch's chord somewhat longer than the route).
KM_RATIO = (0.5, 2.0)
# Drawing order: pipes, their arrows, device lines, nodes, violation rings,
# device markers, labels.
Z_PIPES, Z_ARROWS, Z_DEVICE_LINES, Z_NODES, Z_RINGS, Z_DEVICES, Z_LABELS = 1, 2, 3, 4, 5, 6, 7
# A label's offset from its point, in points, tried in this order.
LABEL_OFFSETS = ((4, 4, "left", "bottom"), (4, -4, "left", "top"), (-4, 4, "right", "bottom"),
                 (-4, -4, "right", "top"), (7, 0, "left", "center"), (-7, 0, "right", "center"))
LABEL_GID = "label"
SCALE_BAR_GID = "scale bar"

# Marker, colour and legend label of each device's table.
DEVICES = (
    ("compressors", ">", "tab:red", "compressor"),
    ("regulators", "D", "tab:purple", "regulator"),
    ("valves", "h", "tab:green", "valve"),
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
    save_figure(figure(result, title), output, laid_out=True)


def figure(result, title=None):
    """The drawing of ``result`` (a NetworkResult) as a matplotlib Figure on an
    Agg canvas, laid out, its labels placed."""
    FigureCanvasAgg, Figure = matplotlib_classes()
    from matplotlib.collections import LineCollection
    import numpy as np

    network = result.network
    check(network)
    nodes = network.tables["nodes"]
    where = dict((name, (x, y)) for name, x, y in zip(nodes["name"], nodes["x"], nodes["y"]))

    drawing = Figure(figsize=(10, 7.5))
    FigureCanvasAgg(drawing)
    axes = drawing.add_subplot(111)

    pipes = result.pipes
    segments = np.zeros((0, 2, 2))
    if len(pipes):
        segments = np.array([[where[a], where[b]] for a, b in zip(pipes["from"], pipes["to"])], dtype=float)
        flow = pipes["flow"].to_numpy(dtype=float)
        size = np.abs(flow)
        largest = size.max() if size.max() > 0 else 1.0
        widths = PIPE_WIDTH[0] + (PIPE_WIDTH[1] - PIPE_WIDTH[0]) * size / largest
        lines = LineCollection(segments, linewidths=widths, cmap=_flow_colours(), zorder=Z_PIPES)
        lines.set_array(size / 1e3)
        lines.set_clim(0, largest / 1e3)
        axes.add_collection(lines)
        flow_bar = drawing.colorbar(lines, ax=axes, orientation="horizontal", fraction=0.04, pad=0.02,
                                    aspect=40)
        flow_bar.set_label("pipe flow (1000 std m3/h)")
        _arrows(axes, segments, flow)

    # Each device's name and the middle of its line, for the labels.
    device_points = []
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
                                               linestyles="--" if state else "-", zorder=Z_DEVICE_LINES))
            middle = np.array([((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in ends])
            axes.scatter(middle[:, 0], middle[:, 1], marker=marker if not state else "x", s=70,
                         color=shown_colour, edgecolors="black" if not state else None,
                         linewidths=0.6 if not state else 2, zorder=Z_DEVICES, label=shown_label)
            device_points.extend((frame.index[i], point[0], point[1]) for i, point in zip(chosen, middle))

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
                                 marker=marker, s=size, edgecolors="black", linewidths=0.6, zorder=Z_NODES)
    if fixed.any():   # the legend's entry, without a colour of its own
        axes.scatter([], [], marker="s", s=110, facecolors="white", edgecolors="black",
                     label="fixed pressure")
    outside = result.nodes["violation"].to_numpy(dtype=float) != 0
    if outside.any():
        axes.scatter(x[outside], y[outside], marker="o", s=150, facecolors="none", edgecolors="tab:red",
                     linewidths=1.6, zorder=Z_RINGS, label="outside pmin or pmax")
    pressure_bar = drawing.colorbar(shown, ax=axes, fraction=0.04, pad=0.02, aspect=30)
    pressure_bar.set_label("node pressure (kPag)")

    lowest = result.nodes["pressure"].idxmin()
    axes.set_title("%s%d nodes, %d pipes; lowest pressure %.0f kPag at %s" % (
        title + ": " if title else "", len(x), len(pipes), result.nodes["pressure"].min(), lowest))
    handles, labels = axes.get_legend_handles_labels()
    if handles:
        axes.legend(handles, labels, loc="best", fontsize=8, markerscale=0.8).set_zorder(Z_LABELS + 1)
    axes.set_aspect("equal", adjustable="datalim")
    axes.autoscale_view()
    axes.margins(0.05)
    axes.set_xticks([])
    axes.set_yticks([])
    if coordinates_in_km(segments, np.asarray(network.tables["pipes"]["leng"], dtype=float)):
        _scale_bar(axes, x, y)

    # The layout and the limits settle before the labels are measured: the
    # labels stay out of the layout, so that it does not move them again.
    drawing.tight_layout()
    drawing.canvas.draw()
    names = [str(name) for name in nodes["name"]]
    # Each label as (name, x, y, size of the marker at its point), the most wanted first.
    sizes = np.where(fixed, 110, 45)
    labelled = [(names[i], x[i], y[i], sizes[i]) for i in np.flatnonzero(outside)] + \
        [(str(name), px, py, 70) for name, px, py in device_points]
    if len(x) <= MAX_LABELLED_NODES:
        labelled += [(names[i], x[i], y[i], sizes[i]) for i in np.flatnonzero(~outside)]
    markers = [(px, py, size) for px, py, size in zip(x, y, sizes)] + \
        [(px, py, 70) for _, px, py in device_points]
    _labels(axes, labelled, markers)
    return drawing


def coordinates_in_km(segments, lengths):
    """Whether the nodes' coordinates read as km: the median of each pipe's
    length (km) over the straight distance between its ends lies within
    KM_RATIO (pipes whose ends coincide are left out)."""
    import numpy as np
    segments = np.asarray(segments, dtype=float).reshape(-1, 2, 2)
    lengths = np.asarray(lengths, dtype=float)
    chord = np.hypot(*(segments[:, 1, :] - segments[:, 0, :]).T) if len(segments) else np.zeros(0)
    measured = (chord > 0) & np.isfinite(lengths) & (lengths > 0)
    if not measured.any():
        return False
    ratio = float(np.median(lengths[measured] / chord[measured]))
    return KM_RATIO[0] <= ratio <= KM_RATIO[1]


def scale_length(span):
    """A round length (1, 2 or 5 times a power of ten) near a fifth of
    ``span``, and not above it."""
    target = span / 5.0
    power = 10.0 ** math.floor(math.log10(target))
    return max(step * power for step in (1, 2, 5) if step * power <= target)


def _scale_bar(axes, x, y):
    from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar
    span = max(float(x.max() - x.min()), float(y.max() - y.min()))
    if not span > 0:
        return
    length = scale_length(span)
    bar = AnchoredSizeBar(axes.transData, length, "%g km" % length, "lower left", pad=0.6, sep=4,
                          frameon=False, size_vertical=0, fontproperties={"size": 8})
    bar.set_gid(SCALE_BAR_GID)
    bar.set_zorder(Z_LABELS)
    axes.add_artist(bar)


def _labels(axes, points, markers):
    """Name each of ``points`` ((name, x, y, marker size), the most wanted
    first) at the first of LABEL_OFFSETS where its box overlaps no label
    already drawn and no marker of ``markers`` ((x, y, size) in scatter's
    points squared) but its own; failing that, at the first where it overlaps
    no label; a name that fits nowhere is left out."""
    from matplotlib.transforms import Bbox
    renderer = axes.figure.canvas.get_renderer()
    pixels = axes.figure.dpi / 72.0

    def box(px, py, size):
        cx, cy = axes.transData.transform((px, py))
        half = math.sqrt(size) / 2 * pixels
        return Bbox.from_extents(cx - half, cy - half, cx + half, cy + half)

    marker_boxes = [box(*marker) for marker in markers]
    placed = []
    for name, px, py, size in points:
        own = box(px, py, size)
        others = [other for other in marker_boxes if not (other.bounds == own.bounds)]
        candidates = []
        for dx, dy, across, up in LABEL_OFFSETS:
            # Clear of the own marker's edge, whatever its size.
            push = max(0.0, math.sqrt(size) / 2 + 1 - 4)
            shift = (dx + math.copysign(push, dx) if dx else 0, dy + math.copysign(push, dy) if dy else 0)
            text = axes.annotate(name, (px, py), textcoords="offset points", xytext=shift, fontsize=7,
                                 ha=across, va=up, zorder=Z_LABELS, gid=LABEL_GID)
            text.set_in_layout(False)
            extent = text.get_window_extent(renderer)
            text.remove()
            if not any(extent.overlaps(other) for other in placed):
                candidates.append((any(extent.overlaps(other) for other in others), shift, across, up, extent))
        if not candidates:
            continue
        _, shift, across, up, extent = min(candidates, key=lambda candidate: candidate[0])
        text = axes.annotate(name, (px, py), textcoords="offset points", xytext=shift, fontsize=7,
                             ha=across, va=up, zorder=Z_LABELS, gid=LABEL_GID)
        text.set_in_layout(False)
        placed.append(extent)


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
                color="black", zorder=Z_ARROWS)
