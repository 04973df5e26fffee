"""The ductrix command line, run as a child process (python -m ductrix)."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API and the command line need Python 3.8 or newer",
                allow_module_level=True)

import json
import os
import subprocess
import sysconfig

from ductrix import Pipeline
from ductrix.cli import main

CLI = [sys.executable, "-m", "ductrix"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def environment(changes=None):
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    env.update(changes or {})
    return env


def run(args, env_changes=None, command=CLI):
    """Run the command line with pipes; returns (stdout, stderr, status)."""
    child = subprocess.Popen(command + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=environment(env_changes))
    out, err = child.communicate()
    return out.decode("utf-8"), err.decode("utf-8"), child.returncode


def run_on_terminal(args, env_changes=None):
    """Run the command line with a pseudo-terminal as standard output."""
    import pty
    master, slave = pty.openpty()
    child = subprocess.Popen(CLI + args, stdout=slave, stderr=subprocess.PIPE,
                             env=environment(env_changes))
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:   # EIO: the child closed the terminal
            break
        if not data:
            break
        chunks.append(data)
    child.stderr.read()
    child.wait()
    os.close(master)
    return b"".join(chunks).decode("utf-8").replace("\r\n", "\n"), child.returncode


SELFTEST_LINES = [
    "Main data used is ",
    "Flow 393038 HHV 38.5 TJpd 363.167112 Pu 6895.000000",
    "N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8936",
    "running testrun Pdownfn() answer should be 3700.000000 kPag -> got 3700.0",
    "running testrun Lengfn() answer should be 1300 km -> got 1300.0",
    "accuracy limit was set at : 0.00000010",
]


def test_default_command_is_the_self_test_without_colour_on_a_pipe():
    default = run([])
    assert default == run(["selftest"])
    out, err, status = default
    assert (err, status) == ("", 0)
    assert "\x1b" not in out
    for line in SELFTEST_LINES:
        assert line in out


@pytest.mark.parametrize("args", [["selftest"], ["solve", "flow"]])
def test_colour_only_on_a_terminal_and_without_no_color(args):
    coloured, status = run_on_terminal(args)
    assert status == 0 and "\x1b[" in coloured
    plain, status = run_on_terminal(args, {"NO_COLOR": "1"})
    assert status == 0 and "\x1b" not in plain
    assert plain.splitlines() == run(args)[0].splitlines()


@pytest.mark.parametrize("args, lines", [
    ([], ["Flow 393038 HHV 38.5 TJpd 363.167112 Pu 6895.000000",
          "Pd 3700.000000 Diam 847.000000 Leng 1300.000000 Deltah 0.000000",
          "Rough 15 Temp 20.0 Eta 11.0 SG 0.6000",
          "N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8936"]),
    (["--pu", "7000", "--temp", "25", "--co2", "3.5"],
     ["Flow 393038 HHV 38.5 TJpd 363.167112 Pu 7000.000000",
      "Rough 15 Temp 25.0 Eta 11.0 SG 0.6000",
      "N2 1.0 CO2 3.5  Dragf 0.97 Z 0.8936"]),
])
def test_report_prints_the_case(args, lines):
    out, err, status = run(["report"] + args)
    assert (err, status) == ("", 0)
    for line in lines:
        assert line in out.splitlines()


@pytest.mark.parametrize("quantity, unit", [
    ("flow", "std m3/h"), ("pu", "kPag"), ("pd", "kPag"), ("diam", "mm"), ("leng", "km"),
])
def test_solve_prints_the_answer_with_its_unit_or_json(quantity, unit):
    options = ["--deltah", "150", "--leng", "900"]
    expected = Pipeline(deltah=150.0, leng=900.0).solve(quantity)
    out, err, status = run(["solve", quantity] + options)
    assert (err, status) == ("", 0)
    assert out.strip().endswith("%.4f %s" % (expected, unit))
    out, err, status = run(["solve", quantity, "--json"] + options)
    answer = json.loads(out)
    assert (answer["quantity"], answer["unit"], answer["value"]) == (quantity, unit, expected)
    assert answer["inputs"]["deltah"] == 150.0 and quantity not in answer["inputs"]


@pytest.mark.parametrize("args", [
    ["solve", "flow", "--pu", "abc"],
    ["solve", "velocity"],
    ["solve"],
    ["report", "--diam"],
    ["profile", "--points", "1"],
    ["profile", "--points", "2.5"],
    ["--bogus"],
    ["selftest", "--pu", "7000"],
])
def test_bad_options_are_usage_errors(args):
    out, err, status = run(args)
    assert status == 2
    assert out == "" and "usage: ductrix" in err and "Traceback" not in err


@pytest.mark.parametrize("args, cause", [
    (["solve", "pd", "--flow", "600000"], "cannot reach the outlet"),
    (["solve", "flow", "--pd", "6895"], "pressures are equal"),
    (["solve", "flow", "--temp", "150"], "outside the range of the NX-19 method"),
    (["solve", "leng", "--pu", "nan"], "pu must be finite"),
    (["profile", "--flow", "600000"], "cannot reach the outlet"),
    (["profile", "--csv", os.path.join("no-such-directory", "profile.csv")], "no-such-directory"),
])
def test_infeasible_cases_fail_with_one_line_naming_the_cause(args, cause):
    out, err, status = run(args)
    assert status == 1 and out == ""
    assert err.startswith("ductrix: error: ") and cause in err
    assert err.count("\n") == 1


@pytest.mark.parametrize("command", [[], ["selftest"], ["report"], ["solve"], ["profile"]])
def test_help_on_every_command(command):
    out, err, status = run(command + ["--help"])
    assert (err, status) == ("", 0)
    assert out.startswith("usage: ductrix")
    if command in (["report"], ["solve"], ["profile"]):
        assert "--pu X" in out and "upstream pressure [kPag] (default 6895)" in out


def test_profile_table_csv_and_json_agree(tmpdir):
    csv_path = str(tmpdir.join("profile.csv"))
    expected = Pipeline(deltah=-50.0).profile(points=4)
    out, err, status = run(["profile", "--points", "4", "--deltah", "-50", "--csv", csv_path, "--json"])
    assert (err, status) == ("", 0)
    assert [(row["km"], row["kPag"]) for row in json.loads(out)] == expected
    with open(csv_path) as written:
        rows = written.read().splitlines()
    assert rows[0] == "distance_km,pressure_kPag"
    assert [tuple(float(cell) for cell in row.split(",")) for row in rows[1:]] == expected
    table = run(["profile", "--points", "4", "--deltah", "-50"])[0].splitlines()
    assert len(table) == 5 and table[-1].split() == ["1300.000", "%.3f" % expected[-1][1]]


def test_profile_plot_is_a_png(tmpdir):
    pytest.importorskip("matplotlib")
    png = str(tmpdir.join("profile.png"))
    out, err, status = run(["profile", "--points", "6", "--plot", png])
    assert (err, status) == ("", 0)
    with open(png, "rb") as picture:
        assert picture.read(8) == PNG_SIGNATURE


def test_plot_without_matplotlib_is_a_clear_one_line_error(monkeypatch, tmpdir, capsys):
    for name in ("matplotlib", "matplotlib.backends", "matplotlib.backends.backend_agg",
                 "matplotlib.figure"):
        monkeypatch.setitem(sys.modules, name, None)
    png = str(tmpdir.join("profile.png"))
    assert main(["profile", "--points", "3", "--plot", png]) == 1
    err = capsys.readouterr().err
    assert err == "ductrix: error: --plot needs matplotlib, which is not installed " \
                  "(pip install matplotlib)\n"
    assert not os.path.exists(png)


def test_main_returns_exit_codes_in_process(capsys):
    assert main(["solve", "pu", "--json"]) == 0
    assert json.loads(capsys.readouterr().out)["value"] == Pipeline().solve_pu()
    assert main(["solve", "pu", "--pd", "x"]) == 2
    assert main(["solve", "pd", "--flow", "6e5"]) == 1


@pytest.mark.skipif(not os.environ.get("DUCTRIX_INSTALLED"), reason="needs the pip-installed package")
def test_installed_console_script():
    script = os.path.join(sysconfig.get_path("scripts"), "ductrix")
    out, err, status = run(["solve", "diam", "--json"], command=[script])
    assert (err, status) == ("", 0)
    assert json.loads(out)["value"] == Pipeline().solve_diam()


def test_selftest_in_process_runs_on_the_design_case(capsys):
    Pipeline(pu=5000.0, pd=1000.0).write_data_set()
    assert main([]) == 0
    out = capsys.readouterr().out
    assert "answer should be 3700.000000 kPag -> got 3700.0" in out and "\x1b" not in out
