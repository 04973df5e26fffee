"""Where the command line's outputs go, run as a child process: an output
that is one of the command's inputs (by name, symbolic or hard link) is
refused and the input kept; devices, pipes and this process's descriptors
are written in place and in order with what the command prints; a link into
a missing directory is named with that directory.  And a sweep into a pipe
is written once, even when a column of its cases turns to text late."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the command line needs Python 3.8 or newer", allow_module_level=True)

import os
import subprocess
import threading

CLI = [sys.executable, "-m", "ductrix"]
LINE = "km,elevation_m,diam_mm\n0,120,900\n150,480,900\n400,950,800\n"
CASES = "id,pu,pd\nA,7000,3700\nB,6500,3700\n"
PROFILE = ["profile", "--points", "3"]
CSV_HEADER = "distance_km,pressure_kPag\n"
TABLE_HEADER = " distance km  pressure kPag\n"


@pytest.fixture
def folder(tmp_path):
    """A route and cases, each with a symbolic and a hard link, a dangling
    link into a missing directory, and a named pipe."""
    (tmp_path / "line.csv").write_text(LINE)
    (tmp_path / "cases.csv").write_text(CASES)
    for name in ("line", "cases"):
        os.symlink(str(tmp_path / (name + ".csv")), str(tmp_path / (name + "-link.csv")))
        os.link(str(tmp_path / (name + ".csv")), str(tmp_path / (name + "-hard.csv")))
    os.symlink(str(tmp_path / "missing" / "x.csv"), str(tmp_path / "dangling.csv"))
    os.mkfifo(str(tmp_path / "pipe.csv"))
    return tmp_path


class Reader(threading.Thread):
    """Reads a named pipe to its end, as `cat pipe > file` would."""

    def __init__(self, path):
        threading.Thread.__init__(self, daemon=True)
        self.path, self.data = path, None
        self.start()

    def run(self):
        with open(self.path, "rb") as pipe:
            self.data = pipe.read()


def refused(message):
    def check(status, out, err, folder, reader):
        assert (status, out) == (1, "")
        assert err == "ductrix: error: %s\n" % message.format(dir=folder)
    return check


def profile_then_table(status, out, err, folder, reader):
    """The CSV, then the printed table after it, on one standard output."""
    assert (status, err) == (0, "")
    assert out.startswith(CSV_HEADER) and out.count("\n") == 4 + 4
    assert out.index(TABLE_HEADER) == len("".join(out.splitlines(True)[:4]))


def csv_on_standard_error(status, out, err, folder, reader):
    assert status == 0 and out.startswith(TABLE_HEADER)
    assert err.startswith(CSV_HEADER) and err.count("\n") == 4


def answers_through_the_pipe(status, out, err, folder, reader):
    assert (status, err) == (0, "") and out.startswith("2 rows: 2 answered")
    reader.join(30)
    lines = reader.data.decode().splitlines()
    assert lines[0] == "id,pu,pd,flow,status,reason" and len(lines) == 3
    assert [line.split(",")[0] for line in lines[1:]] == ['"A"', '"B"']


@pytest.mark.parametrize("args, stdout, check", [
    # outputs that are inputs: by name, through a link, as a hard link
    (["route", "{dir}/line.csv", "pd", "--csv", "{dir}/line.csv"], "pipe",
     refused("cannot write {dir}/line.csv: it is the same file as the input {dir}/line.csv")),
    (["route", "{dir}/line.csv", "pd", "--csv", "{dir}/line-link.csv"], "pipe",
     refused("cannot write {dir}/line-link.csv: it is the same file as the input {dir}/line.csv")),
    (["route", "{dir}/line-link.csv", "pd", "--plot", "{dir}/line-hard.csv"], "pipe",
     refused("cannot write {dir}/line-hard.csv: it is the same file as the input {dir}/line-link.csv")),
    (["sweep", "flow", "{dir}/cases.csv", "-o", "{dir}/cases.csv"], "pipe",
     refused("cannot write {dir}/cases.csv: it is the same file as the input {dir}/cases.csv")),
    (["sweep", "flow", "{dir}/cases-link.csv", "-o", "{dir}/cases-hard.csv"], "pipe",
     refused("cannot write {dir}/cases-hard.csv: it is the same file as the input {dir}/cases-link.csv")),
    # a link whose target's directory is missing
    (PROFILE + ["--csv", "{dir}/dangling.csv"], "pipe",
     refused("cannot write {dir}/dangling.csv: it is a link to {dir}/missing/x.csv, "
             "and directory {dir}/missing does not exist")),
    # descriptors of the process, devices and pipes: written in place
    (PROFILE + ["--csv", "/dev/stdout"], "pipe", profile_then_table),
    (PROFILE + ["--csv", "/dev/stdout"], "file", profile_then_table),
    (PROFILE + ["--csv", "/proc/self/fd/1"], "file", profile_then_table),
    (PROFILE + ["--csv", "/dev/fd/2"], "pipe", csv_on_standard_error),
    (PROFILE + ["--csv", "/dev/fd/9"], "pipe", refused("cannot write /dev/fd/9: Bad file descriptor")),
    (["sweep", "flow", "{dir}/cases.csv", "-o", "{dir}/pipe.csv"], "pipe", answers_through_the_pipe),
])
def test_outputs_that_are_inputs_devices_links_and_pipes(folder, tmp_path_factory, args, stdout, check):
    if "--plot" in args:
        pytest.importorskip("matplotlib")
    if args[0] == "sweep":
        pytest.importorskip("pyarrow")
    before = dict((name, (folder / name).read_bytes()) for name in ("line.csv", "cases.csv"))
    listing = sorted(os.listdir(str(folder)))
    reader = Reader(str(folder / "pipe.csv")) if "{dir}/pipe.csv" in args else None
    args = [arg.format(dir=folder) for arg in args]
    printed = tmp_path_factory.mktemp("stdout") / "printed.txt"
    with open(str(printed), "w+b") as into:
        child = subprocess.Popen(CLI + args, stdout=subprocess.PIPE if stdout == "pipe" else into,
                                 stderr=subprocess.PIPE)
        out, err = child.communicate(timeout=60)
        if stdout == "file":
            into.seek(0)
            out = into.read()
    if reader is not None and reader.is_alive():   # refused: let the reader go
        with open(str(folder / "pipe.csv"), "wb"):
            pass
    check(child.returncode, out.decode(), err.decode(), folder, reader)
    assert sorted(os.listdir(str(folder))) == listing
    assert dict((name, (folder / name).read_bytes()) for name in before) == before


def test_a_sweep_into_a_pipe_reads_again_but_writes_once(tmp_path):
    """An id column whose text starts past the first block: into a file,
    the sweep starts again with the column as text; into a pipe, which
    cannot be written twice, it settles the column's type first and writes
    exactly what the file receives."""
    pytest.importorskip("pyarrow")
    from ductrix import sweep
    cases = tmp_path / "late.csv"
    rows = ["%d,%d,3700" % (row, 6000 + row) for row in range(400)]
    rows[350] = "late text,6350,3700"
    cases.write_text("id,pu,pd\n" + "\n".join(rows) + "\n")
    into_file = tmp_path / "answers.csv"
    sweep.sweep_file("flow", str(cases), str(into_file), block_bytes=1024)
    read_end, write_end = os.pipe()
    received = []
    drain = threading.Thread(target=lambda: received.append(os.fdopen(read_end, "rb").read()))
    drain.start()
    with os.fdopen(write_end, "wb") as pipe:
        counts = sweep.sweep_file("flow", str(cases), pipe, ".csv", block_bytes=1024)
    drain.join(30)
    assert counts.sum() == 400
    assert received == [into_file.read_bytes()]
    assert b'"late text",6350,' in received[0]


@pytest.mark.parametrize("stop, status", [("SIGINT", 130), ("SIGTERM", 143)])
def test_a_sweep_into_a_pipe_nobody_reads_still_stops(tmp_path, stop, status):
    """The reader of a named pipe reads a little, then stops: the sweep
    blocks writing, and Ctrl-C or SIGTERM still ends it at once."""
    pa = pytest.importorskip("pyarrow")
    import pyarrow.parquet as pq
    import signal
    rows = 200000
    cases = str(tmp_path / "cases.parquet")
    pq.write_table(pa.table({"pu": [7000.0] * rows, "pd": [3700.0] * rows}), cases)
    pipe = str(tmp_path / "pipe.csv")
    os.mkfifo(pipe)
    child = subprocess.Popen(CLI + ["sweep", "flow", cases, "-o", pipe], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    with open(pipe, "rb") as reader:
        assert reader.read(1000).startswith(b"pu,pd,flow,status,reason\n")
        try:
            child.wait(1)      # now blocked on the full pipe
        except subprocess.TimeoutExpired:
            pass
        child.send_signal(getattr(signal, stop))
        out, err = child.communicate(timeout=20)
    assert (child.returncode, out, err) == (status, b"", b"")
