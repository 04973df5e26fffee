"""The interactive page of a solved network (``ductrix network --html``,
``NetworkResult.to_html``): one self-contained file whose plot data carry
every node's and element's results on hovering, written whole or not at all,
refused clearly without plotly; and the page opened in a headless Chromium,
its screenshot checked for the drawing and its console for errors.

The browser test skips where no Chromium is installed, unless
DUCTRIX_REQUIRE_BROWSER is set (tools/check sets it): then it fails."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the network drawings need Python 3.8 or newer", allow_module_level=True)

pytest.importorskip("pandas")

import html  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402

import device_networks  # noqa: E402
from ductrix import Network, network_html  # noqa: E402
from ductrix.cli import main  # noqa: E402
from ductrix.files import OutputError  # noqa: E402
from ductrix.plotting import PlotError  # noqa: E402

REQUIRE_BROWSER = bool(os.environ.get("DUCTRIX_REQUIRE_BROWSER"))
BROWSERS = ("chromium", "chromium-browser", "google-chrome")
# A name a page must show as written, not read as markup.
ODD_NAME = 'tap <7> & "co"'


def needs_plotly():
    try:
        import plotly  # noqa: F401
    except ImportError:
        if REQUIRE_BROWSER:
            pytest.fail("DUCTRIX_REQUIRE_BROWSER is set but plotly is not installed")
        pytest.skip("needs plotly")


def every_device():
    """A supply, each kind of device (and a closed valve), a node below its
    pmin and one above its pmax, and a node named with markup characters;
    coordinates in km."""
    return device_networks.every_device(offtake=ODD_NAME, Cout={"pmax": 7400}, W={"demand": 20000})


def grid(side):
    """A side x side grid of 2 km pipes fed at one corner."""
    nodes, pipes = [], []
    for i in range(side):
        for j in range(side):
            nodes.append(dict(name="g%d_%d" % (i, j), x=2.0 * i, y=2.0 * j, demand=100))
            for di, dj in ((1, 0), (0, 1)):
                if i + di < side and j + dj < side:
                    pipes.append({"name": "g%d_%d-g%d_%d" % (i, j, i + di, j + dj), "from": "g%d_%d" % (i, j),
                                  "to": "g%d_%d" % (i + di, j + dj), "leng": 2, "diam": 500})
    nodes[0] = dict(name="g0_0", x=0.0, y=0.0, pressure=7000)
    return Network(nodes=nodes, pipes=pipes, temp=15)


@pytest.fixture(scope="module")
def solved():
    return every_device().solve()


def plot_data(text):
    """The traces a page hands to Plotly.newPlot, as the browser reads them."""
    call = text.index("Plotly.newPlot(")
    start = text.index("[", text.index(",", call))
    data, _ = json.JSONDecoder().raw_decode(text[start:])
    return data


def hovered(data):
    """{(kind, name): {"": the text after the name, "from": ..., column: its text}}
    from every trace's hover texts."""
    rows = {}
    for trace in data:
        for text in trace.get("hovertext") or ():
            lines = text.split("<br>")
            head = re.match(r"<b>(\w+) (.*)</b>(.*)$", lines[0])
            row = {"": head.group(3)}
            for line in lines[1:]:
                if line.startswith("from "):
                    row["from"] = line
                else:
                    column, _, value = line.partition(": ")
                    row[column] = value
            key = (head.group(1), html.unescape(head.group(2)))
            assert key not in rows, key
            rows[key] = row
    return rows


