"""A solved network as one interactive HTML page (``ductrix network --html``,
``NetworkResult.to_html``), drawn with plotly.

The page holds everything it needs (plotly's JavaScript included), so it opens
offline and can be mailed as one file.  It pans and zooms (drag, the mouse
wheel, the toolbar) and shows, on hovering a node, a pipe's middle or a
device's marker, every column of its row in the result tables with its unit.

It is coloured, sized and marked by the rules of the matplotlib drawing
(``network_drawing``): nodes by pressure (squares at a fixed pressure, a red
ring outside pmin or pmax), pipes by their flow with an arrow at their middle
the way the gas moves, and the devices' lines and markers above the nodes.
So that a network of thousands of pipes stays quick to draw and to open, the
page has one trace per kind of thing rather than one per element: the pipes'
lines go in ``FLOW_CLASSES`` traces, one per class of flow (the classes
split 0 to the largest flow evenly), each drawn in the colour and width of its
class's middle (the arrows carry each pipe's own colour).

Needs plotly (pip install 'ductrix[html]'); imported only when a page is made.
"""

import html as html_text
import math

from ductrix.files import Output
from ductrix.network_drawing import (
    CLOSED_VALVE, DEVICE_SIZE, FIXED_LABEL, FLOW_COLOURS, FLOW_COLOURS_FROM, FLOW_LABEL, NODE_MARKERS,
    PIPE_WIDTH, PRESSURE_COLOURS, PRESSURE_LABEL, RED, RING_LABEL, RING_SIZE, check, device_groups,
    fixed_pressure, flow_scale, outside, pipe_segments, positions, pressure_range, scale_bar, title_text)
from ductrix.plotting import PlotError

MISSING_PLOTLY = ("the interactive page (--html, NetworkResult.to_html) needs plotly, which is not "
                  "installed (pip install 'ductrix[html]')")
# The pipes' lines are drawn in this many classes of flow, each one trace.
FLOW_CLASSES = 16
# plotly's names for the drawing's markers.
SYMBOLS = {"o": "circle", "s": "square", ">": "triangle-right", "D": "diamond", "h": "hexagon",
           "v": "triangle-down", "x": "x"}
# The page's plot options: the mouse wheel zooms, and no link out of the page.
CONFIG = {"scrollZoom": True, "displaylogo": False, "responsive": True}
# Each result column's unit and format on hovering (others: "%.6g", no unit).
UNITS = {"pressure": "kPag", "pmin": "kPag", "pmax": "kPag", "p_from": "kPag", "p_to": "kPag",
         "violation": "kPa", "dp": "kPa", "demand": "std m3/h", "flow": "std m3/h", "fuel": "std m3/h",
         "elevation": "m", "density": "kg/m3", "velocity_from": "m/s", "velocity_to": "m/s", "power": "kW"}
FORMATS = {"pressure": "%.2f", "pmin": "%.2f", "pmax": "%.2f", "p_from": "%.2f", "p_to": "%.2f",
           "violation": "%.2f", "dp": "%.2f", "elevation": "%.1f", "z": "%.5f", "density": "%.4g",
           "velocity_from": "%.3f", "velocity_to": "%.3f", "reynolds": "%.4g", "friction": "%.6f",
           "ratio": "%.4f", "kappa": "%.4f"}
# The kind of element each result table holds, as its hover text names it.
KINDS = {"nodes": "node", "pipes": "pipe", "compressors": "compressor", "regulators": "regulator",
         "valves": "valve", "resistors": "resistor"}


def require():
    """plotly's graph objects and colour helpers, or a PlotError saying how
    to install it."""
    try:
        import plotly.graph_objects as graph_objects
        from plotly import colors
    except ImportError:
        raise PlotError(MISSING_PLOTLY)
    return graph_objects, colors


def save(result, path, title=None, what="to_html"):
    """Write the page of ``result`` to ``path``, whole or not at all, and not
    over a file the network was read from."""
    require()
    check(result.network, what)
    output = Output(path, what, inputs=result.network.source_files)
    try:
        write(result, output, title)
    except BaseException:
        output.discard()
        raise
    output.commit()


def write(result, output, title=None):
    """Write the page of ``result`` into ``output`` (an Output of
    ductrix.files: under its temporary name)."""
    text = page(result, title)
    try:
        with output.open("wb") as out:
            out.write(text.encode("utf-8"))
    except OSError as error:
        raise output.error(error)


