"""One reading of a value on every surface: Pipeline, solve_many, a swept
table or file, a route (segments, points and its file) and the command line
take or refuse the same value in the same words; header rows whose columns
only resemble keywords are refused by name."""

import sys

import pytest

if sys.version_info < (3, 8):
    pytest.skip("the modern API needs Python 3.8 or newer", allow_module_level=True)

import decimal  # noqa: E402

import numpy as np  # noqa: E402

from ductrix import Pipeline, Route, solve_many  # noqa: E402
from ductrix.cli import main  # noqa: E402

BASE = dict(pu=7000.0, pd=3700.0, leng=100.0)

# A value given for diam, and the number it is read as, or the words that
# refuse it (the same on every surface).
DIAMETERS = [
    (847, 847.0),
    (847.5, 847.5),
    (np.float32(600.5), 600.5),
    (np.int64(900), 900.0),
    (decimal.Decimal("847.25"), 847.25),
    (" 847 ", 847.0),
    ("8.47e2", 847.0),
    ("+847.", 847.0),
    (True, "diam must be a number, not True"),
    ("True", "diam must be a number, not 'True'"),
    ("7_000", "diam must be a number, not '7_000'"),
    ("847 mm", "diam must be a number, not '847 mm'"),
    ("0x10", "diam must be a number, not '0x10'"),
    ("\u0668\u0664\u0667", "diam must be a number, not '\u0668\u0664\u0667'"),
    ("", "diam is empty"),
    ("   ", "diam is empty"),
    (2 ** 60, "diam is an integer beyond 2**53, which a float cannot hold exactly: 1152921504606846976"),
    (10 ** 400, "diam is an integer beyond 2**53, which a float cannot hold exactly: an integer of 401 digits"),
    (1 + 2j, "diam must be a number, not (1+2j)"),
    (b"847", "diam must be a number, not b'847'"),
    (np.datetime64("2020-01-01"), "diam must be a number, not datetime.date(2020, 1, 1)"),
]


def refused(expected):
    return isinstance(expected, str)


@pytest.mark.parametrize("value, expected", DIAMETERS, ids=[repr(v)[:24] for v, _ in DIAMETERS])
def test_a_value_reads_the_same_on_every_surface(tmp_path, capsys, value, expected):
    # Pipeline: the number, or a ValueError in the reader's words.
    if refused(expected):
        with pytest.raises(ValueError) as error:
            Pipeline(diam=value, **BASE)
        assert str(error.value) == expected
        answer = None
    else:
        line = Pipeline(diam=value, **BASE)
        assert line.diam == expected
        answer = line.solve_flow()

    # solve_many: one value for every row, and a column of one row.
    for cases in ({"diam": value}, {"diam": np.array([value], dtype=object)}, {"diam": [value]}):
        if refused(expected):
            with pytest.raises(ValueError) as error:
                solve_many("flow", dict(BASE, **cases))
            assert str(error.value).endswith(expected)
        else:
            assert solve_many("flow", dict(BASE, **cases)).values.tolist() == [answer]

    # Routes: a segment, and one value for every segment of a line of points.
    segment = {"leng": BASE["leng"], "deltah": 0.0, "diam": value}
    points = [(0.0, 0.0), (50.0, 0.0), (BASE["leng"], 0.0)]
    case = dict(pu=BASE["pu"], pd=BASE["pd"])
    if refused(expected):
        with pytest.raises(ValueError) as error:
            Route([segment], **case)
        assert str(error.value) == "segment 1: " + expected
        with pytest.raises(ValueError) as error:
            Route.from_points(points, diam=value, **case)
        assert str(error.value) == "segment 1: " + expected
    else:
        assert Route([segment], **case).solve_flow() == answer
        assert [s["diam"] for s in Route.from_points(points, diam=value, **case).segments()] == [expected] * 2

    # Swept tables: the cell's row is BAD_INPUT with the same words.
    pd = pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    from ductrix import sweep
    # A Series of objects keeps the cell as given (an array would be
    # inferred by pandas, which cannot convert an integer beyond a float).
    frame = pd.DataFrame(dict(BASE, diam=pd.Series([value, 847.0], dtype=object)))
    row = sweep.solve_table("flow", frame).iloc[0]
    if refused(expected):
        assert (row["status"], row["reason"]) == ("BAD_INPUT", expected)
    else:
        assert (row["status"], row["flow"], row["diam"]) == ("OK", answer, expected)

    if not isinstance(value, str):
        return
    # Text: a CSV file's cell, a route file's cell and a command-line option.
    cases = tmp_path / "cases.csv"
    cases.write_text("pu,pd,leng,diam\n7000,3700,100,%s\n7000,3700,100,847\n" % value)
    row = sweep.solve_table("flow", str(cases)).iloc[0]
    if refused(expected):
        assert (row["status"], row["reason"]) == ("BAD_INPUT", expected)
    else:
        assert (row["status"], row["flow"]) == ("OK", answer)

    line = tmp_path / "line.csv"
    line.write_text("km,elevation_m,diam_mm\n0,0,%s\n50,0,847\n100,0,847\n" % value)
    if refused(expected):
        with pytest.raises(ValueError) as error:
            Route.read(str(line), **case)
        assert str(error.value) == "%s: row 2: %s" % (line, expected.replace("diam", "diam_mm", 1))
    else:
        assert Route.read(str(line), **case).segments()[0]["diam"] == expected

    capsys.readouterr()
    status = main(["solve", "flow", "--pu", "7000", "--pd", "3700", "--leng", "100", "--diam", value])
    out, err = capsys.readouterr()
    if refused(expected):
        assert status == 2 and err.splitlines()[-1].endswith("argument --diam: " + expected)
    else:
        assert status == 0 and out == "gas flow: %.4f std m3/h\n" % answer