def test_the_page_is_self_contained_and_hovers_every_result(solved, tmp_path):
    needs_plotly()
    path = tmp_path / "net.html"
    solved.to_html(str(path), title="every device")
    text = path.read_text(encoding="utf-8")
    assert text.lstrip().lower().startswith("<!doctype html>")
    # plotly's code inside the page, nothing fetched: no script from elsewhere.
    assert "plotly.js v" in text
    assert not re.search(r"<script[^>]*\bsrc\s*=", text, re.IGNORECASE)
    assert not re.search(r"""<link[^>]*href\s*=\s*["']?https?:""", text, re.IGNORECASE)
    assert "<title>every device: 9 nodes, 4 pipes" in text
    rows = hovered(plot_data(text))
    kinds = dict(nodes="node", pipes="pipe", compressors="compressor", regulators="regulator",
                 valves="valve", resistors="resistor")
    assert len(rows) == sum(len(frame) for frame in solved.tables().values())
    # Each row's every column, on the hover text of its own element.
    for table, frame in solved.tables().items():
        for name, result_row in frame.iterrows():
            row = rows[(kinds[table], str(name))]
            for column, value in result_row.items():
                if column in ("from", "to"):
                    assert row["from"] == "from %s to %s" % (html.escape(result_row["from"]),
                                                             html.escape(result_row["to"]))
                    continue
                shown = html.unescape(row[column])
                if isinstance(value, str):
                    assert shown == value, (table, name, column)
                elif math.isnan(value):
                    assert shown == "none", (table, name, column)
                else:
                    number = float(shown.split()[0])
                    assert abs(number - value) <= 5e-4 * abs(value) + 0.006, (table, name, column, shown)
    # What a reader needs beside the numbers: which bound, a supply, the units.
    assert rows[("node", ODD_NAME)]["violation"].endswith("kPa (below pmin)")
    assert rows[("node", "Cout")]["violation"].endswith("kPa (above pmax)")
    assert rows[("node", "S")]["demand"].endswith("std m3/h (a supply)")
    assert rows[("node", "S")][""] == " (fixed pressure)"
    assert rows[("pipe", "p2")]["p_from"].endswith(" kPag")
    assert rows[("pipe", "p2")]["velocity_to"].endswith(" m/s")
    assert rows[("compressor", "booster")]["power"].endswith(" kW")
    assert rows[("regulator", "gate")]["state"] == "active"


def test_the_drawing_follows_the_plot_rules(solved):
    needs_plotly()
    from ductrix import network_drawing
    data = network_html.figure(solved).data
    names = [trace.name for trace in data if trace.showlegend is not False and trace.name]
    for label in ("compressor", "regulator", "valve", "resistor", "closed valve",
                  network_drawing.FIXED_LABEL, network_drawing.RING_LABEL):
        assert label in names
    # The devices' markers last: above the pipes, the nodes and the rings.
    device_labels = set(label for _, _, _, label in network_drawing.DEVICES) | {"closed valve"}
    order = [trace.name in device_labels for trace in data]
    assert order[-len(device_labels):] == [True] * len(device_labels) and sum(order) == len(device_labels)
    # Nodes coloured by pressure over the lowest to the highest node pressure.
    nodes = [trace for trace in data if trace.name in ("node", network_drawing.FIXED_LABEL)]
    low, high = solved.nodes["pressure"].min(), solved.nodes["pressure"].max()
    for trace in nodes:
        assert (trace.marker.cmin, trace.marker.cmax) == (low, high)
    assert sorted(trace.marker.symbol for trace in nodes) == ["circle", "square"]
    ringed = [trace for trace in data if trace.name == network_drawing.RING_LABEL][0]
    assert len(ringed.x) == 2


def test_the_colours_are_the_pictures(solved):
    """The page's pressure and flow colour scales match the matplotlib
    drawing's colour maps along their length (plotly's viridis is ten samples
    of matplotlib's, interpolated: within 5 % on a channel)."""
    needs_plotly()
    pytest.importorskip("matplotlib")
    import numpy as np
    from matplotlib import colormaps
    from plotly import colors
    from ductrix import network_plot
    data = network_html.figure(solved).data
    nodes = [trace for trace in data if trace.name == "node"][0]
    arrows = [trace for trace in data if trace.name == "pipe (flow direction)"][0]
    for scale, picture in ((nodes.marker.colorscale, colormaps["viridis"]),
                           (arrows.marker.colorscale, network_plot._flow_colours())):
        for at in np.linspace(0, 1, 13):
            shown = colors.unlabel_rgb(colors.sample_colorscale([list(stop) for stop in scale], [at])[0])
            assert np.abs(np.array(shown) / 255 - np.array(picture(at)[:3])).max() < 0.05, at


def test_a_large_network_is_one_trace_per_kind():
    needs_plotly()
    result = grid(30).solve()
    data = network_html.figure(result).data
    assert len(data) <= network_html.FLOW_CLASSES + 4
    hovers = sum(len(trace.hovertext or ()) for trace in data)
    assert hovers == len(result.nodes) + len(result.pipes)


def loop_folder(tmp_path, coordinates=True):
    folder = tmp_path / "loop"
    folder.mkdir()
    (folder / "nodes.csv").write_text("name,x,y,pressure,demand\nS,0,0,5000,\nA,10,0,,30000\nB,%s,,20000\n"
                                      % ("5,5" if coordinates else ","))
    (folder / "pipes.csv").write_text("name,from,to,leng,diam\nSA,S,A,20,400\nAB,A,B,10,300\nSB,S,B,25,300\n")
    return folder