def page(result, title=None):
    """The page of ``result`` as HTML text, plotly's JavaScript inside."""
    drawing = figure(result, title)
    text = drawing.to_html(include_plotlyjs=True, full_html=True, config=CONFIG,
                           default_width="100%", default_height="100%")
    return text.replace("<head>", "<head>\n    <title>%s</title>" % html_text.escape(title_text(result, title)), 1)


def figure(result, title=None):
    """The drawing of ``result`` (a NetworkResult) as a plotly Figure."""
    graph_objects, colors = require()
    import numpy as np

    network = result.network
    check(network, "to_html")
    where, x, y = positions(network)
    pressure_scale = colors.get_colorscale(PRESSURE_COLOURS)
    flow_scale_colours = [[float(at), colour] for at, colour in zip(
        np.linspace(0, 1, 11), colors.sample_colorscale(
            colors.get_colorscale(FLOW_COLOURS), list(np.linspace(FLOW_COLOURS_FROM, 1.0, 11))))]
    traces = []

    pipes = result.pipes
    segments = pipe_segments(result, where)
    if len(pipes):
        flow = pipes["flow"].to_numpy(dtype=float)
        size, largest, _ = flow_scale(flow)
        # The lines, by class of flow: the class's middle gives its colour and width.
        classes = np.minimum((size / largest * FLOW_CLASSES).astype(int), FLOW_CLASSES - 1)
        for k in np.unique(classes):
            middle = (k + 0.5) / FLOW_CLASSES
            chosen = segments[classes == k]
            line_x, line_y = _polylines(chosen)
            traces.append(graph_objects.Scatter(
                x=line_x, y=line_y, mode="lines", hoverinfo="skip", showlegend=False,
                line=dict(width=PIPE_WIDTH[0] + (PIPE_WIDTH[1] - PIPE_WIDTH[0]) * middle,
                          color=colors.sample_colorscale(flow_scale_colours, [middle])[0])))
        # At each pipe's middle an arrow the way the gas flows (a dot where
        # none does), of the pipe's own colour: what hovering a pipe shows.
        start, end = segments[:, 0, :], segments[:, 1, :]
        direction = (end - start) * np.sign(flow)[:, None]
        moving = (flow != 0) & (np.hypot(direction[:, 0], direction[:, 1]) > 0)
        angle = np.degrees(np.arctan2(direction[:, 0], direction[:, 1]))
        middles = (start + end) / 2
        traces.append(graph_objects.Scatter(
            x=middles[:, 0], y=middles[:, 1], mode="markers", name="pipe (flow direction)",
            hovertext=hover_texts(result, "pipes"), hoverinfo="text",
            marker=dict(symbol=np.where(moving, "triangle-up", "circle"), angle=np.where(moving, angle, 0.0),
                        size=9, color=size / 1e3, cmin=0.0, cmax=largest / 1e3, colorscale=flow_scale_colours,
                        line=dict(color="black", width=0.5),
                        colorbar=dict(title=dict(text=FLOW_LABEL, side="bottom"), orientation="h",
                                      y=-0.02, yanchor="top", len=0.8, thickness=12))))

    groups = device_groups(result, where)
    for _, closed, _, colour, _, _, ends, _ in groups:
        line_x, line_y = _polylines(np.asarray(ends, dtype=float).reshape(-1, 2, 2))
        traces.append(graph_objects.Scatter(
            x=line_x, y=line_y, mode="lines", hoverinfo="skip", showlegend=False,
            line=dict(color=colour, width=1.2 * 96 / 72, dash="dash" if closed else "solid")))

    fixed = fixed_pressure(network)
    low, high = pressure_range(result)
    node_texts = np.array(hover_texts(result, "nodes"), dtype=object)
    values = result.nodes["pressure"].to_numpy(dtype=float)
    shown = [is_fixed for is_fixed in (False, True) if (fixed if is_fixed else ~fixed).any()]
    for is_fixed in shown:
        mask = fixed if is_fixed else ~fixed
        marker, area = NODE_MARKERS[is_fixed]
        traces.append(graph_objects.Scatter(
            x=x[mask], y=y[mask], mode="markers", name=FIXED_LABEL if is_fixed else "node",
            hovertext=list(node_texts[mask]), hoverinfo="text",
            marker=dict(symbol=SYMBOLS[marker], size=math.sqrt(area), color=values[mask], cmin=low, cmax=high,
                        colorscale=pressure_scale, line=dict(color="black", width=0.6),
                        showscale=is_fixed == shown[-1],
                        colorbar=dict(title=dict(text=PRESSURE_LABEL, side="right"), len=0.9, thickness=14))))
    ringed = outside(result)
    if ringed.any():
        traces.append(graph_objects.Scatter(
            x=x[ringed], y=y[ringed], mode="markers", name=RING_LABEL, hoverinfo="skip",
            marker=dict(symbol="circle-open", size=math.sqrt(RING_SIZE), color=RED, line=dict(width=1.6))))

    for table, closed, marker, colour, label, rows, _, middles in groups:
        texts = hover_texts(result, table)
        traces.append(graph_objects.Scatter(
            x=middles[:, 0], y=middles[:, 1], mode="markers", name=label,
            hovertext=[texts[i] for i in rows], hoverinfo="text",
            marker=dict(symbol=SYMBOLS[marker], size=math.sqrt(DEVICE_SIZE) * 1.3, color=colour,
                        line=dict(color=colour if closed else "black", width=2 if closed else 0.6))))

    drawing = graph_objects.Figure(data=traces)
    drawing.update_layout(
        title=dict(text=html_text.escape(title_text(result, title)), x=0.5),
        template="simple_white", hovermode="closest", dragmode="pan",
        legend=dict(bgcolor="rgba(255,255,255,0.8)", bordercolor="#bbbbbb", borderwidth=1, x=0.01, y=0.99),
        margin=dict(l=20, r=20, t=50, b=70))
    drawing.update_xaxes(visible=False)
    drawing.update_yaxes(visible=False, scaleanchor="x", scaleratio=1)
    bar = scale_bar(result, segments, x, y)
    if bar is not None:
        span = max(float(x.max() - x.min()), float(y.max() - y.min()))
        at_x, at_y = float(x.min()), float(y.min()) - 0.04 * span
        drawing.add_shape(type="line", x0=at_x, x1=at_x + bar, y0=at_y, y1=at_y, line=dict(color="black", width=2))
        drawing.add_annotation(x=at_x + bar / 2, y=at_y, text="%g km" % bar, showarrow=False, yshift=10,
                               font=dict(size=11), name="scale bar")
    return drawing