# A method name given for friction, and the method it is read as, or the
# words that refuse it.
FRICTIONS = [
    ("colebrook", "colebrook"),
    (" colebrook\t", "colebrook"),
    ("Colebrook", "friction must be one of aga, colebrook, not 'Colebrook'"),
    ("aga8", "friction must be one of aga, colebrook, not 'aga8'"),
    (1, "friction must be one of aga, colebrook, not 1"),
    (b"aga", "friction must be one of aga, colebrook, not b'aga'"),
]


@pytest.mark.parametrize("value, expected", FRICTIONS)
def test_a_method_name_reads_the_same_on_every_surface(capsys, value, expected):
    surfaces = [
        lambda: Pipeline(friction=value).friction,
        lambda: Route.from_points([(0, 0), (100, 0)], friction=value).case()["friction"],
        lambda: solve_many("flow", {"friction": value, "pu": [7000.0]}).values[0],
        lambda: solve_many("flow", {"friction": [value], "pu": [7000.0]}).values[0],
    ]
    if expected.startswith("friction must"):
        for surface in surfaces:
            with pytest.raises(ValueError) as error:
                surface()
            assert str(error.value).endswith(expected)
    else:
        flow = Pipeline(friction=expected, pu=7000.0).solve_flow()
        assert [surface() for surface in surfaces] == [expected, expected, flow, flow]
    if isinstance(value, str):
        capsys.readouterr()
        status = main(["solve", "flow", "--friction", value])
        err = capsys.readouterr().err
        assert status == (0 if expected == "colebrook" else 2)
        assert status == 0 or err.splitlines()[-1].endswith("argument --friction: " + expected)


def test_columns_of_types_without_numbers_are_refused_by_name():
    for column, kind in ((np.array(["2020-01-01"], dtype="datetime64[D]"), "datetime64[D]"),
                         (np.array([True]), "bool"), (np.array([1 + 2j]), "complex128")):
        with pytest.raises(ValueError) as error:
            solve_many("flow", {"pu": column})
        assert str(error.value) == "column 'pu' holds %s values, which are not numbers" % kind
    pd = pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    from ductrix import sweep
    for column in (pd.to_datetime(["2020-01-01"]), [True], [1 + 2j]):
        with pytest.raises(sweep.TableError, match="column 'pu' holds .* values, which are not numbers"):
            sweep.solve_table("flow", pd.DataFrame({"pu": column}))


def test_parquet_integers_a_float_cannot_hold_spoil_their_row_only(tmp_path):
    pytest.importorskip("pandas")
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    from ductrix import sweep
    for kind, big in ((pa.int64(), 2 ** 60), (pa.int64(), -2 ** 60), (pa.uint64(), 2 ** 63)):
        path = str(tmp_path / "cases.parquet")
        pq.write_table(pa.table({"pu": pa.array([7000, big, 2 ** 53], kind)}), path)
        result = sweep.solve_table("flow", path)
        assert result["status"].tolist() == ["OK", "BAD_INPUT", "GAS_OUT_OF_RANGE"]
        assert result["reason"][1] == ("pu is an integer beyond 2**53, which a float cannot hold exactly: %d"
                                       % big)
        assert result["flow"][0] == Pipeline(pu=7000).solve_flow()


# Header rows whose columns only look like case keywords, and the words
# that refuse them.
SWEEP_HEADERS = [
    ("id, pu, pd", "the column ' pu' differs from the case keyword 'pu' only in spaces"),
    ("id,pu ,pd", "the column 'pu ' differs from the case keyword 'pu' only in spaces"),
    ("id;pu;pd", "the column 'id;pu;pd' holds the names 'id', 'pu', 'pd' joined by ';'"),
    ("id\tpu\tpd", "the column 'id\\tpu\\tpd' holds the names 'id', 'pu', 'pd' joined by '\\t'"),
    ("id,pu_kpag,pd", "the column 'pu_kpag' looks like the case keyword 'pu' with the suffix '_kpag': "
                      "rename it ('pu' is in kPag)"),
    ("id,pu (kPag),pd", "the column 'pu (kPag)' looks like the case keyword 'pu'"),
    ("pu,pd,diam_mm", "the column 'diam_mm' looks like the case keyword 'diam'"),
    ("pu,pd,z-method", "the column 'z-method' differs from the case keyword 'z_method' only in '-' for '_'"),
    ("id,Pu,pd", "the column 'Pu' differs from the case keyword 'pu' only in letter case"),
    ("pu,pd,FRICTION", "the column 'FRICTION' differs from the case keyword 'friction' only in letter case"),
    ("pu,pd,pu", "the column 'pu' appears twice"),
    ("id,note", "no column is a case keyword (the columns are 'id', 'note'"),
    ("id,flow", "no column is a case keyword"),
]


