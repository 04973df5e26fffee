"""The core under threads: Pipelines solved from many Python threads at once,
batches solved side by side, and Python running while a batch is solved."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import random  # noqa: E402
import threading  # noqa: E402

import numpy as np  # noqa: E402

import _ductrix  # noqa: E402
import ductrix.many  # noqa: E402
from ductrix import Pipeline, SolveError, solve_many  # noqa: E402
from ductrix.pipeline import QUANTITIES  # noqa: E402


@pytest.fixture
def switch_often():
    """Let the interpreter switch threads after nearly every bytecode."""
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


def random_cases(seed, count):
    """Cases with answers and cases without (every status), distinct per seed."""
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        pu = rng.uniform(500.0, 12000.0)
        cases.append({
            "flow": rng.uniform(1e4, 8e5), "pu": pu, "pd": rng.uniform(0.0, 1.1 * pu),
            "diam": rng.uniform(100.0, 1200.0), "leng": rng.choice([0.05, rng.uniform(1.0, 2000.0)]),
            "deltah": rng.uniform(-500.0, 1500.0), "temp": rng.uniform(-50.0, 120.0),
            "sg": rng.uniform(0.56, 0.8), "rough": rng.choice([-1.0, 0.0, 20.0]),
        })
    return cases


def outcome(line, quantity):
    try:
        return line.solve(quantity)
    except SolveError as error:
        return (int(error.status), str(error))


def run_threads(targets):
    """Start every target at once (a barrier), wait for all; re-raise a failure."""
    barrier = threading.Barrier(len(targets))
    failures = []

    def run(target):
        barrier.wait()
        try:
            target()
        except BaseException as error:  # noqa: B902 -- reported below
            failures.append(error)

    threads = [threading.Thread(target=run, args=(target,)) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


def test_threads_solving_their_own_pipelines_get_their_own_answers(switch_often):
    work = [random_cases(seed, 30) for seed in range(8)]
    expected = [[dict((q, outcome(Pipeline(**case), q)) for q in QUANTITIES) for case in cases]
                for cases in work]
    wrong = []
    finished = threading.Event()

    def solver(k):
        def solve():
            line = Pipeline()  # one object per thread, rewritten case by case
            for _ in range(3):
                for case, answers in zip(work[k], expected[k]):
                    for name, value in case.items():
                        setattr(line, name, value)
                    for quantity in QUANTITIES:
                        got = outcome(line, quantity)
                        if got != answers[quantity]:
                            wrong.append((k, case, quantity, got, answers[quantity]))
        return solve

    def legacy_churn():
        # Meanwhile the legacy data set and its working values change all the time.
        rng = random.Random(99)
        while not finished.is_set():
            Pipeline(pu=rng.uniform(100.0, 9000.0), sg=rng.uniform(0.5, 2.0), leng=0.01).write_data_set()
            _ductrix.Pipefns_Flowfn(None)
            _ductrix.Pipefns_Pdownfn(None)

    churn = threading.Thread(target=legacy_churn)
    churn.start()
    try:
        run_threads([solver(k) for k in range(len(work))])
    finally:
        finished.set()
        churn.join()
    assert wrong == []


def test_batches_solved_side_by_side_equal_the_same_batches_alone():
    rng = np.random.default_rng(3)
    rows = 6000
    batches = []
    for quantity in ["flow", "pd", "pu", "diam", "leng", "pd"]:
        batches.append((quantity, {
            "pu": rng.uniform(-200.0, 12000.0, rows), "pd": rng.uniform(-50.0, 8000.0, rows),
            "deltah": rng.uniform(-1000.0, 2000.0, rows), "leng": np.exp(rng.uniform(-5.0, 8.0, rows)),
            "temp": rng.uniform(-60.0, 130.0, rows), "flow": rng.uniform(1e3, 2e6, rows),
        }))
    alone = [solve_many(quantity, columns, threads=1) for quantity, columns in batches]
    together = [None] * len(batches)

    def solver(k):
        def solve():
            quantity, columns = batches[k]
            together[k] = solve_many(quantity, columns, threads=2)
        return solve

    run_threads([solver(k) for k in range(len(batches))])
    for first, second in zip(alone, together):
        assert second.values.tobytes() == first.values.tobytes()
        assert second.status.tobytes() == first.status.tobytes()
    assert len(set(np.concatenate([s.status for s in alone]).tolist())) == 5  # every status, and answers


def test_python_runs_while_a_batch_is_solved(monkeypatch):
    """The GIL is released for the batch: a second thread sees the output half
    written. The batch's own output array is the witness, so nothing depends on
    how long anything takes: rows are written in order on one thread, so a
    first row written while the last is not means the batch is under way."""
    real = ductrix.many._core
    unsolved = -1.0  # no answer is negative, and NaN is not -1
    batch = {}
    started, returned = threading.Event(), threading.Event()

    class Recording(object):
        """ductrix._core, with the output array of solve_many shown to the test."""

        def __getattr__(self, name):
            return getattr(real, name)

        def solve_many(self, quantity, columns, rows, values, status, *rest):
            values.fill(unsolved)
            batch["values"] = values
            started.set()
            return real.solve_many(quantity, columns, rows, values, status, *rest)

    monkeypatch.setattr(ductrix.many, "_core", Recording())
    progress = {"loops": 0, "midway": 0}

    def watch():
        started.wait()
        values = batch["values"]
        while not returned.is_set():
            progress["loops"] += 1
            if values[0] != unsolved and values[-1] == unsolved:
                progress["midway"] += 1

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        rows = 1500000
        solutions = solve_many("flow", {"pu": np.linspace(4000.0, 9000.0, rows)}, threads=1)
        seen = dict(progress)  # as the batch returns
    finally:
        started.set()
        returned.set()
        watcher.join()
    assert seen["midway"] > 0, seen
    assert seen["loops"] >= seen["midway"]
    assert (solutions.status == 0).all() and solutions.values[-1] == Pipeline(pu=9000.0).solve_flow()
