"""ductrix sweep, run as a child process: files in and out, the summary,
failures and usage errors, the progress bar, and an output that is whole or
absent after a failure, a full disk or Ctrl-C."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the sweep command needs Python 3.8 or newer", allow_module_level=True)

import os
import re
import resource
import signal
import subprocess
import time

pd = pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")
pytest.importorskip("pyarrow.parquet")

from ductrix import sweep  # noqa: E402
from ductrix.cli import main  # noqa: E402

CLI = [sys.executable, "-m", "ductrix", "sweep"]
SUMMARY = re.compile(r"^(\d+) rows: (\d+) answered, (\d+) BAD_INPUT, (\d+) GAS_OUT_OF_RANGE, "
                     r"(\d+) NO_SOLUTION, (\d+) CHOKED; (.+) written in [\d.]+ s\n$")

CASES = pd.DataFrame({
    "id": ["a", "b", "c", "d"],
    "pu": [7000.0, 6500.0, 3000.0, 7000.0],
    "pd": ["3700", "3600", "3650", "x"],
})


def run(args, preexec_fn=None, **streams):
    streams.setdefault("stdout", subprocess.PIPE)
    streams.setdefault("stderr", subprocess.PIPE)
    child = subprocess.Popen(CLI + args, preexec_fn=preexec_fn, **streams)
    out, err = child.communicate()
    return (out or b"").decode(), (err or b"").decode(), child.returncode


def read(path):
    if path.endswith(".parquet"):
        return pd.read_parquet(path)
    table = pd.read_csv(path, dtype={"id": str})
    table["reason"] = table["reason"].fillna("")
    return table


@pytest.fixture
def files(tmp_path):
    """The cases as CSV and Parquet in a directory of their own; ``left()``
    lists what is in it."""
    class Files(object):
        dir = tmp_path
        csv = str(tmp_path / "cases.csv")
        parquet = str(tmp_path / "cases.parquet")

        def path(self, name):
            return str(tmp_path / name)

        def left(self):
            return sorted(os.listdir(str(tmp_path)))
    CASES.to_csv(Files.csv, index=False)
    CASES.to_parquet(Files.parquet, index=False)
    return Files()


@pytest.mark.parametrize("source, target", [("cases.csv", "out.parquet"), ("cases.parquet", "out.csv")])
def test_sweep_writes_the_table_and_one_summary_line(files, source, target):
    out, err, status = run(["flow", files.path(source), "-o", files.path(target), "--threads", "1"])
    assert (err, status) == ("", 0)
    assert SUMMARY.match(out).groups()[:7] == ("4", "2", "1", "0", "1", "0", files.path(target))
    written = read(files.path(target))
    expected = sweep.solve_table("flow", files.path(source))
    pd.testing.assert_frame_equal(written, expected, check_dtype=False)
    assert files.left() == sorted(["cases.csv", "cases.parquet", target])


def test_case_options_fill_columns_the_file_lacks(files):
    out, err, status = run(["pd", files.csv, "-o", files.path("out.csv"), "--flow", "-5e5",
                            "--deltah", "-1e2"])
    assert status == 0, err
    written = read(files.path("out.csv"))
    assert list(written.columns) == ["id", "pu", "flow", "deltah", "pd", "status", "reason"]
    assert set(written["flow"]) == {-500000.0} and set(written["status"]) == {"BAD_INPUT"}
    assert written["reason"][0] == "flow must be above 0 std m3/h, not -500000"


@pytest.mark.parametrize("args, status, message", [
    (["flow", "{dir}/missing.csv", "-o", "{dir}/out.csv"], 1, "missing.csv: No such file or directory"),
    (["flow", "{dir}/cases.txt", "-o", "{dir}/out.csv"], 1, "cases.txt: unknown file type '.txt'"),
    (["flow", "{csv}", "-o", "{dir}/out.json"], 1, "out.json: unknown file type '.json'"),
    (["flow", "{dir}/header.csv", "-o", "{dir}/out.csv"], 1, "header.csv: no rows"),
    (["flow", "{dir}/ragged.csv", "-o", "{dir}/out.csv"], 1, "ragged.csv: "),
    (["flow", "{dir}/typo.csv", "-o", "{dir}/out.csv"], 1, "'PU' differs from the case keyword 'pu'"),
    (["flow", "{csv}", "-o", "{dir}/no-such-dir/out.csv"], 1, "directory {dir}/no-such-dir does not exist"),
    (["flow", "{csv}", "-o", "{dir}/folder.csv"], 1, "cannot write {dir}/folder.csv: it is a directory"),
    (["flow", "{csv}", "-o", "{dir}/out.csv", "--pu", "7000"], 2,
     "--pu: {csv} already has a column 'pu'"),
    (["flow", "{csv}"], 2, "the following arguments are required: -o/--output"),
    (["flow", "{csv}", "-o", ""], 2, "argument -o/--output: the file name is empty"),
    (["flow", "{csv}", "-o", "{dir}/out.csv", "--workers", "0"], 2, "argument --workers: must be from 1 to"),
    (["flow", "{csv}", "-o", "{dir}/out.csv", "--workers", "3000000000"], 2,
     "argument --workers: must be from 1 to"),
    (["flow", "{csv}", "-o", "{dir}/out.csv", "--threads", "3000000000"], 2,
     "argument --threads: must be from 1 to 1024"),
    (["flow", "{csv}", "-o", "{dir}/out.csv", "--threads", "0"], 2, "argument --threads: must be from 1 to 1024"),
    (["flow", "{csv}", "-o", "{dir}/out.csv", "--workers", "1", "--scheduler", "x"], 2,
     "not allowed with argument"),
    (["speed", "{csv}", "-o", "{dir}/out.csv"], 2, "invalid choice: 'speed'"),
])
def test_failures_and_usage_errors_leave_no_file(files, capsys, args, status, message):
    with open(files.path("header.csv"), "w") as header:
        header.write("id,pu\n")
    with open(files.path("ragged.csv"), "w") as ragged:
        ragged.write("id,pu\n1,7000\n2,7000,3\n")
    with open(files.path("typo.csv"), "w") as typo:
        typo.write("id,PU\n1,7000\n")
    with open(files.path("out.csv"), "w") as old:
        old.write("old")
    os.mkdir(files.path("folder.csv"))
    before = files.left()
    names = {"dir": str(files.dir), "csv": files.csv}
    got = main(["sweep"] + [arg.format(**names) for arg in args])
    out, err = capsys.readouterr()
    assert (out, got) == ("", status)
    assert message.format(**names) in err and "Traceback" not in err
    assert err.count("\n") == 1 if status == 1 else err.startswith("usage: ductrix sweep")
    assert files.left() == before
    with open(files.path("out.csv")) as old:
        assert old.read() == "old"


def test_sweep_without_pyarrow_names_the_extra(monkeypatch, files, capsys):
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    assert main(["sweep", "flow", files.csv, "-o", files.path("out.csv")]) == 1
    assert capsys.readouterr().err == ("ductrix: error: sweeps need pyarrow, which is not installed "
                                       "(pip install 'ductrix[sweep]')\n")
    assert files.left() == ["cases.csv", "cases.parquet"]


def test_progress_bar_only_on_a_terminal(files):
    import pty
    master, slave = pty.openpty()
    try:
        out, _, status = run(["flow", files.csv, "-o", files.path("out.csv")], stderr=slave)
        os.close(slave)
        drawn = os.read(master, 65536).decode()
    finally:
        os.close(master)
    assert status == 0 and SUMMARY.match(out)
    assert re.search(r"\r\[#+\]  4 of ~?4 rows  100%  [\d,]+ rows/s", drawn)
    assert drawn.endswith("\r")        # the line is cleared at the end
    assert run(["flow", files.csv, "-o", files.path("out.csv")])[1] == ""


def big_cases(path, rows):
    import numpy as np
    pa.parquet.write_table(pa.table({"pu": np.linspace(6000, 8000, rows), "flow": np.full(rows, 3e5)}),
                           path)


def test_ctrl_c_leaves_the_old_file_and_no_temporary_one(files):
    source = files.path("big.parquet")
    big_cases(source, 400000)
    target = files.path("out.parquet")
    with open(target, "w") as old:
        old.write("old")
    child = subprocess.Popen(CLI + ["pd", source, "-o", target], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while not any(name.endswith(".part") for name in files.left()) and time.monotonic() < deadline:
        time.sleep(0.005)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate()
    assert child.returncode == 130 and out == b"" and b"Traceback" not in err
    assert files.left() == ["big.parquet", "cases.csv", "cases.parquet", "out.parquet"]
    with open(target) as old:
        assert old.read() == "old"


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))


def test_a_full_disk_is_one_line_naming_the_output(files):
    source = files.path("big.parquet")
    big_cases(source, 50000)
    target = files.path("out.csv")
    with open(target, "w") as old:
        old.write("old")
    out, err, status = run(["flow", source, "-o", target], preexec_fn=limit_file_size)
    assert (out, status) == ("", 1)
    assert err == "ductrix: error: cannot write %s: File too large\n" % target
    assert files.left() == ["big.parquet", "cases.csv", "cases.parquet", "out.csv"]
    with open(target) as old:
        assert old.read() == "old"
