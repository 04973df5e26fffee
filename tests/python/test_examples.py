"""Every script of examples/ runs to the end and prints its result, from any
working directory, and the commands the tutorial builds on (a network from
the example's tables, drawn; a folder of GasLib nominations) work on the
examples' files."""

import glob
import os
import subprocess
import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the examples use the modern API (Python 3.8 or newer)", allow_module_level=True)

import _ductrix  # noqa: E402
import ductrix  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# Script: (modules it needs beyond ductrix, text its output must hold).
SCRIPTS = {
    "line.py": ((), ["flow: 401850.6 std m3/h",
                     "inlet pressure for 3700 kPag at the outlet: 7596.1 kPag",
                     "km  1300.0    3700.0 kPag",
                     "600000 std m3/h: NO_SOLUTION (no downstream pressure"]),
    "hydrogen_blend.py": ((), ["   0       37.73", "394001", "4129",
                               " 100       12.09", "989224", "3323"]),
    "network.py": (("pandas",), ["network solved in", "no pressure bound violated",
                                 "compressor booster: 450000 std m3/h", "max_power",
                                 "1 node below pmin: plant 2722.07 kPag (277.93 kPa below 3000)"]),
    "gaslib_nomination.py": (("pandas",), ["default: compressor station: ratio 1 (idle",
                                           "1 node below pmin: city 2058.90 kPag (941.10 kPa below 3000)",
                                           "compressor station: 421966 std m3/h, ratio 1.4000",
                                           "monday ", "tuesday ", "wednesday "]),
    "sweep.py": (("pandas", "pyarrow"), ["401850.6", "NO_SOLUTION", "blank: pd is empty",
                                         "3 of 5 rows answered"]),
}


def environment():
    """This interpreter's path to the module and the package, for a child."""
    env = dict(os.environ)
    here = [os.path.dirname(os.path.abspath(_ductrix.__file__)),
            os.path.dirname(os.path.dirname(os.path.abspath(ductrix.__file__)))]
    env["PYTHONPATH"] = os.pathsep.join(here + [p for p in [env.get("PYTHONPATH")] if p])
    env["MPLBACKEND"] = "Agg"
    return env


def run(args, cwd):
    child = subprocess.run([sys.executable] + args, cwd=str(cwd), env=environment(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return child.returncode, child.stdout.decode("utf-8"), child.stderr.decode("utf-8")


def needs(*modules):
    for module in modules:
        pytest.importorskip(module)


def test_every_example_script_is_tested():
    found = sorted(os.path.basename(p) for p in glob.glob(os.path.join(EXAMPLES, "*.py")))
    assert found == sorted(SCRIPTS)


@pytest.mark.parametrize("script", sorted(SCRIPTS))
def test_an_example_runs_and_prints_its_result(script, tmp_path):
    modules, expected = SCRIPTS[script]
    needs(*modules)
    status, out, err = run([os.path.join(EXAMPLES, script)], tmp_path)
    assert status == 0, err
    for text in expected:
        assert text in out, (text, out)


def test_the_example_network_solves_and_is_drawn_from_the_command_line(tmp_path):
    needs("pandas", "matplotlib")
    drawing = tmp_path / "network.png"
    status, out, err = run(["-m", "ductrix", "network", os.path.join(EXAMPLES, "network"),
                            "--plot", str(drawing)], tmp_path)
    assert status == 0, err
    assert out.startswith("network solved in")
    assert "compressor booster: 330000 std m3/h" in out
    with open(str(drawing), "rb") as image:
        assert image.read(8) == b"\x89PNG\r\n\x1a\n"


def test_the_example_nominations_sweep_to_one_row_each(tmp_path):
    needs("pandas", "pyarrow")
    gaslib = os.path.join(EXAMPLES, "gaslib")
    table = tmp_path / "days.csv"
    status, out, err = run(["-m", "ductrix", "network", os.path.join(gaslib, "tiny.net"),
                            "--scenarios", os.path.join(gaslib, "nominations"),
                            "--controls", os.path.join(gaslib, "controls.csv"), "-o", str(table)],
                           tmp_path)
    assert status == 0, err
    assert "3 nominations: 3 answered" in out
    import pandas as pd
    days = pd.read_csv(str(table))
    assert list(days["scenario"]) == ["monday.scn", "tuesday.scn", "wednesday.scn"]
    assert list(days["status"]) == ["OK"] * 3
    assert days["p_city"].round(1).tolist() == [5988.3, 4904.4, 6888.2]
