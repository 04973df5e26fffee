"""ductrix network: its arguments, its one-line refusals and its outputs."""

import os
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the command line needs Python 3.8 or newer", allow_module_level=True)

pytest.importorskip("pandas")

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
    (["{net}", "--z-method", "papay"], 2, "invalid choice: 'papay'"),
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
    assert err == "ductrix: error: %s: pipe 'P2': diameter: unknown unit 'inch' (known: cm, km, m, meter, mm)\n" % net


def test_an_unknown_element_in_the_controls_is_refused(capsys, gaslib_files, tmp_path):
    net, scn = gaslib_files
    controls = tmp_path / "controls.csv"
    controls.write_text("name,discharge\nCS01,7000\n")
    out, err, status = run(capsys, "network", net, "--scenario", scn, "--controls", str(controls))
    assert (out, status) == ("", 1)
    assert "controls.csv: row 1: no element 'CS01' in" in err
