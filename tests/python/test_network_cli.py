"""ductrix network: its arguments, its one-line refusals and its outputs."""

import os
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the command line needs Python 3.8 or newer", allow_module_level=True)

pytest.importorskip("pandas")

from ductrix import _core  # noqa: E402
from ductrix.cli import main  # noqa: E402

from test_network_gaslib import NET, SCN  # noqa: E402


@pytest.fixture
def gaslib_files(tmp_path):
    (tmp_path / "tiny.net").write_text(NET)
    (tmp_path / "tiny.scn").write_text(SCN)
    return str(tmp_path / "tiny.net"), str(tmp_path / "tiny.scn")


def run(capsys, *argv):
    status = main(list(argv))
    out, err = capsys.readouterr()
    return out, err, status


def test_help_names_the_inputs_and_outputs(capsys):
    out, _, status = run(capsys, "network", "--help")
    assert status == 0
    for option in ("--scenario", "--controls", "--json", "--csv DIR", "--plot", "--temp", "--z-method"):
        assert option in out
    for design_only in ("--pu", "--leng", "--flow"):
        assert design_only not in out


@pytest.mark.parametrize("arguments, status, message", [
    # a folder of CSVs takes neither a nomination nor controls
    (["{tmp}", "--scenario", "{scn}"], 2, "--scenario applies to a GasLib .net file, not to"),
    (["{tmp}", "--controls", "c.csv"], 2, "--controls applies to a GasLib .net file"),
    (["{tmp}/absent.net"], 1, "ductrix: error: cannot read {tmp}/absent.net: No such file"),
    (["{tmp}/absent"], 1, "ductrix: error: cannot read {tmp}/absent: No such file or directory"),
    (["{scn}"], 1, "neither a GasLib .net file nor a folder of network CSV files"),
    (["{net}", "--scenario", "{net}"], 1, "not a GasLib scenario file"),
    (["{net}", "--controls", "{tmp}/absent.csv"], 1, "cannot read {tmp}/absent.csv"),
    # outputs are refused before anything is read
    (["{tmp}/absent.net", "--plot", "{tmp}/drawing.xyz"], 1, "matplotlib cannot write .xyz files"),
    (["{tmp}/absent.net", "--csv", "{scn}"], 1, "it exists and is not a folder"),
    (["{tmp}/absent.net", "--csv", "{tmp}/no/such/dir"], 1, "does not exist"),
    (["{net}", "--z-method", "papay"], 2,
     "argument --z-method: z_method must be one of %s, not 'papay'" % ", ".join(_core.Z_METHODS)),
])
def test_refusals(capsys, gaslib_files, arguments, status, message):
    net, scn = gaslib_files
    tmp = os.path.dirname(net)
    if any("--plot" == argument for argument in arguments):
        pytest.importorskip("matplotlib")
    fill = dict(tmp=tmp, net=net, scn=scn)
    out, err, got = run(capsys, "network", *[argument.format(**fill) for argument in arguments])
    assert got == status
    assert message.format(**fill) in err
    assert out == ""
    if status == 1:
        assert err.count("\n") == 1
    assert sorted(os.listdir(tmp)) == ["tiny.net", "tiny.scn"]   # nothing left behind


def test_a_malformed_file_is_one_line_naming_the_element(capsys, gaslib_files):
    net, scn = gaslib_files
    with open(net, "w") as handle:
        handle.write(NET.replace('<diameter unit="mm" value="500"/>', '<diameter unit="inch" value="20"/>'))
    out, err, status = run(capsys, "network", net, "--scenario", scn)
    assert (out, status) == ("", 1)
    assert err == "ductrix: error: %s: pipe 'P2': diameter: unknown unit 'inch' (known: cm, km, m, meter, " \
                  "mm)\n" % net