def hover_texts(result, table):
    """Each row of a result table as its hover text: its kind and name, its
    ends, and every other column with its unit (a node's violation says
    which bound, a negative demand that it is a supply)."""
    frame = getattr(result, table)
    kind = KINDS[table]
    columns = [column for column in frame.columns if column not in ("from", "to")]
    fixed = fixed_pressure(result.network) if table == "nodes" else None
    texts = []
    escape = html_text.escape
    cells = [frame[column].tolist() for column in columns]
    ends = (frame["from"].tolist(), frame["to"].tolist()) if "from" in frame.columns else None
    for row, name in enumerate(frame.index):
        lines = ["<b>%s %s</b>" % (kind, escape(str(name)))]
        if fixed is not None and fixed[row]:
            lines[0] += " (fixed pressure)"
        if ends is not None:
            lines.append("from %s to %s" % (escape(str(ends[0][row])), escape(str(ends[1][row]))))
        for column, values in zip(columns, cells):
            lines.append("%s: %s" % (column, _cell(column, values[row])))
        texts.append("<br>".join(lines))
    return texts


def _cell(column, value):
    if isinstance(value, str):
        return html_text.escape(value)
    value = float(value)
    if math.isnan(value):
        return "none"
    text = (FORMATS.get(column, "%.6g") % value) + (" " + UNITS[column] if column in UNITS else "")
    if column == "violation" and value:
        text += " (below pmin)" if value < 0 else " (above pmax)"
    if column == "demand" and value < 0:
        text += " (a supply)"
    return text


def _polylines(segments):
    """x and y of the segments ((n, 2, 2)) as one line trace's points, each
    segment's ends followed by a gap (NaN: plotly breaks the line there)."""
    import numpy as np
    points = np.full((len(segments), 3, 2), np.nan)
    points[:, :2, :] = segments
    return points[:, :, 0].ravel(), points[:, :, 1].ravel()
