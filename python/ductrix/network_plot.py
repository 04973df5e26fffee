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
The rules the interactive page (network_html) shares with this drawing
live in network_drawing.  Needs matplotlib.
"""

import math

from ductrix.network_drawing import (  # noqa: F401  (DEVICES, KM_RATIO, PIPE_WIDTH and the checks: read here too)
    DEVICE_SIZE, DEVICES, FIXED_LABEL, FLOW_COLOURS, FLOW_COLOURS_FROM, FLOW_LABEL, KM_RATIO, NODE_MARKERS,
    PIPE_WIDTH, PRESSURE_COLOURS, PRESSURE_LABEL, RED, RING_LABEL, RING_SIZE, check, coordinates_in_km,
    device_groups, fixed_pressure, flow_scale, outside, pipe_segments, positions, pressure_range, scale_bar,
    scale_length, title_text)
from ductrix.plotting import matplotlib_classes, save_figure

# Nodes named on the drawing where there are at most this many; beyond, only
# the violating nodes and the devices.
MAX_LABELLED_NODES = 40
# Drawing order: pipes, their arrows, device lines, nodes, violation rings,
# device markers, labels.
Z_PIPES, Z_ARROWS, Z_DEVICE_LINES, Z_NODES, Z_RINGS, Z_DEVICES, Z_LABELS = 1, 2, 3, 4, 5, 6, 7
# A label's offset from its point, in points, tried in this order.
LABEL_OFFSETS = ((4, 4, "left", "bottom"), (4, -4, "left", "top"), (-4, 4, "right", "bottom"),
                 (-4, -4, "right", "top"), (7, 0, "left", "center"), (-7, 0, "right", "center"))
LABEL_GID = "label"
SCALE_BAR_GID = "scale bar"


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
    where, x, y = positions(network)

    drawing = Figure(figsize=(10, 7.5))
    FigureCanvasAgg(drawing)
    axes = drawing.add_subplot(111)

    pipes = result.pipes
    segments = pipe_segments(result, where)
    if len(pipes):
        flow = pipes["flow"].to_numpy(dtype=float)
        size, largest, widths = flow_scale(flow)
        lines = LineCollection(segments, linewidths=widths, cmap=_flow_colours(), zorder=Z_PIPES)
        lines.set_array(size / 1e3)
        lines.set_clim(0, largest / 1e3)
        axes.add_collection(lines)
        flow_bar = drawing.colorbar(lines, ax=axes, orientation="horizontal", fraction=0.04, pad=0.02,
                                    aspect=40)
        flow_bar.set_label(FLOW_LABEL)
        _arrows(axes, segments, flow)

    # Each device's name and the middle of its line, for the labels.
    device_points = []
    for table, closed, marker, colour, label, rows, ends, middle in device_groups(result, where):
        frame = getattr(result, table)
        axes.add_collection(LineCollection(ends, colors=colour, linewidths=1.2,
                                           linestyles="--" if closed else "-", zorder=Z_DEVICE_LINES))
        axes.scatter(middle[:, 0], middle[:, 1], marker=marker, s=DEVICE_SIZE,
                     color=colour, edgecolors="black" if not closed else None,
                     linewidths=0.6 if not closed else 2, zorder=Z_DEVICES, label=label)
        device_points.extend((frame.index[i], point[0], point[1]) for i, point in zip(rows, middle))

    pressure = result.nodes["pressure"].to_numpy(dtype=float)
    fixed = fixed_pressure(network)
    low, high = pressure_range(result)
    shown = None
    for is_fixed in (False, True):
        mask = fixed if is_fixed else ~fixed
        marker, size = NODE_MARKERS[is_fixed]
        if mask.any():
            shown = axes.scatter(x[mask], y[mask], c=pressure[mask], cmap=PRESSURE_COLOURS, vmin=low, vmax=high,
                                 marker=marker, s=size, edgecolors="black", linewidths=0.6, zorder=Z_NODES)
    if fixed.any():   # the legend's entry, without a colour of its own
        axes.scatter([], [], marker=NODE_MARKERS[True][0], s=NODE_MARKERS[True][1], facecolors="white",
                     edgecolors="black", label=FIXED_LABEL)
    ringed = outside(result)
    if ringed.any():
        axes.scatter(x[ringed], y[ringed], marker="o", s=RING_SIZE, facecolors="none", edgecolors=RED,
                     linewidths=1.6, zorder=Z_RINGS, label=RING_LABEL)
    pressure_bar = drawing.colorbar(shown, ax=axes, fraction=0.04, pad=0.02, aspect=30)
    pressure_bar.set_label(PRESSURE_LABEL)

    axes.set_title(title_text(result, title))
    handles, labels = axes.get_legend_handles_labels()
    if handles:
        axes.legend(handles, labels, loc="best", fontsize=8, markerscale=0.8).set_zorder(Z_LABELS + 1)
    axes.set_aspect("equal", adjustable="datalim")
    axes.autoscale_view()
    axes.margins(0.05)
    axes.set_xticks([])
    axes.set_yticks([])
    bar = scale_bar(result, segments, x, y)
    if bar is not None:
        _scale_bar(axes, bar)

    # The layout and the limits settle before the labels are measured: the
    # labels stay out of the layout, so that it does not move them again.
    drawing.tight_layout()
    drawing.canvas.draw()
    names = [str(name) for name in network.tables["nodes"]["name"]]
    # Each label as (name, x, y, size of the marker at its point), the most wanted first.
    sizes = np.where(fixed, NODE_MARKERS[True][1], NODE_MARKERS[False][1])
    labelled = [(names[i], x[i], y[i], sizes[i]) for i in np.flatnonzero(ringed)] + \
        [(str(name), px, py, DEVICE_SIZE) for name, px, py in device_points]
    if len(x) <= MAX_LABELLED_NODES:
        labelled += [(names[i], x[i], y[i], sizes[i]) for i in np.flatnonzero(~ringed)]
    markers = [(px, py, size) for px, py, size in zip(x, y, sizes)] + \
        [(px, py, DEVICE_SIZE) for _, px, py in device_points]
    _labels(axes, labelled, markers)
    return drawing


def _scale_bar(axes, length):
    from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar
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
    return ListedColormap(colormaps[FLOW_COLOURS](np.linspace(FLOW_COLOURS_FROM, 1.0, 256)), name="flow")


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
