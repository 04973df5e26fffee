"""Sweeps on a Dask cluster: the same rows, in the same order, as in this
process, also when a worker process is killed halfway; Ctrl-C at any moment
of a --workers sweep (its cluster starting, its workers spawned, rows being
written) and a scheduler lost halfway end the run with nothing left."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("sweeps need Python 3.8 or newer", allow_module_level=True)

import os
import signal
import socket
import subprocess
import time

import numpy as np

pd = pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")
distributed = pytest.importorskip("distributed")

from ductrix import sweep  # noqa: E402


def cases(path, rows):
    """Cases with every status the core gives, and text that cannot be read."""
    rng = np.random.default_rng(3)
    pu = rng.uniform(3000, 9000, rows).round(1).astype(str).astype(object)
    pu[::97] = "not a number"
    frame = pd.DataFrame({"row": np.arange(rows), "pu": pu, "pd": rng.uniform(1000, 6000, rows),
                          "temp": rng.uniform(-30, 120, rows), "flow": rng.uniform(1e5, 9e5, rows)})
    frame.to_csv(path, index=False)
    return path


def test_workers_option_writes_what_the_process_writes(tmp_path):
    source = cases(str(tmp_path / "cases.csv"), 3000)
    here, there = str(tmp_path / "here.parquet"), str(tmp_path / "there.parquet")
    command = [sys.executable, "-m", "ductrix", "sweep", "pd", source]
    subprocess.check_call(command + ["-o", here], stdout=subprocess.DEVNULL)
    out = subprocess.check_output(command + ["-o", there, "--workers", "2"])
    assert out.decode().startswith("3000 rows: ")
    assert pq.read_table(there).equals(pq.read_table(here))
    assert sorted(os.listdir(str(tmp_path))) == ["cases.csv", "here.parquet", "there.parquet"]


class KillOneWorker(object):
    """A progress that kills a worker process of the cluster when the first
    batch is done, with most batches still queued or in flight."""

    def __init__(self, client):
        self.pids = client.run(os.getpid)
        self.killed = None
        self.updates = 0

    def update(self, done, total=None, estimated=None):
        self.updates += 1
        if self.killed is None:
            self.killed = sorted(self.pids.values())[0]
            os.kill(self.killed, signal.SIGKILL)


def test_a_killed_worker_loses_no_row(tmp_path):
    """Parquet row groups that every worker can read: the tasks read them
    from the file, and those of the killed worker are read again."""
    source = str(tmp_path / "cases.parquet")
    pq.write_table(pa.Table.from_pandas(pd.read_csv(cases(str(tmp_path / "cases.csv"), 3000)),
                                        preserve_index=False), source, row_group_size=100)
    expected = str(tmp_path / "expected.parquet")
    sweep.sweep_file("pd", source, expected, threads=1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        killer = KillOneWorker(client)
        got = str(tmp_path / "got.parquet")
        counts = sweep.sweep_file("pd", source, got, client=client, progress=killer)
        restarted = client.run(os.getpid)
    assert killer.updates == 30 and killer.killed not in restarted.values()
    assert counts.sum() == 3000
    assert pq.read_table(got).equals(pq.read_table(expected))


SWEEP = [sys.executable, "-m", "ductrix", "sweep", "flow"]


def many_row_groups(path, rows=300000, group=5000):
    pu = np.linspace(6000, 8000, rows)
    pq.write_table(pa.table({"pu": pu, "pd": np.full(rows, 3700.0)}), path, row_group_size=group)
    return path


def group_processes(group):
    """The live processes of a process group (zombies waiting for their
    parent to reap them are not counted)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            found.append(int(entry))
    return found


def spawned_worker(pid):
    """Whether the process ``pid`` has spawned a Dask worker process."""
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as command:
                if parent == pid and b"spawn_main" in command.read():
                    return True
        except (OSError, IndexError, ValueError):
            continue
    return False


def part_files(folder):
    return [name for name in os.listdir(folder) if name.endswith(".part")]


def written_rows(folder):
    parts = part_files(folder)
    try:
        return parts and os.path.getsize(os.path.join(folder, parts[0])) > 1 << 16
    except OSError:
        return False


MOMENTS = {
    "cluster starting": lambda child, folder: part_files(folder),
    "workers spawned": lambda child, folder: spawned_worker(child.pid),
    "rows written": lambda child, folder: written_rows(folder),
}


@pytest.mark.skipif(not os.path.isdir("/proc"), reason="reads processes from /proc")
@pytest.mark.parametrize("moment", sorted(MOMENTS))
def test_ctrl_c_at_any_moment_of_a_cluster_sweep_leaves_nothing(tmp_path, moment):
    """Ctrl-C as a terminal sends it, to the whole process group."""
    folder = str(tmp_path)
    source = many_row_groups(os.path.join(folder, "cases.parquet"))
    target = os.path.join(folder, "out.csv")
    with open(target, "w") as old:
        old.write("old")
    child = subprocess.Popen(SWEEP + [source, "-o", target, "--workers", "2"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
    deadline = time.monotonic() + 60
    while not MOMENTS[moment](child, folder) and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    os.killpg(child.pid, signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert (child.returncode, out, err) == (130, b"", b"")
    assert sorted(os.listdir(folder)) == ["cases.parquet", "out.csv"]
    with open(target) as old:
        assert old.read() == "old"
    deadline = time.monotonic() + 10
    while group_processes(child.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert group_processes(child.pid) == []


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_scheduler_lost_halfway_is_one_line_naming_it(tmp_path):
    folder = str(tmp_path)
    source = many_row_groups(os.path.join(folder, "cases.parquet"))
    address = "tcp://127.0.0.1:%d" % free_port()
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", address.rsplit(":", 1)[1], "--no-dashboard"], **quiet)
    worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address,
                               "--nworkers", "1", "--nthreads", "1", "--no-dashboard"], **quiet)
    try:
        with distributed.Client(address, timeout="30s") as client:
            client.wait_for_workers(1, timeout=60)
        target = os.path.join(folder, "out.csv")
        child = subprocess.Popen(SWEEP + [source, "-o", target, "--scheduler", address],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not written_rows(folder) and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        scheduler.kill()
        out, err = child.communicate(timeout=90)
    finally:
        for process in (scheduler, worker):
            process.kill()
            process.wait()
    assert (child.returncode, out) == (1, b"")
    assert err.decode() == ("ductrix: error: lost the Dask cluster at %s: the connection to its scheduler "
                            "was lost\n" % address)
    assert os.listdir(folder) == ["cases.parquet"]