def run(capsys, *argv):
    status = main([str(argument) for argument in argv])
    out, err = capsys.readouterr()
    return out, err, status


def test_the_command_writes_the_page(capsys, tmp_path):
    needs_plotly()
    folder = loop_folder(tmp_path)
    page = tmp_path / "loop.html"
    out, err, status = run(capsys, "network", folder, "--html", page)
    assert (err, status) == ("", 0)
    assert "lowest pressure" in out
    rows = hovered(plot_data(page.read_text(encoding="utf-8")))
    assert set(rows) == {("node", "S"), ("node", "A"), ("node", "B"), ("pipe", "SA"), ("pipe", "AB"),
                         ("pipe", "SB")}
    assert sorted(os.listdir(str(tmp_path))) == ["loop", "loop.html"]


def hide_plotly(monkeypatch):
    for name in list(sys.modules):
        if name == "plotly" or name.startswith("plotly."):
            monkeypatch.delitem(sys.modules, name)
    monkeypatch.setitem(sys.modules, "plotly", None)   # import plotly raises ImportError


def test_without_plotly_a_clear_refusal_and_no_file(capsys, monkeypatch, solved, tmp_path):
    hide_plotly(monkeypatch)
    import ductrix
    assert ductrix.Network is Network      # the package itself needs no plotly
    page = tmp_path / "net.html"
    with pytest.raises(PlotError, match=re.escape("needs plotly, which is not installed "
                                                  "(pip install 'ductrix[html]')")):
        solved.to_html(str(page))
    # The command refuses before reading or solving anything.
    folder = loop_folder(tmp_path)
    out, err, status = run(capsys, "network", folder, "--html", page)
    assert (out, status) == ("", 1)
    assert err == "ductrix: error: %s\n" % network_html.MISSING_PLOTLY
    assert sorted(os.listdir(str(tmp_path))) == ["loop"]
    # A fresh interpreter without plotly imports the package and solves.
    child = subprocess.run(
        [sys.executable, "-c", "import sys; sys.modules['plotly'] = None; import ductrix.network_html; "
                               "from ductrix.cli import main; sys.exit(main(['network', sys.argv[1]]))",
         str(folder)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), timeout=120)
    assert (child.returncode, child.stderr) == (0, b"")
    assert b"network solved in" in child.stdout


@pytest.mark.parametrize("target, message", [
    ("{tmp}/no/such/dir/net.html", "cannot write {tmp}/no/such/dir/net.html: directory {tmp}/no/such/dir "
                                   "does not exist"),
    ("{tmp}", "cannot write {tmp}: it is a directory"),
    ("", "to_html: the file name is empty"),
    ("{tmp}/loop/nodes.csv", "cannot write {tmp}/loop/nodes.csv: it is the same file as the input"),
])
def test_a_bad_path_is_refused_and_leaves_nothing(tmp_path, target, message):
    needs_plotly()
    network = Network.read(str(loop_folder(tmp_path)))
    result = network.solve()
    before = sorted(os.listdir(str(tmp_path))), (tmp_path / "loop" / "nodes.csv").read_bytes()
    with pytest.raises(OutputError, match=re.escape(message.format(tmp=tmp_path))):
        result.to_html(target.format(tmp=tmp_path))
    assert (sorted(os.listdir(str(tmp_path))), (tmp_path / "loop" / "nodes.csv").read_bytes()) == before


def test_a_failure_while_writing_leaves_the_old_file(monkeypatch, solved, tmp_path):
    needs_plotly()
    page = tmp_path / "net.html"
    page.write_text("the old page")

    def broken(result, title=None):
        raise KeyboardInterrupt
    monkeypatch.setattr(network_html, "page", broken)
    with pytest.raises(KeyboardInterrupt):
        solved.to_html(str(page))
    assert os.listdir(str(tmp_path)) == ["net.html"] and page.read_text() == "the old page"


@pytest.mark.parametrize("arguments, status, message", [
    (["--html", "{tmp}/net.html", "--scenarios", "{tmp}", "-o", "{tmp}/out.csv"], 2,
     "--html applies to one network, not to a run of many --scenarios"),
    (["--html", "{tmp}/absent/net.html"], 1, "cannot write {tmp}/absent/net.html: directory"),
])
def test_command_refusals(capsys, tmp_path, arguments, status, message):
    folder = loop_folder(tmp_path, coordinates=False)
    out, err, code = run(capsys, "network", folder, *[argument.format(tmp=tmp_path) for argument in arguments])
    assert (out, code) == ("", status)
    assert message.format(tmp=tmp_path) in err
    assert sorted(os.listdir(str(tmp_path))) == ["loop"]


