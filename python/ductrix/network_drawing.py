"""What a drawing of a solved network shows, whichever library draws it:
the picture (``network_plot``, matplotlib) and the interactive page
(``network_html``, plotly) take their rules from here, so that both colour,
size and mark a network alike.

- Nodes sit at their ``x``, ``y``, coloured by pressure on ``viridis`` from
  the lowest to the highest node pressure; fixed-pressure nodes are squares,
  the others circles; a red ring marks a node outside its pmin or pmax.
- Pipes are coloured by the magnitude of their flow on ``Blues`` without its
  palest ``FLOW_COLOURS_FROM`` (so that a still pipe stays visible), from 0 to
  the largest flow, in 1000 std m3/h, and widened with it (``PIPE_WIDTH``).
- Compressors, regulators, valves and resistors are lines with a marker of
  their kind at their middle (``DEVICES``); a closed valve is a dashed red
  line with a red cross.
- A scale bar in km only where the pipes' lengths say the coordinates are km
  (``coordinates_in_km``).

Nothing here needs matplotlib or plotly; numpy is imported where used.
"""

import math

# Tableau's red, purple, green and brown (matplotlib's "tab:" colours).
RED = "#d62728"
# Marker (matplotlib's letter), colour and legend label of each device's table.
DEVICES = (
    ("compressors", ">", RED, "compressor"),
    ("regulators", "D", "#9467bd", "regulator"),
    ("valves", "h", "#2ca02c", "valve"),
    ("resistors", "v", "#8c564b", "resistor"),
)
# A closed valve: its marker, colour and legend label.
CLOSED_VALVE = ("x", RED, "closed valve")
RING_LABEL = "outside pmin or pmax"
FIXED_LABEL = "fixed pressure"
# Marker and size (matplotlib's points squared) of the nodes of a free and of
# a fixed pressure, of a device and of a violation ring.
NODE_MARKERS = {False: ("o", 45), True: ("s", 110)}
DEVICE_SIZE = 70
RING_SIZE = 150
# The colour maps (named alike in matplotlib and plotly) and their bars' titles.
PRESSURE_COLOURS = "viridis"
PRESSURE_LABEL = "node pressure (kPag)"
FLOW_COLOURS = "Blues"
FLOW_COLOURS_FROM = 0.3
FLOW_LABEL = "pipe flow (1000 std m3/h)"
# Pipe widths in points: the thinnest (no flow) and the widest (the largest flow).
PIPE_WIDTH = (0.8, 6.0)
# Coordinates are taken as km where the median pipe length over its straight
# distance lies within these (a drawn route is longer than its chord, a
# sketch's chord somewhat longer than the route).
KM_RATIO = (0.5, 2.0)


def check(network, what="--plot"):
    """Refuse a network that cannot be drawn (a node without coordinates),
    before it is solved; ``what`` names the drawing in the message."""
    nodes = network.tables["nodes"]
    for name, x, y in zip(nodes["name"], nodes["x"], nodes["y"]):
        if not (math.isfinite(x) and math.isfinite(y)):
            raise ValueError("%s: node %s has no coordinates (x, y) to be drawn at" % (what, name))


def positions(network):
    """Each node's point by name, and the nodes' x and y as arrays (in table order)."""
    import numpy as np
    nodes = network.tables["nodes"]
    where = dict((name, (x, y)) for name, x, y in zip(nodes["name"], nodes["x"], nodes["y"]))
    return where, np.asarray(nodes["x"], dtype=float), np.asarray(nodes["y"], dtype=float)


def fixed_pressure(network):
    """Which nodes hold a fixed pressure (a supply whose flow is solved)."""
    import numpy as np
    return np.isfinite(np.asarray(network.tables["nodes"]["pressure"], dtype=float))


def outside(result):
    """Which nodes lie outside their pmin or pmax."""
    return result.nodes["violation"].to_numpy(dtype=float) != 0


def pressure_range(result):
    """The pressure colour map's ends: the lowest and the highest node
    pressure (1 kPa either side where they are one)."""
    pressure = result.nodes["pressure"].to_numpy(dtype=float)
    low, high = float(pressure.min()), float(pressure.max())
    if low == high:
        low, high = low - 1.0, high + 1.0
    return low, high


def pipe_segments(result, where):
    """Each pipe's ends as an (n, 2, 2) array of points."""
    import numpy as np
    pipes = result.pipes
    if not len(pipes):
        return np.zeros((0, 2, 2))
    return np.array([[where[a], where[b]] for a, b in zip(pipes["from"], pipes["to"])], dtype=float)


def flow_scale(flow):
    """Each pipe's flow magnitude, the largest (1 where none flows: the colour
    map's upper end) and each pipe's width in points."""
    import numpy as np
    size = np.abs(np.asarray(flow, dtype=float))
    largest = float(size.max()) if len(size) and size.max() > 0 else 1.0
    widths = PIPE_WIDTH[0] + (PIPE_WIDTH[1] - PIPE_WIDTH[0]) * size / largest
    return size, largest, widths


def device_groups(result, where):
    """The devices as drawn, a group per kind and state (closed valves apart):
    (table, closed, marker, colour, label, rows, ends, middles), ``rows``
    their positions in the result's table, ``ends`` their ((x, y), (x, y))
    and ``middles`` an (n, 2) array of the middles of their lines."""
    import numpy as np
    groups = []
    for table, marker, colour, label in DEVICES:
        frame = getattr(result, table)
        if not len(frame):
            continue
        closed = np.zeros(len(frame), dtype=bool)
        if table == "valves":
            closed = ~np.asarray(result.network.tables["valves"]["open"], dtype=bool)
        for state, shown_marker, shown_colour, shown_label in ((False, marker, colour, label),
                                                               (True,) + CLOSED_VALVE):
            rows = [i for i in range(len(frame)) if closed[i] == state]
            if not rows:
                continue
            ends = [(where[frame["from"].iloc[i]], where[frame["to"].iloc[i]]) for i in rows]
            middles = np.array([((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in ends])
            groups.append((table, state, shown_marker, shown_colour, shown_label, rows, ends, middles))
    return groups


def title_text(result, title=None):
    """The drawing's title: ``title``, the counts and the lowest pressure."""
    lowest = result.nodes["pressure"].idxmin()
    return "%s%d nodes, %d pipes; lowest pressure %.0f kPag at %s" % (
        title + ": " if title else "", len(result.nodes), len(result.pipes), result.nodes["pressure"].min(),
        lowest)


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


def scale_bar(result, segments, x, y):
    """The scale bar's length in km, or None where the coordinates are not
    in km or the nodes span nothing."""
    if not coordinates_in_km(segments, result.network.tables["pipes"]["leng"]):
        return None
    span = max(float(x.max() - x.min()), float(y.max() - y.min())) if len(x) else 0.0
    return scale_length(span) if span > 0 else None
