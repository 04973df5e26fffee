"""Sweeps on a Dask LocalCluster: the same rows, in the same order, as in
this process, also when a worker process is killed halfway."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("sweeps need Python 3.8 or newer", allow_module_level=True)

import os
import signal
import subprocess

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