def test_a_node_without_coordinates_is_refused_before_solving(capsys, tmp_path):
    needs_plotly()
    folder = loop_folder(tmp_path, coordinates=False)
    out, err, status = run(capsys, "network", folder, "--html", tmp_path / "loop.html")
    assert (out, status) == ("", 1)
    assert err == "ductrix: error: --html: node B has no coordinates (x, y) to be drawn at\n"
    assert sorted(os.listdir(str(tmp_path))) == ["loop"]


# Put first into the page's head, before plotly's code: every uncaught error,
# rejected promise and console.error lands in an attribute of the document.
ERROR_HOOK = """<script>
(function () {
  function note(text) {
    var root = document.documentElement;
    root.setAttribute("data-page-errors", (root.getAttribute("data-page-errors") || "") + text + "\\n");
  }
  window.addEventListener("error", function (event) { note("error: " + event.message); });
  window.addEventListener("unhandledrejection", function (event) { note("rejection: " + event.reason); });
  var logged = console.error;
  console.error = function () {
    note("console.error: " + Array.prototype.join.call(arguments, " "));
    return logged.apply(console, arguments);
  };
})();
</script>"""


def browser():
    for name in BROWSERS:
        found = shutil.which(name)
        if found:
            return found
    if REQUIRE_BROWSER:
        pytest.fail("DUCTRIX_REQUIRE_BROWSER is set but no Chromium is installed (%s)" % ", ".join(BROWSERS))
    pytest.skip("needs Chromium (apt-get install chromium)")


def headless(executable, tmp_path, page, *options):
    """Run the browser on ``page``, the page's scripts given a virtual 10 s."""
    command = [executable, "--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars",
               "--no-first-run", "--user-data-dir=%s" % (tmp_path / "profile"), "--window-size=1200,900",
               "--virtual-time-budget=10000", "--enable-logging=stderr", "--v=0"] + list(options) + \
        [page.as_uri()]
    # The browser is not under test: not under the sanitizers' preloaded runtime either.
    env = dict((key, value) for key, value in os.environ.items()
               if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"))
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180, env=env)
    return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), done.returncode


def test_the_page_renders_in_a_headless_browser(solved, tmp_path):
    executable = browser()
    needs_plotly()
    Image = pytest.importorskip("PIL.Image")
    page = tmp_path / "net.html"
    solved.to_html(str(page))
    watched = tmp_path / "watched.html"
    text = page.read_text(encoding="utf-8")
    watched.write_text(text.replace("<head>", "<head>\n" + ERROR_HOOK, 1), encoding="utf-8")

    dom, log, status = headless(executable, tmp_path, watched, "--dump-dom")
    assert status == 0, log[-2000:]
    # plotly drew its plot: the SVG, a layer of scatter traces, the colour bars.
    assert 'class="main-svg"' in dom
    assert len(re.findall(r'class="trace scatter', dom)) >= len(plot_data(text)) - 1
    assert len(re.findall(r'class="cbbg"', dom)) == 2
    errors = re.search(r'data-page-errors="([^"]*)"', dom)
    assert errors is None, html.unescape(errors.group(1))
    # The console as Chromium logs it: no uncaught error either.
    console = [line for line in log.splitlines() if "CONSOLE" in line]
    assert not [line for line in console if "Uncaught" in line or "Error" in line], console

    shot = tmp_path / "net.png"
    _, log, status = headless(executable, tmp_path, watched, "--screenshot=%s" % shot)
    assert status == 0 and shot.exists(), log[-2000:]
    import numpy as np
    picture = Image.open(str(shot)).convert("RGB")
    assert picture.size == (1200, 900)
    pixels = np.asarray(picture, dtype=int).reshape(-1, 3)
    drawn = pixels[pixels.sum(axis=1) < 3 * 235]
    assert len(drawn) > 0.01 * len(pixels)      # not a blank page
    # The drawing's colours: the compressor's and the rings' red, the other
    # devices' colours, viridis' ends (the pressure bar and the nodes), the
    # darkest blue of the largest flow.
    for colour in ("#d62728", "#9467bd", "#2ca02c", "#8c564b", "#440154", "#fde725", "#08306b"):
        wanted = np.array([int(colour[i:i + 2], 16) for i in (1, 3, 5)])
        assert (np.abs(drawn - wanted).max(axis=1) <= 40).sum() > 20, colour
