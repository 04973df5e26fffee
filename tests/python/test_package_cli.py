"""The ductrix command line, run as a child process (python -m ductrix)."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API and the command line need Python 3.8 or newer",
                allow_module_level=True)

import json
import os
import signal
import subprocess
import sysconfig
import time

import _ductrix
from ductrix import PCONV, Pipeline, z_factor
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
@pytest.mark.parametrize("env, colour", [
    ({}, True),
    ({"NO_COLOR": ""}, True),          # only a non-empty NO_COLOR turns colour off
    ({"NO_COLOR": "1"}, False),
    ({"TERM": "dumb"}, False),
])
def test_colour_only_on_a_terminal_without_no_color_or_a_dumb_terminal(args, env, colour):
    out, status = run_on_terminal(args, env)
    assert status == 0 and ("\x1b[" in out) == colour
    if not colour:
        assert out.splitlines() == run(args)[0].splitlines()


@pytest.mark.parametrize("args, lines", [
    ([], ["Flow 393038 HHV 38.5 TJpd 363.167112 Pu 6895.000000",
          "Pd 3700.000000 Diam 847.000000 Leng 1300.000000 Deltah 0.000000",
          "Rough 15 Temp 20.0 Eta 11.0 SG 0.6000",
          "N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8936"]),
    (["--pu", "7000", "--temp", "25", "--co2", "3.5"],
     ["Flow 393038 HHV 38.5 TJpd 363.167112 Pu 7000.000000",
      "Rough 15 Temp 25.0 Eta 11.0 SG 0.6000",
      "N2 1.0 CO2 3.5  Dragf 0.97 Z 0.9029"]),
    # Z is this case's, not the design case's 0.8936
    (["--pu", "1000", "--pd", "500", "--temp", "50"],
     ["Rough 15 Temp 50.0 Eta 11.0 SG 0.6000",
      "N2 1.0 CO2 2.0  Dragf 0.97 Z 0.9890"]),
    # outside the gas method's range: no Z, and the report still prints
    (["--temp", "150"], ["N2 1.0 CO2 2.0  Dragf 0.97 Z nan"]),
    # Z by the case's own method, at the mean pressure of its ends
    (["--z-method", "aga8-gross1"], ["N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8878"]),
    (["--z-method", "aga8-gross2", "--friction", "colebrook"], ["N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8912"]),
    (["--z-method", "aga8-gross2", "--pu", "1000", "--pd", "500", "--temp", "50"],
     ["N2 1.0 CO2 2.0  Dragf 0.97 Z %.4f" % z_factor(_ductrix.Pipefns_pavf1(None, 1000 + PCONV, 500 + PCONV) - PCONV,
                                                      50.0, method="aga8-gross2")]),
    (["--z-method", "aga8-gross1", "--temp", "150"], ["N2 1.0 CO2 2.0  Dragf 0.97 Z nan"]),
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


@pytest.mark.parametrize("args, message", [
    (["solve", "flow", "--pu", "abc"], "argument --pu: pu must be a number, not 'abc'"),
    (["solve", "velocity"], "invalid choice: 'velocity'"),
    (["solve"], "the following arguments are required: quantity"),
    (["report", "--diam"], "argument --diam: expected one argument"),
    (["profile", "--points", "1"], "argument --points: must be from 2 to 1000000"),
    (["profile", "--points", "1000001"], "argument --points: must be from 2 to 1000000"),
    (["profile", "--points", "9" * 309], "argument --points: must be from 2 to 1000000"),
    (["profile", "--points", "9" * 5000], "argument --points: must be from 2 to 1000000"),
    (["profile", "--points", "1e9"], "argument --points: invalid int value: '1e9'"),
    (["profile", "--points", "2.5"], "argument --points: invalid int value: '2.5'"),
    (["profile", "--csv", ""], "argument --csv: the file name is empty"),
    (["profile", "--plot", ""], "argument --plot: the file name is empty"),
    (["--bogus"], "unrecognized arguments: --bogus"),
    (["selftest", "--pu", "7000"], "unrecognized arguments: --pu 7000"),
])
def test_bad_options_are_usage_errors(capsys, args, message):
    assert main(args) == 2
    out, err = capsys.readouterr()
    assert out == "" and err.startswith("usage: ductrix") and message in err.splitlines()[-1]


@pytest.mark.parametrize("args, case", [
    (["--deltah", "-1e3"], dict(deltah=-1e3)),
    (["--deltah", "-.5", "--temp", "-1E+1"], dict(deltah=-0.5, temp=-10.0)),
    (["--deltah=-25", "--temp", "-5."], dict(deltah=-25.0, temp=-5.0)),
    (["--flow", "nan"], {}),             # the unknown's own option is ignored, whatever it holds
    (["--flow", "-inf", "--pd", "3000"], dict(pd=3000.0)),
])
def test_negative_numbers_are_option_values(capsys, args, case):
    assert main(["solve", "flow", "--json"] + args) == 0
    assert json.loads(capsys.readouterr().out)["value"] == Pipeline(**case).solve_flow()


@pytest.mark.parametrize("option", ["--pu", "--temp"])
@pytest.mark.parametrize("value", ["-inf", "-Infinity", "-nan"])
def test_negative_infinities_reach_the_case_checks(capsys, option, value):
    assert main(["solve", "pd", option, value]) == 1
    assert "%s must be finite" % option[2:] in capsys.readouterr().err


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


def close_standard_output():
    os.close(1)


@pytest.mark.parametrize("args", [[], ["report"], ["solve", "flow"], ["profile"], ["--help"],
                                  ["sweep", "flow", "cases.csv", "-o", "out.csv"]])
def test_a_closed_standard_output_is_one_line_on_standard_error(args):
    child = subprocess.Popen(CLI + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=close_standard_output, env=environment())
    err = child.communicate()[1].decode()
    assert (child.returncode, err) == (1, "ductrix: error: standard output is closed\n")


def test_a_full_standard_output_is_one_line_on_standard_error():
    with open("/dev/full", "w") as full:
        child = subprocess.Popen(CLI + ["solve", "flow"], stdout=full, stderr=subprocess.PIPE,
                                 env=environment())
        err = child.communicate()[1].decode()
    assert (child.returncode, err) == (1, "ductrix: error: standard output: No space left on device\n")


@pytest.mark.parametrize("args", [["profile", "--points", "200000"],
                                  ["profile", "--points", "200000", "--json"]])
def test_a_closed_pipe_ends_quietly(args):
    child = subprocess.Popen(CLI + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=environment())
    first = child.stdout.read(100)
    child.stdout.close()
    err = child.stderr.read()
    child.wait()
    assert first and (err, child.returncode) == (b"", 141)


@pytest.mark.parametrize("args, message", [
    (["--plot", "{dir}"], "cannot write {dir}: it is a directory"),
    (["--plot", "/dev/full"], "--plot /dev/full: the file name needs a suffix naming its format"),
    (["--plot", "{dir}/out"], "--plot {dir}/out: the file name needs a suffix naming its format"),
    (["--csv", "{dir}/x.csv", "--plot", "{dir}/y.txt"], "matplotlib cannot write .txt files"),
    (["--csv", "{dir}/same.png", "--plot", "{dir}/same.png"], "name the same file"),
    (["--csv", "{dir}/missing/x.csv"], "directory {dir}/missing does not exist"),
    (["--csv", "/dev/full"], "cannot write /dev/full: No space left on device"),
    (["--csv", "{dir}/x.csv", "--flow", "600000"], "cannot reach the outlet"),
])
def test_outputs_are_checked_first_and_written_whole_or_not_at_all(tmpdir, capsys, args, message):
    if "--plot" in args:
        pytest.importorskip("matplotlib")
    tmpdir.join("x.csv").write("old")
    args = [arg.format(dir=str(tmpdir)) for arg in args]
    assert main(["profile", "--points", "5"] + args) == 1
    out, err = capsys.readouterr()
    assert out == "" and err.startswith("ductrix: error: ") and err.count("\n") == 1
    assert message.format(dir=str(tmpdir)) in err
    assert os.listdir(str(tmpdir)) == ["x.csv"] and tmpdir.join("x.csv").read() == "old"


@pytest.mark.parametrize("name, signature", [
    ("profile.png", PNG_SIGNATURE), ("profile.svg", b"<?xml"), ("Profile.PDF", b"%PDF"),
])
def test_plot_is_written_at_the_path_given_in_the_format_of_its_suffix(tmpdir, capsys, name, signature):
    pytest.importorskip("matplotlib")
    picture = tmpdir.join(name)
    picture.write("old")
    assert main(["profile", "--points", "4", "--plot", str(picture)]) == 0
    assert picture.read_binary().startswith(signature)
    assert os.listdir(str(tmpdir)) == [name]


def limit_file_size():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))


def test_ctrl_c_termination_or_a_full_disk_leave_the_old_csv(tmpdir):
    csv_path = tmpdir.join("p.csv")
    csv_path.write("old")
    for stop, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        child = subprocess.Popen(CLI + ["profile", "--points", "1000000", "--csv", str(csv_path)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
        while len(os.listdir(str(tmpdir))) < 2 and child.poll() is None:
            time.sleep(0.005)
        child.send_signal(stop)
        assert (child.communicate()[1], child.returncode) == (b"", status)
        assert os.listdir(str(tmpdir)) == ["p.csv"] and csv_path.read() == "old"

    child = subprocess.Popen(CLI + ["profile", "--points", "100000", "--csv", str(csv_path)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment(),
                             preexec_fn=limit_file_size)
    err = child.communicate()[1].decode()
    assert (child.returncode, err) == (1, "ductrix: error: cannot write %s: File too large\n" % csv_path)
    assert os.listdir(str(tmpdir)) == ["p.csv"] and csv_path.read() == "old"
