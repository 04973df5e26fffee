"""ductrix.solve_many: every row as Pipeline solves it, on any number of threads,
from dicts, scalars and DataFrames; refusals of malformed input."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import math  # noqa: E402
import re  # noqa: E402

import numpy as np  # noqa: E402
from hypothesis import example, given, settings, strategies as st  # noqa: E402

from ductrix import Pipeline, SolveError, Status, solve_many  # noqa: E402
from ductrix.pipeline import FIELDS, QUANTITIES  # noqa: E402

NAMES = [field.name for field in FIELDS]
BAD_VALUES = np.array([np.nan, np.inf, -np.inf, 0.0, -1.0, 1e300, -1e-300])


def random_columns(seed, rows):
    """Columns of every field: mostly valid pipelines of every shape (either
    way round, equal ends, steep, short enough to choke, gases at the edges of
    the compressibility method), and in about one row in four a value from
    BAD_VALUES somewhere."""
    rng = np.random.default_rng(seed)

    def log_uniform(low, high):
        return np.exp(rng.uniform(np.log(low), np.log(high), rows))

    pu = np.where(rng.random(rows) < 0.9, rng.uniform(-80.0, 12000.0, rows), rng.uniform(12000.0, 50000.0, rows))
    pd = np.where(rng.random(rows) < 0.7, -100.0 + (pu + 100.0) * rng.uniform(0.0, 1.0, rows),
                  rng.uniform(-80.0, 12000.0, rows))
    pd = np.where(rng.random(rows) < 0.05, pu, pd)
    columns = {
        "flow": log_uniform(10.0, 5e6), "pu": pu, "pd": pd,
        "diam": log_uniform(20.0, 1500.0), "leng": log_uniform(0.005, 3000.0),
        "deltah": np.where(rng.random(rows) < 0.4, 0.0, rng.uniform(-4000.0, 4000.0, rows))
        * np.where(rng.random(rows) < 0.03, 10.0, 1.0),
        "rough": np.where(rng.random(rows) < 0.1, 0.0, rng.uniform(0.0, 60.0, rows)),
        "temp": rng.uniform(-40.0, 110.0, rows), "eta": rng.uniform(8.0, 16.0, rows),
        "sg": rng.uniform(0.54, 1.02, rows), "n2": rng.uniform(0.0, 16.0, rows),
        "co2": rng.uniform(0.0, 16.0, rows),
        "dragf": np.where(rng.random(rows) < 0.1, 1.0, rng.uniform(0.9, 1.0, rows)),
        "hhv": rng.uniform(30.0, 45.0, rows), "accuracy": np.full(rows, 1e-7),
    }
    columns["n2"][rng.random(rows) < 0.01] = 60.0
    columns["co2"][rng.random(rows) < 0.01] = 50.0
    for name in NAMES:
        spoiled = rng.random(rows) < 0.02
        columns[name][spoiled] = rng.choice(BAD_VALUES, spoiled.sum())
    return columns


def row(columns, i):
    return dict((name, float(column[i])) for name, column in columns.items())


def pipeline_outcome(quantity, case):
    try:
        return Pipeline(**case).solve(quantity), None
    except SolveError as error:
        return None, error


COLUMNS = random_columns(31337, 3000)


@pytest.mark.parametrize("quantity", QUANTITIES)
def test_every_row_is_what_pipeline_gives(quantity):
    solutions = solve_many(quantity, COLUMNS, threads=2)
    assert solutions.values.dtype == np.float64 and solutions.status.dtype == np.int8
    assert len(solutions) == 3000
    for i in range(len(solutions)):
        case = row(COLUMNS, i)
        answer, error = pipeline_outcome(quantity, case)
        if error is None:
            assert (solutions.status[i], solutions.values[i]) == (Status.OK, answer), case
            assert solutions.reason(i) == ""
        else:
            assert solutions.status[i] == error.status, (case, str(error))
            assert math.isnan(solutions.values[i])
            assert solutions.reason(i) == str(error)
    # Every kind of outcome is in the table.
    assert set(np.unique(solutions.status)) == set(int(s) for s in Status), np.bincount(solutions.status)


@pytest.mark.parametrize("quantity", ["pd", "flow", "diam"])
def test_results_do_not_depend_on_the_number_of_threads(quantity):
    # Several chunks of rows of uneven cost, more threads than chunks too.
    columns = random_columns(5, 9000)
    first = solve_many(quantity, columns, threads=1)
    for threads in (2, 3, 8, None):
        again = solve_many(quantity, columns, threads=threads)
        assert again.values.tobytes() == first.values.tobytes(), threads
        assert again.status.tobytes() == first.status.tobytes(), threads


def test_scalars_apply_to_every_row():
    given = {"pu": [6000.0, 7000.0, 8000.0], "pd": 3000.0, "leng": np.float64(500.0), "sg": np.array(0.65)}
    spelled_out = {"pu": [6000.0, 7000.0, 8000.0], "pd": [3000.0] * 3, "leng": [500.0] * 3, "sg": [0.65] * 3}
    broadcast, explicit = solve_many("flow", given), solve_many("flow", spelled_out)
    assert broadcast.values.tolist() == explicit.values.tolist()
    assert broadcast.values.tolist() == [Pipeline(pu=pu, pd=3000.0, leng=500.0, sg=0.65).solve_flow()
                                         for pu in (6000.0, 7000.0, 8000.0)]
    # Only scalars: one row; nothing at all: the design case.
    assert solve_many("pd", {"pu": 7000.0}).values.tolist() == [Pipeline(pu=7000.0).solve_pd()]
    assert solve_many("leng", {}).values.tolist() == [Pipeline().solve_leng()]
    # A refused scalar is the cause of every row.
    refused = solve_many("pu", {"flow": [1e5, 2e5], "sg": -1.0})
    assert refused.status.tolist() == [Status.BAD_INPUT] * 2
    assert [refused.reason(i) for i in (0, 1, -1)] == ["sg must be above 0, not -1"] * 3


def test_a_dataframe_is_read_by_column_name_and_row_position():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"pd": [3000, 3500, 4000, 9000], "pu": [7000, 7000, 6000, 7000],
                          "deltah": np.array([0, 100, -100, 0], dtype=np.float32)},
                         index=[40, 10, 30, 20])
    from_frame = solve_many("flow", frame)
    from_dict = solve_many("flow", {"pu": [7000.0, 7000.0, 6000.0, 7000.0], "pd": [3000.0, 3500.0, 4000.0, 9000.0],
                                    "deltah": [0.0, 100.0, -100.0, 0.0]})
    assert from_frame.values.tobytes() == from_dict.values.tobytes()
    assert from_frame.status.tolist() == [0, 0, 0, Status.NO_SOLUTION]
    assert "upstream pressure 7000 kPag is below downstream pressure 9000 kPag" in from_frame.reason(3)
    assert len(solve_many("flow", frame.iloc[:0])) == 0
    with pytest.raises(TypeError, match="'pressure'"):
        solve_many("flow", pd.DataFrame({"pu": [7000.0], "pressure": [1.0]}))
    with pytest.raises(ValueError, match="column 'sg', row 0: sg must be a number, not 'light'"):
        solve_many("flow", pd.DataFrame({"pu": [7000.0], "sg": ["light"]}))


def test_inputs_of_any_dtype_and_layout_are_read_and_left_alone():
    pu = np.linspace(5000.0, 9000.0, 40)
    strided = pu[::2]
    before = pu.copy()
    expected = solve_many("flow", {"pu": np.ascontiguousarray(strided)}).values
    assert solve_many("flow", {"pu": strided}).values.tobytes() == expected.tobytes()
    assert np.array_equal(pu, before)
    whole = np.arange(5000, 9001, 1000)
    assert solve_many("flow", {"pu": whole}).values.tolist() == \
        solve_many("flow", {"pu": whole.astype(np.float32)}).values.tolist() == \
        [Pipeline(pu=float(p)).solve_flow() for p in whole]


def test_reasons_are_those_of_the_rows_as_solved_whatever_the_caller_does_next():
    pu = np.array([3000.0, 7000.0, 7000.0])
    pd = np.array([3700.0, 9000.0, 3700.0])
    solutions = solve_many("flow", {"pu": pu, "pd": pd, "leng": 1300.0})
    reasons = [solutions.reason(i) for i in range(3)]
    assert reasons[0].endswith("(upstream pressure 3000 kPag is below downstream pressure 3700 kPag)")
    assert "upstream pressure 7000 kPag is below downstream pressure 9000 kPag" in reasons[1]
    pu[:], pd[:] = 7000.0, 3000.0
    assert [solutions.reason(i) for i in range(3)] == reasons == reasons[:2] + [""]


@pytest.mark.parametrize("quantity, cases, threads, error, message", [
    ("flow", {"pressure": [1.0]}, None, TypeError, "solve_many() got an unexpected keyword 'pressure'"),
    ("flow", {"pu": [1.0, 2.0], "pd": [1.0, 2.0, 3.0]}, None, ValueError, "columns differ in length: pd 3, pu 2"),
    ("flow", {"pu": ["high", "low"]}, None, ValueError, "column 'pu', row 0: pu must be a number, not 'high'"),
    ("flow", {"pu": [[7000.0, 8000.0]]}, None, ValueError, "column 'pu' must be one-dimensional"),
    ("Flow", {}, None, ValueError, "unknown quantity 'Flow': choose one of flow, pu, pd, diam, leng"),
    (None, {}, None, ValueError, "unknown quantity None"),
    ("flow", {"pu": [7000.0]}, 0, ValueError, "threads must be an integer from 1 to 1024 or None, not 0"),
    ("flow", {"pu": [7000.0]}, True, ValueError, "threads must be an integer from 1 to 1024 or None, not True"),
    ("flow", {"pu": [7000.0]}, 2.0, ValueError, "threads must be an integer from 1 to 1024 or None, not 2.0"),
    ("flow", {"pu": [7000.0]}, 2 ** 31, ValueError,
     "threads must be an integer from 1 to 1024 or None, not 2147483648"),
], ids=["keyword", "lengths", "text", "2-d", "quantity", "no-quantity", "threads-0", "threads-bool",
        "threads-float", "threads-huge"])
def test_malformed_input_is_refused_naming_what_is_wrong(quantity, cases, threads, error, message):
    with pytest.raises(error, match=re.escape(message)):
        solve_many(quantity, cases, threads=threads)


@pytest.mark.parametrize("cases", [{"pu": []}, {"pu": np.empty(0), "pd": 3000.0, "leng": []}],
                         ids=["one-column", "with-scalar"])
def test_empty_columns_give_empty_solutions(cases):
    solutions = solve_many("pd", cases)
    assert len(solutions) == 0
    assert (solutions.values.shape, solutions.values.dtype) == ((0,), np.float64)
    assert (solutions.status.shape, solutions.status.dtype) == ((0,), np.int8)
    assert repr(solutions) == "<Solutions of pd: 0 rows>"
    with pytest.raises(IndexError):
        solutions.reason(0)


def test_reason_indexes_like_a_sequence():
    solutions = solve_many("flow", {"pu": [7000.0, 3000.0, float("nan")]})
    assert [solutions.reason(i) for i in (-3, -2, -1)] == [solutions.reason(i) for i in (0, 1, 2)]
    assert solutions.reason(0) == "" and solutions.reason(2) == "pu must be finite, not nan"
    for i in (3, -4):
        with pytest.raises(IndexError):
            solutions.reason(i)
    assert repr(solutions) == "<Solutions of flow: 3 rows: OK 1, BAD_INPUT 1, NO_SOLUTION 1>"


ANY_FLOAT = st.floats(allow_nan=True, allow_infinity=True, width=64)
# Rows whose every field may be any double, the design case where left out.
ROWS = st.lists(st.fixed_dictionaries({}, optional=dict((name, ANY_FLOAT) for name in
                                                        ("flow", "pu", "pd", "diam", "leng", "deltah", "temp",
                                                         "sg", "n2", "co2", "dragf", "rough"))),
                min_size=1, max_size=4)


@settings(max_examples=150, derandomize=True, deadline=None, database=None)
@given(quantity=st.sampled_from(QUANTITIES), rows=ROWS)
# Products in the length formula that overflow and underflow a double.
@example(quantity="leng", rows=[{"flow": 1.0694455594215373e+153, "diam": 5.1342439166830425e+75},
                                {"dragf": 1e-300}])
def test_any_doubles_give_the_status_value_and_cause_of_pipeline(quantity, rows):
    columns = dict((field.name, [r.get(field.name, field.default) for r in rows]) for field in FIELDS)
    solutions = solve_many(quantity, columns, threads=2)
    lowest = -101.325 if quantity in ("pu", "pd") else 0.0
    for i, case in enumerate(rows):
        answer, error = pipeline_outcome(quantity, case)
        if error is None:
            assert (solutions.status[i], solutions.values[i]) == (0, answer)
            # An answer is a number the case can be given back.
            assert math.isfinite(answer) and answer > lowest, (case, answer)
        else:
            assert (solutions.status[i], solutions.reason(i)) == (error.status, str(error))
