"""Many nominations of one GasLib network: every one a row, as the network
read with that nomination alone answers it, from a folder or a zip, in this
process or on a Dask cluster, the output whole or not at all."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("scenario sweeps need Python 3.8 or newer", allow_module_level=True)

import math
import os
import subprocess
import threading
import time
import warnings
import zipfile

import numpy as np

pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")

from ductrix import gaslib  # noqa: E402
from ductrix.cli import main  # noqa: E402
from ductrix.network import Network, NetworkError  # noqa: E402
from ductrix.scenarios import NUMBERS, ScenarioFiles, sweep_scenarios  # noqa: E402
from ductrix.status import Status  # noqa: E402

from test_network_gaslib import NET, SCN, SHARED  # noqa: E402

EXIT_D = ('<flow bound="lower" value="350" unit="1000m_cube_per_hour"/>\n'
          '      <flow bound="upper" value="450" unit="1000m_cube_per_hour"/>')
assert EXIT_D in SCN


def exit_flow(flow):
    """SCN with the exit D taking ``flow`` (1000 m3/h at normal conditions)."""
    return SCN.replace(EXIT_D, '<flow bound="both" value="%s" unit="1000m_cube_per_hour"/>' % flow)


# The nominations, by their path in the folder or zip: two with an answer
# (the second in a subfolder), one whose exit cannot be supplied, and one
# that is not well-formed XML.
NOMINATIONS = [
    ("a.scn", SCN),
    ("more/b.scn", exit_flow(2000)),
    ("c.scn", exit_flow(20000)),
    ("d.scn", SCN[:SCN.index("</scenario>")]),
]
EXPECTED_STATUS = {"a.scn": "OK", "more/b.scn": "OK", "c.scn": "NO_SOLUTION", "d.scn": "BAD_INPUT"}


# What macOS adds beside each file it copies to another disk or zips: a
# resource fork named after the file, which is no nomination.
APPLE_DOUBLE = b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X"


def write_folder(folder, nominations=NOMINATIONS):
    for name, text in nominations:
        path = os.path.join(folder, *name.split("/"))
        if not os.path.isdir(os.path.dirname(path)):
            os.makedirs(os.path.dirname(path))
        with open(path, "w") as handle:
            handle.write(text)
        with open(os.path.join(os.path.dirname(path), "._" + os.path.basename(path)), "wb") as handle:
            handle.write(APPLE_DOUBLE)
    return folder


def write_zip(path, nominations=NOMINATIONS):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("more/", "")
        for name, text in nominations:
            archive.writestr(name, text)
            archive.writestr("__MACOSX/" + "/".join(name.split("/")[:-1] + ["._" + name.split("/")[-1]]),
                             APPLE_DOUBLE)
        archive.writestr("notes.txt", "not a nomination")
    return path


@pytest.fixture
def net(tmp_path):
    path = tmp_path / "tiny.net"
    path.write_text(NET)
    return str(path)


@pytest.fixture(params=["folder", "zip"])
def nominations(request, tmp_path):
    if request.param == "folder":
        return write_folder(str(tmp_path / "days"))
    return write_zip(str(tmp_path / "days.zip"))


def alone(net, name, text, tmp_path):
    """The row a nomination read alone gives: (status, reason, result)."""
    path = tmp_path / ("alone-" + name.replace("/", "-"))
    path.write_text(text)
    try:
        return "OK", "", Network.read_gaslib(net, str(path)).solve()
    except NetworkError as error:
        return Status(error.status).name, str(error).replace(str(path), name), None


def test_every_nomination_is_a_row_as_the_network_read_with_it_alone(net, nominations, tmp_path):
    output = str(tmp_path / "out.parquet")
    counts = sweep_scenarios(net, nominations, output)
    table = pq.read_table(output).to_pandas()
    names = [name for name, _ in NOMINATIONS]
    assert list(table["scenario"]) == sorted(names)
    assert counts[Status.OK] == 2 and counts[Status.NO_SOLUTION] == 1 and counts[Status.BAD_INPUT] == 1
    nodes = [row["name"] for row in gaslib.read(net).tables["nodes"]]
    assert list(table.columns) == (["scenario", "status", "reason"] + [name for name, _ in NUMBERS]
                                   + ["p_" + node for node in nodes] + ["ratio_CS", "power_CS", "state_CS"])
    for name, text in NOMINATIONS:
        row = table.set_index("scenario").loc[name]
        status, reason, result = alone(net, name, text, tmp_path)
        assert (row["status"], row["reason"]) == (status, reason) and status == EXPECTED_STATUS[name]
        if result is None:
            assert (name if status == "BAD_INPUT" else "node E: cannot be supplied") in reason
            assert all(row[column] is None or (isinstance(row[column], float) and math.isnan(row[column]))
                       for column in table.columns[3:])
            continue
        pressure = result.nodes["pressure"]
        assert [row["p_" + node] for node in nodes] == list(pressure)
        assert row["iterations"] == result.iterations
        for total in ("supply", "demand", "fuel", "linepack"):
            assert row[total] == result.totals[total]
        assert row["power"] == result.compressors["power"].sum()
        assert (row["pressure_min"], row["pressure_min_node"]) == (pressure.min(), pressure.idxmin())
        assert (row["pressure_max"], row["pressure_max_node"]) == (pressure.max(), pressure.idxmax())
        assert row["violations"] == (result.nodes["violation"] != 0).sum()
        assert (row["ratio_CS"], row["power_CS"], row["state_CS"]) == tuple(
            result.compressors.loc["CS", ["ratio", "power", "state"]])


# Controls that set a compressor to work and fix a node's pressure: they
# apply to every nomination, over what the nomination gives.
CONTROLS = "name,ratio,pressure\nCS,1.2,\nS1,,6000\n"


def test_each_compressor_has_its_ratio_power_and_state_columns(net, tmp_path):
    """Two compressors in series, one idle at its control and one at its
    power limit, each in its own columns, as the network read alone gives
    them."""
    second = ('<compressorStation id="CS2" from="A" to="B" fuelGasVertex="A">'
              '<pressureInMin unit="bar" value="11.01325"/><pressureOutMax unit="bar" value="81.01325"/>'
              '</compressorStation>')
    net_text = NET.replace('<shortPipe id="SP" from="A" to="B"/>', second)
    assert net_text != NET
    path = tmp_path / "two.net"
    path.write_text(net_text)
    (tmp_path / "controls.csv").write_text("name,ratio,max_power\nCS,1.3,400\n")
    days = write_folder(str(tmp_path / "days"), NOMINATIONS[:2])
    output = str(tmp_path / "out.parquet")
    sweep_scenarios(str(path), days, output, controls=str(tmp_path / "controls.csv"))
    table = pq.read_table(output).to_pandas().set_index("scenario")
    compressors = ["CS2", "CS"]
    assert [c for c in table.columns if c.startswith(("ratio_", "power_", "state_"))] == (
        ["ratio_" + c for c in compressors] + ["power_" + c for c in compressors]
        + ["state_" + c for c in compressors])
    states = set()
    for name, text in NOMINATIONS[:2]:
        alone_path = tmp_path / ("alone-" + name.replace("/", "-"))
        alone_path.write_text(text)
        result = Network.read_gaslib(str(path), str(alone_path), str(tmp_path / "controls.csv")).solve()
        for c in compressors:
            expected = result.compressors.loc[c]
            row = table.loc[name]
            assert (row["ratio_" + c], row["power_" + c], row["state_" + c]) == (
                expected["ratio"], expected["power"], expected["state"])
            states.add(expected["state"])
        assert table.loc[name, "power"] == result.compressors["power"].sum()
    assert "max_power" in states


# Bounds that put two nodes below their pmin and, in a.scn, two above their
# pmax (A by more than C).
BOUNDS = "name,pmin,pmax\nE,6600,\nB,6600,\nC,,6100\n"
# A row's bound columns: (below_pmin, worst_below_pmin, above_pmax, worst_above_pmax).
EXPECTED_BOUNDS = {"a.scn": (2, "E", 2, "A"), "more/b.scn": (2, "E", 0, None), "c.scn": None}


def test_each_row_counts_the_nodes_below_pmin_and_above_pmax_and_names_the_worst(net, tmp_path):
    (tmp_path / "bounds.csv").write_text(BOUNDS)
    days = write_folder(str(tmp_path / "days"), NOMINATIONS[:3])
    output = str(tmp_path / "out.parquet")
    sweep_scenarios(net, days, output, controls=str(tmp_path / "bounds.csv"))
    table = pq.read_table(output).to_pandas().set_index("scenario")
    columns = ["below_pmin", "worst_below_pmin", "worst_below_pmin_by",
               "above_pmax", "worst_above_pmax", "worst_above_pmax_by"]
    assert [c for c in table.columns if "pmin" in c or "pmax" in c] == columns
    for name, text in NOMINATIONS[:3]:
        row = table.loc[name]
        expected = EXPECTED_BOUNDS[name]
        if expected is None:                    # no answer: every column null
            assert all(row[c] is None or (isinstance(row[c], float) and math.isnan(row[c])) for c in columns)
            continue
        got = [row[c] for c in ("below_pmin", "worst_below_pmin", "above_pmax", "worst_above_pmax")]
        assert [None if isinstance(value, float) and math.isnan(value) else value for value in got] == list(expected)
        alone_path = tmp_path / ("alone-" + name.replace("/", "-"))
        alone_path.write_text(text)
        nodes = Network.read_gaslib(net, str(alone_path), str(tmp_path / "bounds.csv")).solve().nodes
        violation = nodes["violation"]
        assert row["worst_below_pmin_by"] == -violation.min()
        assert row["below_pmin"] == (violation < 0).sum() and row["above_pmax"] == (violation > 0).sum()
        assert row["violations"] == row["below_pmin"] + row["above_pmax"]
        if expected[3] is None:                 # none above: no node and no kPa
            assert math.isnan(row["worst_above_pmax_by"])
        else:
            assert row["worst_above_pmax_by"] == violation.max() == violation[expected[3]]


@pytest.mark.parametrize("controls", [None, CONTROLS])
def test_nominations_share_the_network_read_once(net, tmp_path, controls):
    """Nominations of the same gas share one network's checked tables; one
    whose sources mix another gas is built whole; each equals the network
    read with it alone."""
    if controls is not None:
        (tmp_path / "controls.csv").write_text(controls)
        controls = str(tmp_path / "controls.csv")
    reader = gaslib.Nominations(net, controls)
    other_gas = SCN.replace('value="100" bound="both"', 'value="900" bound="both"')
    built = []
    for name, text in (("a.scn", SCN), ("b.scn", exit_flow(2000)), ("g.scn", other_gas)):
        path = tmp_path / name
        path.write_text(text)
        network, single = reader.network(str(path)), Network.read_gaslib(net, str(path), controls)
        assert network.case == single.case and network.defaults_applied == single.defaults_applied
        for column in ("pressure", "demand", "pmin", "pmax"):
            np.testing.assert_array_equal(network.tables["nodes"][column], single.tables["nodes"][column])
        assert network.solve().nodes.equals(single.solve().nodes)
        built.append(network)
    first, same_gas, other = built
    assert same_gas.tables["pipes"] is first.tables["pipes"]
    assert other.tables["pipes"] is not first.tables["pipes"]
    assert first.tables["nodes"]["demand"][-1] != same_gas.tables["nodes"]["demand"][-1]


@pytest.mark.parametrize("columns, message", [
    ({"demand": [1.0, 2.0]}, "demand has 2 values for 3 nodes"),
    ({"pressure": [7000.0, math.nan, math.nan], "demand": [5.0, 0.0, 0.0]},
     "node S has both a fixed pressure and a demand"),
    ({"pressure": [math.nan] * 3}, "fixed"),       # no node holds the pressure any more
    ({"pmin": [math.nan, 5000.0, 0.0], "pmax": [math.nan, 4000.0, 0.0]},
     "node A: its pmin 5000 kPag is above its pmax 4000 kPag"),
    ({"elevation": [0.0] * 3}, "with_nodes() takes"),
    ({"demand": [False, True, True]}, "node S: demand must be a number, not False"),
    ({"demand": ["0", "1e5", "lots"]}, "node B: demand must be a number, not 'lots'"),
])
def test_with_nodes_refuses_what_the_constructor_refuses(columns, message):
    network = Network(nodes=[{"name": "S", "pressure": 7000}, {"name": "A", "demand": 1e5},
                             {"name": "B", "demand": 5e4}],
                      pipes=[{"name": "SA", "from": "S", "to": "A", "leng": 50, "diam": 500},
                             {"name": "AB", "from": "A", "to": "B", "leng": 30, "diam": 400}])
    before = network.solve().nodes
    with pytest.raises((NetworkError, TypeError)) as error:
        network.with_nodes(**columns)
    assert message in str(error.value)
    assert network.solve().nodes.equals(before)
    lighter = network.with_nodes(demand=[0.0, 5e4, 2.5e4])
    assert (lighter.solve().nodes["pressure"] > before["pressure"]).iloc[1:].all()
    assert network.solve().nodes.equals(before)


def run(capsys, *argv):
    status = main(list(argv))
    out, err = capsys.readouterr()
    return status, out, err


def test_the_command_writes_one_row_a_nomination_and_a_summary(capsys, net, nominations, tmp_path):
    output = str(tmp_path / "out.csv")
    status, out, err = run(capsys, "network", net, "--scenarios", nominations, "-o", output)
    assert status == 0 and err == ""
    assert out.startswith("defaults applied to a.scn")
    assert out.splitlines()[-1].startswith("4 nominations: 2 answered, 1 BAD_INPUT, 0 GAS_OUT_OF_RANGE, "
                                           "1 NO_SOLUTION, 0 CHOKED; %s written in " % output)
    table = pa.csv.read_csv(output).to_pandas()
    assert list(table["status"]) == ["OK", "NO_SOLUTION", "BAD_INPUT", "OK"]


@pytest.mark.parametrize("arguments, status, message", [
    (["--scenarios", "{days}"], 2, "--scenarios and -o go together"),
    (["-o", "{out}"], 2, "--scenarios and -o go together"),
    (["--scenarios", "{days}", "-o", "{out}", "--json"], 2, "--json applies to one network"),
    (["--scenarios", "{days}", "-o", "{out}", "--scenario", "{days}/a.scn"], 2, "--scenario applies to one"),
    (["--workers", "2"], 2, "--workers applies to a run of many --scenarios"),
    (["--scenarios", "{days}", "-o", "{tmp}/out.txt"], 1, "unknown file type '.txt'"),
    (["--scenarios", "{tmp}/empty", "-o", "{out}"], 1, "no .scn nominations in it"),
    (["--scenarios", "{tmp}/none", "-o", "{out}"], 1, "cannot read {tmp}/none"),
    (["--scenarios", "{net}", "-o", "{out}"], 1, "neither a folder nor a zip archive"),
    (["--scenarios", "{tmp}/twice.zip", "-o", "{out}"], 1, "{tmp}/twice.zip: two members are named more/b.scn"),
])
def test_refusals_leave_no_file(capsys, net, tmp_path, arguments, status, message):
    days = write_folder(str(tmp_path / "days"))
    os.mkdir(str(tmp_path / "empty"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")      # the zip module's own warning of the name written twice
        write_zip(str(tmp_path / "twice.zip"), NOMINATIONS + [("more/b.scn", SCN)])
    names = dict(days=days, out=str(tmp_path / "out.parquet"), tmp=str(tmp_path), net=net)
    before = sorted(os.listdir(str(tmp_path)))
    code, out, err = run(capsys, "network", net, *[argument.format(**names) for argument in arguments])
    assert code == status and message.format(**names) in err
    assert sorted(os.listdir(str(tmp_path))) == before


class Interrupt(object):
    """A progress bar that is interrupted (Ctrl-C) after the first batch."""

    def update(self, done, total=None, estimated=None):
        raise KeyboardInterrupt

    def close(self):
        pass


def test_an_interrupt_leaves_the_old_file_and_no_thread(capsys, monkeypatch, net, tmp_path):
    many = [("day%03d.scn" % i, exit_flow(300 + i)) for i in range(300)]
    days = write_zip(str(tmp_path / "days.zip"), many)
    output = tmp_path / "out.parquet"
    output.write_text("old")
    from ductrix import progress
    monkeypatch.setattr(progress.Progress, "for_stream", classmethod(lambda cls, stream: Interrupt()))
    threads = threading.active_count()
    status, out, err = run(capsys, "network", net, "--scenarios", days, "-o", str(output))
    assert status == 130
    assert sorted(os.listdir(str(tmp_path))) == ["days.zip", "out.parquet", "tiny.net"]
    assert output.read_text() == "old"
    assert threading.active_count() == threads


def test_a_dask_worker_writes_what_the_process_writes(net, tmp_path):
    pytest.importorskip("distributed")
    days = write_zip(str(tmp_path / "days.zip"))
    here, there = str(tmp_path / "here.parquet"), str(tmp_path / "there.parquet")
    command = [sys.executable, "-m", "ductrix", "network", net, "--scenarios", days]
    subprocess.check_call(command + ["-o", here], stdout=subprocess.DEVNULL)
    out = subprocess.check_output(command + ["-o", there, "--workers", "1"])
    assert out.decode().splitlines()[-1].startswith("4 nominations: 2 answered")
    assert pq.read_table(there).equals(pq.read_table(here))


GASLIB_134 = os.path.join(SHARED, "GasLib-134", "GasLib-134-nominations.zip")


@pytest.mark.skipif(not os.path.exists(GASLIB_134), reason="needs ../shared (GasLib-134)")
def test_gaslib_134_nominations_answer_as_each_read_alone(tmp_path):
    with zipfile.ZipFile(GASLIB_134) as archive:
        archive.extract("GasLib-134-v2.net", str(tmp_path))
        names = sorted(name for name in archive.namelist() if name.endswith(".scn"))
        chosen = names[:3] + names[-3:]     # both folders
        nominations = [(name, archive.read(name).decode("utf-8")) for name in chosen]
    net = str(tmp_path / "GasLib-134-v2.net")
    days = write_zip(str(tmp_path / "days.zip"), nominations)
    output = str(tmp_path / "out.parquet")
    counts = sweep_scenarios(net, days, output)
    table = pq.read_table(output).to_pandas().set_index("scenario")
    assert list(table.index) == chosen and counts.sum() == len(chosen)
    for name, text in nominations:
        status, reason, result = alone(net, name, text, tmp_path)
        row = table.loc[name]
        assert (row["status"], row["reason"]) == (status, reason)
        if result is not None:
            assert [row["p_" + node] for node in result.nodes.index] == list(result.nodes["pressure"])
            assert row["linepack"] == result.totals["linepack"]


# --- large nominations: a cap on their size, reading stopped when interrupted --

def padded(text, size):
    """A nomination of exactly ``size`` bytes: ``text`` with a comment."""
    head = text.index("<boundaryValue")
    filler = size - len(text.encode()) - len("<!---->")
    return text[:head] + "<!--" + "x" * filler + "-->" + text[head:]


CAP = 1 << 16


@pytest.mark.parametrize("where", ["folder", "zip"])
def test_a_nomination_above_the_cap_is_a_bad_input_row_naming_it(net, tmp_path, where):
    chosen = [("at.scn", padded(SCN, CAP)), ("over.scn", padded(SCN, CAP + 1)), ("small.scn", SCN)]
    path = str(tmp_path / "days")
    days = write_folder(path, chosen) if where == "folder" else write_zip(path + ".zip", chosen)
    output = str(tmp_path / "out.parquet")
    counts = sweep_scenarios(net, days, output, max_bytes=CAP)
    table = pq.read_table(output).to_pandas().set_index("scenario")
    assert (counts[Status.OK], counts[Status.BAD_INPUT]) == (2, 1)
    assert table.loc["over.scn", "status"] == "BAD_INPUT"
    size = "%d bytes uncompressed" % (CAP + 1) if where == "zip" else "more than %d bytes" % CAP
    assert table.loc["over.scn", "reason"] == (
        "over.scn: %s, above the cap of 64 KiB (65536 bytes) on a nomination's size" % size)
    # At the cap a nomination is read, and answers as the small one does.
    assert table.loc["at.scn", "status"] == "OK"
    assert table.loc["at.scn", "p_D"] == table.loc["small.scn", "p_D"]
    with pytest.raises(ValueError, match="max_bytes must be a positive number of bytes"):
        ScenarioFiles(days, max_bytes=0)


def test_batches_hold_bounded_bytes_and_reading_stops_when_told(tmp_path):
    chosen = [("d%d.scn" % i, padded(SCN, 40000)) for i in range(5)]
    files = ScenarioFiles(write_zip(str(tmp_path / "days.zip"), chosen))
    assert [len(batch) for batch in files.batches(64, max_batch_bytes=100000)] == [3, 2]
    assert [len(batch) for batch in files.batches(2)] == [2, 2, 1]
    stop = threading.Event()
    batches = files.batches(1, stop)
    assert next(batches)[0][0] == "d0.scn"
    stop.set()
    with pytest.raises(gaslib.Stopped):
        next(batches)


def test_a_composition_reaches_every_nomination_of_a_sweep(net, tmp_path):
    keywords = dict(z_method="gerg-2008", composition={"methane": 92, "ethane": 5, "nitrogen": 3})
    days = write_zip(str(tmp_path / "days.zip"), NOMINATIONS[:2])
    output = str(tmp_path / "out.parquet")
    sweep_scenarios(net, days, output, **keywords)
    table = pq.read_table(output).to_pandas().set_index("scenario")
    for name, text in NOMINATIONS[:2]:
        path = tmp_path / "alone.scn"
        path.write_text(text)
        result = Network.read_gaslib(net, str(path), **keywords).solve()
        assert [table.loc[name, "p_" + node] for node in result.nodes.index] == list(result.nodes["pressure"])


@pytest.fixture(scope="module")
def large_days(tmp_path_factory):
    """A zip of 64 nominations of 12 MB each, mostly one comment: small on disk,
    and seconds of parsing even on a fast machine, so a signal sent once the
    first nomination is reported finds the run still reading."""
    path = str(tmp_path_factory.mktemp("large") / "days.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(64):
            archive.writestr("day%03d.scn" % i, padded(SCN, 12 << 20))
    return path


@pytest.mark.parametrize("signal_name, status", [("SIGINT", 130), ("SIGTERM", 143)])
def test_a_signal_stops_a_run_reading_large_nominations(net, tmp_path, large_days, signal_name, status):
    import signal
    output = tmp_path / "out.parquet"
    output.write_text("old")
    command = [sys.executable, "-m", "ductrix", "network", net, "--scenarios", large_days, "-o", str(output)]
    # A child started here takes Ctrl-C as a terminal would deliver it.
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert child.stdout.readline().startswith(b"defaults applied to day000.scn")
    time.sleep(0.2)      # the threads are now reading and solving the other 63 nominations
    child.send_signal(getattr(signal, signal_name))
    try:
        child.communicate(timeout=60)      # a guard against a run that goes on, not a measure of speed
    except subprocess.TimeoutExpired:
        pass
    finally:
        child.kill()
        child.wait()
    assert child.returncode == status
    assert output.read_text() == "old"
