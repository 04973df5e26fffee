"""Sweeps in Python: solve_table over DataFrames and files, solve_dask, the
streaming file sweep, against Pipeline case by case."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("sweeps need Python 3.8 or newer", allow_module_level=True)

import math

import numpy as np

pd = pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")

from ductrix import Pipeline, SolveError  # noqa: E402
from ductrix import sweep  # noqa: E402
from ductrix.files import Output  # noqa: E402


def expected(quantity, case):
    """(answer, status name, reason) of one case, from Pipeline."""
    try:
        return Pipeline(**case).solve(quantity), "OK", ""
    except SolveError as error:
        return None, error.status.name, str(error)


def check_rows(quantity, result, cases):
    """Every row of ``result`` against Pipeline on the case in ``cases``
    (a list of keyword dicts, or an error text for a row the table refuses)."""
    assert len(result) == len(cases)
    for (_, row), case in zip(result.iterrows(), cases):
        if isinstance(case, str):
            assert (row["status"], row["reason"]) == ("BAD_INPUT", case)
            assert math.isnan(row[quantity])
            continue
        answer, status, reason = expected(quantity, case)
        assert (row["status"], row["reason"]) == (status, reason)
        if answer is None:
            assert math.isnan(row[quantity])
        else:
            assert row[quantity] == answer


# A table with pass-through columns (before, between and after the keyword
# columns), an ignored input column of the quantity, an old status column,
# and rows that solve, refuse, and cannot be read.
MIXED = pd.DataFrame({
    "id": [10, 11, 12, 13, 14, 15],
    "pu": ["7000", "6500", "x", "", "nan", " 6000 "],
    "note": ["a", "b,c", "d", "e", "f", "g"],
    "pd": [3700.0, 6600.0, 3000.0, 3000.0, 3000.0, 3000.0],
    "flow": ["ignored"] * 6,
    "status": ["old"] * 6,
    "temp": [20.0, 20.0, 20.0, 20.0, 20.0, 150.0],
})
MIXED_CASES = [
    dict(pu=7000.0, pd=3700.0, temp=20.0),
    dict(pu=6500.0, pd=6600.0, temp=20.0),            # no answer: pd above pu
    "pu must be a number, not 'x'",
    "pu is empty",
    dict(pu=float("nan"), pd=3000.0, temp=20.0),       # read, then refused by the core
    dict(pu=6000.0, pd=3000.0, temp=150.0),            # outside the gas method's range
]


def write(frame, path):
    if str(path).endswith(".csv"):
        frame.to_csv(str(path), index=False)
    else:
        frame.to_parquet(str(path), index=False)
    return str(path)


@pytest.mark.parametrize("source", ["frame", "cases.csv", "cases.parquet"])
def test_solve_table_keeps_columns_and_answers_each_row(tmp_path, source):
    table = MIXED if source == "frame" else write(MIXED, tmp_path / source)
    result = sweep.solve_table("flow", table)
    assert list(result.columns) == ["id", "pu", "note", "pd", "temp", "flow", "status", "reason"]
    assert result["id"].tolist() == [10, 11, 12, 13, 14, 15]
    assert result["note"].tolist() == ["a", "b,c", "d", "e", "f", "g"]
    assert result["pu"].tolist()[:2] == [7000.0, 6500.0] and result["pu"].tolist()[5] == 6000.0
    check_rows("flow", result, MIXED_CASES)
    assert set(result["status"]) == {"OK", "NO_SOLUTION", "BAD_INPUT", "GAS_OUT_OF_RANGE"}


@pytest.mark.parametrize("quantity", ["flow", "pu", "pd", "diam", "leng"])
def test_every_quantity_matches_pipeline_row_by_row(quantity):
    rng = np.random.default_rng(5)
    cases = pd.DataFrame({"pu": rng.uniform(4000, 8000, 40), "pd": rng.uniform(2000, 6000, 40),
                          "flow": rng.uniform(2e5, 6e5, 40), "deltah": rng.uniform(-300, 300, 40)})
    result = sweep.solve_table(quantity, cases, threads=2)
    rows = [dict((k, v) for k, v in row.items() if k != quantity) for row in cases.to_dict("records")]
    check_rows(quantity, result, rows)


def test_numbers_and_text_of_every_kind_in_a_dataframe():
    cases = pd.DataFrame({
        "pu": pd.array([7000, None, 6800], dtype="Int64"),            # nullable integers
        "pd": np.array([3700.0, 3600, 3500], dtype=np.float32),
        "temp": np.array([20, "25", None], dtype=object),              # mixed objects
        "diam": [True, 847.0, 847.0],                                  # a bool is not a diameter
    })
    result = sweep.solve_table("flow", cases)
    check_rows("flow", result, ["diam must be a number, not True", "pu is empty", "temp is empty"])
    cases = pd.DataFrame({"temp": np.array([20, "25"], dtype=object), "pu": [7000, 7000]})
    result = sweep.solve_table("flow", cases)
    check_rows("flow", result, [dict(temp=20.0, pu=7000.0), dict(temp=25.0, pu=7000.0)])
    assert result["temp"].dtype == np.float64


@pytest.mark.parametrize("columns, message", [
    (["id", "Pu"], "'Pu' differs from the case keyword 'pu' only in letter case"),
    (["FLOW"], "'FLOW' differs from the case keyword 'flow'"),
])
def test_a_column_named_like_a_keyword_is_an_error(columns, message):
    frame = pd.DataFrame([[1.0] * len(columns)], columns=columns)
    with pytest.raises(ValueError, match=message):
        sweep.solve_table("pd", frame)


@pytest.mark.parametrize("table, error, message", [
    ("cases.txt", sweep.SweepError, "unknown file type '.txt'"),
    ("missing.csv", sweep.SweepError, "missing.csv: No such file or directory"),
    (42, TypeError, "DataFrame or the path"),
])
def test_tables_that_cannot_be_read(tmp_path, table, error, message):
    if isinstance(table, str):
        table = str(tmp_path / table)
    with pytest.raises(error, match=message):
        sweep.solve_table("flow", table)
    with pytest.raises(ValueError, match="unknown quantity 'velocity'"):
        sweep.solve_table("velocity", MIXED)


def test_duplicate_csv_columns_are_an_error(tmp_path):
    path = tmp_path / "dup.csv"
    path.write_text("pu,pu\n7000,7100\n")
    with pytest.raises(ValueError, match="'pu' appears twice"):
        sweep.solve_table("flow", str(path))


def test_csv_columns_whose_type_changes_past_the_first_block(tmp_path):
    """A keyword column with text far down, a pass-through column that turns
    from numbers to text: both read again as text, every row kept."""
    path = tmp_path / "late.csv"
    lines = ["id,pu"] + ["%d,%d" % (i, 6000 + i) for i in range(3000)] + ["x9,abc", "7,7000"]
    path.write_text("\n".join(lines) + "\n")
    out = tmp_path / "late.parquet"
    counts = sweep.sweep_file("flow", str(path), str(out), block_bytes=4096)
    assert counts.tolist() == [3001, 1, 0, 0, 0]
    result = pd.read_parquet(str(out))
    assert result["id"].tolist()[-3:] == ["2999", "x9", "7"]
    assert result["reason"].tolist()[-2] == "pu must be a number, not 'abc'"
    assert result["flow"].tolist()[-1] == Pipeline(pu=7000).solve_flow()


def test_streaming_in_small_batches_equals_the_whole_table(tmp_path):
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({"k": np.arange(1000), "pd": rng.uniform(1000, 7000, 1000)})
    source = write(frame, tmp_path / "in.parquet")
    whole = sweep.solve_table("flow", source)
    for name in ("out.parquet", "out.csv"):
        out = str(tmp_path / name)
        counts = sweep.sweep_file("flow", source, out, batch_rows=64, threads=1)
        if name.endswith("parquet"):
            streamed = pd.read_parquet(out)
        else:
            streamed = pd.read_csv(out, keep_default_na=False)
        assert counts.sum() == 1000 and counts[0] == (whole["status"] == "OK").sum()
        streamed["flow"] = pd.to_numeric(streamed["flow"])
        pd.testing.assert_frame_equal(streamed, whole, check_dtype=False)


def test_fixed_values_fill_columns_and_clash_with_existing_ones(tmp_path):
    source = write(pd.DataFrame({"pu": [7000.0, 6000.0]}), tmp_path / "in.csv")
    out = str(tmp_path / "out.parquet")
    sweep.sweep_file("flow", source, out, fixed={"pd": 3000.0, "flow": 1.0})
    result = pd.read_parquet(out)
    assert list(result.columns) == ["pu", "pd", "flow", "status", "reason"]
    check_rows("flow", result, [dict(pu=7000.0, pd=3000.0), dict(pu=6000.0, pd=3000.0)])
    with pytest.raises(sweep.OptionClash) as clash:
        sweep.sweep_file("flow", source, out, fixed={"pu": 1.0})
    assert clash.value.column == "pu"


def test_a_table_without_case_columns_is_refused():
    # Every row would be the design case: never what a table of cases means.
    for frame in (pd.DataFrame({"id": ["a", "b", "c"]}), pd.DataFrame({"id": ["a"], "pu": [7000.0]})):
        with pytest.raises(sweep.TableError, match="no column is a case keyword"):
            sweep.solve_table("pu", frame)


def test_an_empty_table_and_a_file_without_rows(tmp_path):
    result = sweep.solve_table("pd", MIXED.iloc[:0])
    assert list(result.columns) == ["id", "pu", "note", "flow", "temp", "pd", "status", "reason"]
    assert len(result) == 0
    source = tmp_path / "header.csv"
    source.write_text("pu,pd\n")
    with pytest.raises(sweep.SweepError, match="no rows"):
        sweep.sweep_file("flow", str(source), str(tmp_path / "out.csv"))


def test_output_written_through_a_temporary_file(tmp_path):
    source = write(MIXED, tmp_path / "in.parquet")
    target = tmp_path / "out.csv"
    target.write_text("old")
    output = Output(str(target))
    sweep.sweep_file("flow", source, output.name, ".csv")
    assert target.read_text() == "old"
    output.commit()
    assert target.read_text().startswith("id,pu,note,pd,temp,flow,status,reason\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.parquet", "out.csv"]


def test_solve_dask_equals_solve_table():
    dd = pytest.importorskip("dask.dataframe")
    import dask
    frame = pd.concat([MIXED] * 5, ignore_index=True)
    lazy = sweep.solve_dask("flow", dd.from_pandas(frame, npartitions=3))
    assert list(lazy.columns) == list(sweep.solve_table("flow", frame).columns)
    with dask.config.set(scheduler="sync"):
        result = lazy.compute()
    pd.testing.assert_frame_equal(result, sweep.solve_table("flow", frame), check_dtype=False)
    with pytest.raises(ValueError, match="'Pu' differs"):
        sweep.solve_dask("flow", dd.from_pandas(pd.DataFrame({"Pu": [1.0]}), npartitions=1))