def test_a_network_without_an_answer_names_the_cause_after_the_defaults(capsys, gaslib_files, tmp_path):
    net, scn = gaslib_files
    controls = tmp_path / "controls.csv"
    controls.write_text("name,pressure\nS2,100\n")
    out, err, status = run(capsys, "network", net, "--scenario", scn, "--controls", str(controls))
    assert status == 1
    assert out.startswith("defaults applied") and "network solved" not in out
    assert err.startswith("ductrix: error: node ") and "cannot be supplied" in err
    assert err.count("\n") == 1


def test_an_unknown_element_in_the_controls_is_refused(capsys, gaslib_files, tmp_path):
    net, scn = gaslib_files
    controls = tmp_path / "controls.csv"
    controls.write_text("name,discharge\nCS01,7000\n")
    out, err, status = run(capsys, "network", net, "--scenario", scn, "--controls", str(controls))
    assert (out, status) == ("", 1)
    assert "controls.csv: row 1: no element 'CS01' in" in err


def test_a_gaslib_file_solved_with_its_defaults_printed(capsys, gaslib_files):
    net, scn = gaslib_files
    out, err, status = run(capsys, "network", net, "--scenario", scn)
    assert (err, status) == ("", 0)
    lines = out.splitlines()
    assert lines[0] == "defaults applied (GasLib fixes no set points; --controls overrides any):"
    assert "  compressor CS: ratio 1 (idle: it passes the gas at its suction pressure); its " \
           "pressureInMin 2000.000 kPag bounds its suction node B, its pressureOutMax 8000.000 " \
           "kPag bounds its discharge node C" in lines
    assert any(line.startswith("network solved in ") for line in lines)
    assert "lowest pressure 4500.00 kPag at node D" in out
    assert "regulator CV: " in out and ", active, " in out


def test_outputs_json_csv_and_plot(capsys, gaslib_files, tmp_path):
    pytest.importorskip("matplotlib")
    import json
    net, scn = gaslib_files
    folder, picture = tmp_path / "tables", tmp_path / "net.png"
    out, err, status = run(capsys, "network", net, "--scenario", scn, "--json", "--csv", str(folder),
                           "--plot", str(picture), "--temp", "15")
    assert (err, status) == ("", 0)
    answer = json.loads(out)
    assert any(line.startswith("compressor CS: ratio 1") for line in answer["defaults_applied"])
    pressures = dict((row["name"], row["pressure"]) for row in answer["nodes"])
    assert pressures["D"] == pytest.approx(4500.0)
    assert answer["totals"]["supply"] > 0
    assert sorted(os.listdir(str(folder))) == [
        "compressors.csv", "nodes.csv", "pipes.csv", "regulators.csv", "resistors.csv", "totals.csv",
        "valves.csv"]
    with open(str(picture), "rb") as image:
        assert image.read(8) == b"\x89PNG\r\n\x1a\n"
    # --temp replaced the file's gas temperature: another answer.
    default = json.loads(run(capsys, "network", net, "--scenario", scn, "--json")[0])
    assert default["totals"]["linepack"] != answer["totals"]["linepack"]