@pytest.mark.parametrize("header, words", SWEEP_HEADERS)
def test_header_near_misses_stop_a_sweep_naming_the_column(tmp_path, capsys, header, words):
    pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    from ductrix import sweep
    delimiter = ";" if ";" in header else "\t" if "\t" in header else ","
    row = delimiter.join(["5000"] * len(header.split(delimiter)))
    cases = tmp_path / "cases.csv"
    cases.write_text("%s\n%s\n%s\n" % (header, row, row))
    with pytest.raises(sweep.TableError) as error:
        sweep.solve_table("flow", str(cases))
    assert str(error.value).startswith(words)
    out = tmp_path / "out.csv"
    assert main(["sweep", "flow", str(cases), "-o", str(out)]) == 1
    assert capsys.readouterr().err == "ductrix: error: %s\n" % error.value
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cases.csv"]


def test_header_near_misses_in_data_frames_and_multi_index_columns():
    pd = pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    from ductrix import sweep
    frame = pd.DataFrame([[7000.0, 3700.0]], columns=["pu", "Pd"])
    with pytest.raises(sweep.TableError, match="'Pd' differs from the case keyword 'pd' only in letter case"):
        sweep.solve_table("flow", frame)
    frame.columns = pd.MultiIndex.from_tuples([("a", "pu"), ("a", "pd")])
    with pytest.raises(sweep.TableError, match=r"the column \('a', 'pu'\) is not a plain name"):
        sweep.solve_table("flow", frame)


# Route files: their text, and the words that refuse it (after the file's name).
ROUTE_FILES = [
    (b"km,elevation_m,Diam_mm\n0,120,300\n150,480,300\n",
     "the column 'Diam_mm' differs from the route column 'diam_mm' only in letter case"),
    (b"km,elevation_m,diam\n0,120,300\n150,480,300\n",
     "the column 'diam' is the route column 'diam_mm' without its unit"),
    (b"km,elevation_m, diam_mm\n0,120,300\n150,480,300\n",
     "the column ' diam_mm' differs from the route column 'diam_mm' only in spaces"),
    (b"km,elevation_m,diam_in\n0,120,12\n150,480,12\n",
     "the column 'diam_in' looks like the route column 'diam_mm' with the suffix '_in'"),
    (b"km,elevation_m,km\n0,120,0\n150,480,150\n", "the column 'km' appears twice"),
    (b"km;elevation_m;diam_mm\n0;120;300\n150;480;300\n",
     "the column 'km;elevation_m;diam_mm' holds the names 'km', 'elevation_m', 'diam_mm' joined by ';'"),
    (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", "not a UTF-8 text file of points (byte 0x89 at offset 0)"),
    (b"km,elevation_m\n0,10\n5,2_0\n", "row 3: elevation_m must be a number, not '2_0'"),
    (b"km,elevation_m\n0,10\n5,2,5\n", "row 3 has 3 cells, the header 2"),
    (b"\xef\xbb\xbfkm,elevation_m,diam_mm\n0,120,600\n150,480,600\n", None),
]


@pytest.mark.parametrize("text, words", ROUTE_FILES)
def test_route_files_are_read_or_refused_in_one_line_naming_the_file(tmp_path, capsys, text, words):
    path = tmp_path / "line.csv"
    path.write_bytes(text)
    if words is None:       # a byte-order mark is skipped, as a sweep skips it
        route = Route.read(str(path), flow=100000.0, pu=7000.0)
        assert route.segments()[0]["diam"] == 600.0
        assert main(["route", str(path), "pd", "--flow", "100000", "--pu", "7000"]) == 0
        return
    with pytest.raises(ValueError) as error:
        Route.read(str(path), flow=100000.0, pu=7000.0)
    assert str(error.value).startswith("%s: %s" % (path, words)) and "\n" not in str(error.value)
    capsys.readouterr()
    assert main(["route", str(path), "pd", "--flow", "100000", "--pu", "7000"]) == 1
    assert capsys.readouterr().err == "ductrix: error: %s\n" % error.value


def test_route_segments_and_points_are_values_not_sequences():
    with pytest.raises(ValueError, match=r"^segment 1: leng must be a number, not \[1, 2\]$"):
        Route([{"leng": [1, 2], "diam": [500, 3], "deltah": [0, 1]}])
    with pytest.raises(TypeError, match="segment 2 must be a mapping"):
        Route([{"leng": 1.0, "diam": 500.0, "deltah": 0.0}, [1.0, 500.0, 0.0]])
    with pytest.raises(ValueError, match="diam needs one value per point"):
        Route.from_points([(0, 0), (50, 0), (100, 0)], diam=[999, 999])
    with pytest.raises(ValueError, match="^point 2: km must be a number, not 'x'$"):
        Route.from_points([(0, 0), ("x", 0)])