def test_a_folder_of_tables_is_solved_and_a_node_without_coordinates_cannot_be_drawn(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    folder = tmp_path / "loop"
    folder.mkdir()
    (folder / "nodes.csv").write_text("name,x,y,pressure,demand\nS,0,0,5000,\nA,10,0,,30000\nB,,,,20000\n")
    (folder / "pipes.csv").write_text("name,from,to,leng,diam\nSA,S,A,20,400\nAB,A,B,10,300\nSB,S,B,25,300\n")
    out, err, status = run(capsys, "network", str(folder))
    assert (err, status) == ("", 0)
    assert not out.startswith("defaults applied")
    assert "lowest pressure" in out
    picture = tmp_path / "loop.png"
    out, err, status = run(capsys, "network", str(folder), "--plot", str(picture))
    assert (out, status) == ("", 1)
    assert err == "ductrix: error: --plot: node B has no coordinates (x, y) to be drawn at\n"
    assert not picture.exists() and sorted(os.listdir(str(tmp_path))) == ["loop"]


LOOP_NODES = "name,pressure,demand\nS,5000,\nA,,30000\nB,,20000\n"
LOOP_PIPES = "name,from,to,leng,diam\nSA,S,A,20,400\nAB,A,B,10,300\nSB,S,B,25,300\n"


@pytest.mark.parametrize("csv, controls, message", [
    # the network's own folder: its nodes.csv would be replaced
    ("{loop}", None, "cannot write {loop}/nodes.csv: it is the same file as the input {loop}/nodes.csv"),
    # the same folder through a link
    ("{tmp}/link", None, "cannot write {tmp}/link/nodes.csv: it is the same file as the input {loop}/nodes.csv"),
    # a GasLib network's controls under a table's name in the output folder
    ("{tmp}/out", "{tmp}/out/compressors.csv",
     "cannot write {tmp}/out/compressors.csv: it is the same file as the input {tmp}/out/compressors.csv"),
])
def test_csv_tables_never_replace_an_input(capsys, gaslib_files, tmp_path, csv, controls, message):
    net, scn = gaslib_files
    loop, out = tmp_path / "loop", tmp_path / "out"
    loop.mkdir()
    out.mkdir()
    (loop / "nodes.csv").write_text(LOOP_NODES)
    (loop / "pipes.csv").write_text(LOOP_PIPES)
    (out / "compressors.csv").write_text("name,ratio\nCS,1.2\n")
    os.symlink(str(loop), str(tmp_path / "link"))
    fill = dict(tmp=str(tmp_path), loop=str(loop))
    before = dict((str(path), path.read_bytes()) for path in tmp_path.rglob("*.csv"))
    argv = [net, "--scenario", scn, "--controls", controls.format(**fill)] if controls else [str(loop)]
    stdout, err, status = run(capsys, "network", *(argv + ["--csv", csv.format(**fill)]))
    assert (stdout, status) == ("", 1)
    assert err == "ductrix: error: %s\n" % message.format(**fill)
    # Refused before any work: every file as it was, nothing added.
    assert dict((str(path), path.read_bytes()) for path in tmp_path.rglob("*.csv")) == before
    assert not [name for name in os.listdir(str(tmp_path)) + os.listdir(str(loop)) + os.listdir(str(out))
                if name.endswith(".part")]


def test_csv_tables_are_written_whole_with_the_other_outputs_or_not_at_all(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    loop = tmp_path / "loop"
    loop.mkdir()
    (loop / "nodes.csv").write_text("name,x,y,pressure,demand\nS,0,0,5000,\nA,10,0,,30000\nB,5,5,,20000\n")
    (loop / "pipes.csv").write_text(LOOP_PIPES)
    tables = tmp_path / "tables"
    # A network without an answer: no folder made, no drawing.
    (loop / "nodes.csv").write_text("name,x,y,pressure,demand\nS,0,0,5000,\nA,10,0,,30000\nB,5,5,,9e9\n")
    _, err, status = run(capsys, "network", str(loop), "--csv", str(tables), "--plot", str(tmp_path / "n.png"))
    assert status == 1 and "cannot be supplied" in err
    assert sorted(os.listdir(str(tmp_path))) == ["loop"]
    # With an answer: the folder made, every table in it, and the drawing.
    (loop / "nodes.csv").write_text("name,x,y,pressure,demand\nS,0,0,5000,\nA,10,0,,30000\nB,5,5,,20000\n")
    _, err, status = run(capsys, "network", str(loop), "--csv", str(tables), "--plot", str(tmp_path / "n.png"))
    assert (err, status) == ("", 0)
    assert sorted(os.listdir(str(tables))) == [
        "compressors.csv", "nodes.csv", "pipes.csv", "regulators.csv", "resistors.csv", "totals.csv",
        "valves.csv"]
    assert (tables / "nodes.csv").read_text().startswith("name,pressure,demand,")
    assert sorted(os.listdir(str(tmp_path))) == ["loop", "n.png", "tables"]
