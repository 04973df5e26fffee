"""GasLib files read into the network tables: units, element kinds, the
nomination, the defaults that make an instance solvable, the controls that
override them, and the refusal of malformed files."""

import json
import math
import os

import pytest

pytest.importorskip("pandas")

from ductrix import gaslib  # noqa: E402
from ductrix.network import NetworkError  # noqa: E402

SHARED = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "networks", "gaslib")

NORMAL_TO_STANDARD = 288.15 / 273.15

# A small network in GasLib's format, its units mixed as real files mix them:
# bar (absolute) and barg, m and km, mm and m, Celsius and K, heights with
# and without a unit.  Two sources of different gases feed a loop with every
# kind of connection.
NET = """<?xml version="1.0" encoding="UTF-8"?>
<network xmlns="http://gaslib.zib.de/Gas" xmlns:framework="http://gaslib.zib.de/Framework">
  <framework:information><framework:title>tiny</framework:title></framework:information>
  <framework:nodes>
    <source id="S1" x="0" y="0">
      <height value="120" unit="m"/>
      <pressureMin unit="bar" value="31.01325"/>
      <pressureMax unit="bar" value="71.01325"/>
      <flowMax unit="1000m_cube_per_hour" value="500"/>
      <gasTemperature unit="K" value="283.15"/>
      <calorificValue unit="MJ_per_m_cube" value="40"/>
      <normDensity unit="kg_per_m_cube" value="0.8"/>
    </source>
    <source id="S2" x="100" y="0">
      <height value="0.05" unit="km"/>
      <pressureMax unit="barg" value="65"/>
      <flowMax unit="1000m_cube_per_hour" value="900"/>
      <gasTemperature unit="Celsius" value="10"/>
      <calorificValue unit="MJ_per_m_cube" value="36"/>
      <normDensity unit="kg_per_m_cube" value="0.8"/>
    </source>
    <innode id="A" x="50" y="50"><height value="30"/><pressureMax unit="bar" value="61.01325"/></innode>
    <innode id="B" x="50" y="100"><height value="0" unit="meter"/></innode>
    <innode id="C" x="80" y="100"><height value="0" unit="meter"/></innode>
    <innode id="E" x="90" y="100"><height value="0" unit="meter"/></innode>
    <sink id="D" x="100" y="100">
      <height value="0" unit="m"/>
      <pressureMin unit="barg" value="20"/>
      <pressureMax unit="bar" value="51.01325"/>
    </sink>
  </framework:nodes>
  <framework:connections>
    <pipe id="P1" from="S1" to="A">
      <length unit="m" value="2500"/><diameter unit="m" value="0.6"/><roughness unit="mm" value="0.012"/>
      <heatTransferCoefficient unit="W_per_m_square_per_K" value="2"/>
    </pipe>
    <pipe id="P2" from="S2" to="A">
      <length unit="km" value="40"/><diameter unit="mm" value="500"/><roughness unit="m" value="8e-06"/>
    </pipe>
    <shortPipe id="SP" from="A" to="B"/>
    <compressorStation id="CS" from="B" to="C" fuelGasVertex="C">
      <pressureInMin unit="bar" value="21.01325"/>
      <pressureOutMax unit="bar" value="81.01325"/>
    </compressorStation>
    <controlValve id="CV" from="E" to="D">
      <pressureOutMax unit="barg" value="45"/>
    </controlValve>
    <valve id="V" from="S2" to="S1"/>
    <resistor id="R" from="C" to="E"><dragFactor value="5.5"/><diameter unit="m" value="0.9"/></resistor>
  </framework:connections>
</network>
"""

SCN = """<?xml version="1.0" encoding="UTF-8"?>
<boundaryValue xmlns="http://gaslib.zib.de/Gas">
  <scenario id="one">
    <node type="entry" id="S1"><flow value="100" bound="both" unit="1000m_cube_per_hour"/></node>
    <node type="entry" id="S2">
      <flow bound="lower" value="300" unit="1000m_cube_per_hour"/>
      <flow bound="upper" value="300" unit="1000m_cube_per_hour"/>
    </node>
    <node type="exit" id="D">
      <flow bound="lower" value="350" unit="1000m_cube_per_hour"/>
      <flow bound="upper" value="450" unit="1000m_cube_per_hour"/>
      <pressure bound="lower" value="25" unit="barg"/>
      <pressure bound="upper" value="60" unit="barg"/>
    </node>
    <pipe id="P1"><soilTemperature value="280" unit="K"/></pipe>
  </scenario>
</boundaryValue>
"""


@pytest.fixture
def files(tmp_path):
    """write(net=NET, scn=SCN, controls=None) -> paths of the files written."""
    def write(net=NET, scn=SCN, controls=None):
        paths = []
        for name, text in (("tiny.net", net), ("tiny.scn", scn), ("controls.csv", controls)):
            path = tmp_path / name
            if text is not None:
                path.write_text(text)
            paths.append(str(path) if text is not None else None)
        return paths
    return write


def rows(instance, table):
    return dict((row["name"], row) for row in instance.tables[table])


def test_units_are_read_from_every_value(files):
    net, scn, _ = files()
    instance = gaslib.read(net, scn)
    nodes, pipes = rows(instance, "nodes"), rows(instance, "pipes")
    expected = [
        (nodes["S1"]["elevation"], 120.0),
        (nodes["S2"]["elevation"], 50.0),                  # km
        (nodes["A"]["elevation"], 30.0),                   # no unit: metres
        (nodes["S1"]["pmin"], 3000.0),                     # bar is absolute
        (nodes["S2"]["pmax"], 6500.0),                     # barg is gauge
        (nodes["D"]["pmin"], 2500.0),                      # the nomination's tighter lower bound
        (nodes["D"]["pmax"], 5000.0),                      # the file's tighter upper bound
        (pipes["P1"]["leng"], 2.5), (pipes["P1"]["diam"], 600.0), (pipes["P1"]["rough"], 12.0),
        (pipes["P2"]["leng"], 40.0), (pipes["P2"]["diam"], 500.0), (pipes["P2"]["rough"], 8.0),
        (rows(instance, "resistors")["R"]["diam"], 900.0),
        # 1000 normal m3/h (0 degC) in std m3/h (15 degC) at the same pressure
        (nodes["S1"]["demand"], -100e3 * NORMAL_TO_STANDARD),
        (instance.case["temp"], 10.0),                     # K and Celsius alike
        (instance.case["sg"], 0.8 / 1.292923),
        # the sources' heating values mixed by their nominated inflow, per std m3
        (instance.case["hhv"], (40 * 100 + 36 * 300) / 400.0 / NORMAL_TO_STANDARD),
    ]
    for got, want in expected:
        assert got == pytest.approx(want, rel=1e-12)
    assert (nodes["S1"]["x"], nodes["D"]["y"]) == (0.0, 100.0)
    assert any("heights without a unit read in metres" in line and "A" in line
               for line in instance.defaults)
    assert instance.title == "tiny"


def test_every_connection_kind_maps_to_a_table(files):
    net, scn, _ = files()
    instance = gaslib.read(net, scn)
    assert rows(instance, "valves") == {
        "SP": {"name": "SP", "from": "A", "to": "B", "open": True},     # no resistance
        "V": {"name": "V", "from": "S2", "to": "S1", "open": True}}
    # A station idles; its pressure limits bound its suction and discharge nodes.
    assert rows(instance, "compressors")["CS"] == {"name": "CS", "from": "B", "to": "C", "ratio": 1.0}
    nodes = rows(instance, "nodes")
    assert (nodes["B"]["pmin"], nodes["C"]["pmax"]) == (pytest.approx(2000.0), pytest.approx(8000.0))
    # A regulator's set point: the lower of its pressureOutMax and its outlet's pmax.
    assert rows(instance, "regulators")["CV"]["setpoint"] == pytest.approx(4500.0)
    assert rows(instance, "resistors")["R"]["zeta"] == 5.5
    text = "\n".join(instance.defaults)
    for fragment in ("compressor CS: ratio 1 (idle: it passes the gas at its suction pressure); its "
                     "pressureInMin 2000.000 kPag bounds its suction node B, its pressureOutMax "
                     "8000.000 kPag bounds its discharge node C",
                     "regulator CV: setpoint 4500.000 kPag (its pressureOutMax)",
                     "valve V: open", "short pipe SP: an open valve",
                     "efficiency 0.8", "fuel_rate 0", "n2 1 mol%",
                     "compressors CS: kappa 1.3, the network's isentropic exponent where the gas method "
                     "knows no heat capacities"):
        assert fragment in text


def test_the_nomination_sets_flows_and_one_entry_supplies_the_network(files):
    net, scn, _ = files()
    instance = gaslib.read(net, scn)
    nodes = rows(instance, "nodes")
    # S2 nominates the larger inflow: it holds its pressureMax, its flow solved.
    assert nodes["S2"]["pressure"] == 6500.0 and "demand" not in nodes["S2"]
    assert "pressure" not in nodes["S1"]
    # An exit's range takes its midpoint, noted among the defaults.
    assert nodes["D"]["demand"] == pytest.approx(400e3 * NORMAL_TO_STANDARD)
    assert nodes["A"]["demand"] == 0.0
    text = "\n".join(instance.defaults)
    assert "node S2: supplies the network at 6500.000 kPag" in text
    assert "node D: flow" in text and "midpoint" in text


def test_the_supply_is_held_no_higher_than_the_lowest_station_outlet_limit(files):
    net, scn, _ = files(net=NET.replace('<pressureOutMax unit="bar" value="81.01325"/>',
                                        '<pressureOutMax unit="barg" value="60"/>'))
    instance = gaslib.read(net, scn)
    assert rows(instance, "nodes")["S2"]["pressure"] == 6000.0
    assert "node S2: supplies the network at 6000.000 kPag (CS's pressureOutMax, the lowest of the " \
           "stations, below its own highest allowed 6500.000 kPag; the entry of the largest " \
           "nominated inflow)" in "\n".join(instance.defaults)


def test_a_fixed_pressure_in_the_nomination_leaves_no_default_supply(files):
    scn = SCN.replace('<flow value="100" bound="both" unit="1000m_cube_per_hour"/>',
                      '<pressure value="66" bound="both" unit="barg"/>')
    net, scn, _ = files(scn=scn)
    nodes = rows(gaslib.read(net, scn), "nodes")
    assert nodes["S1"]["pressure"] == 6600.0
    assert "pressure" not in nodes["S2"] and nodes["S2"]["demand"] < 0


def test_without_a_nomination_the_source_of_largest_capacity_supplies(files):
    net, _, _ = files(scn=None)
    instance = gaslib.read(net)
    nodes = rows(instance, "nodes")
    assert nodes["S2"]["pressure"] == 6500.0
    assert all(row.get("demand", 0.0) == 0.0 for row in nodes.values())
    assert instance.defaults[-1].startswith("no nomination")
    # Without inflows to weigh them the sources' gases are plainly averaged.
    assert instance.case["hhv"] == pytest.approx(38 / NORMAL_TO_STANDARD)


def test_given_case_keywords_replace_the_files_gas(files):
    net, scn, _ = files()
    instance = gaslib.read(net, scn, temp=25.0, hhv=39.0, z_method="ideal")
    assert (instance.case["temp"], instance.case["hhv"], instance.case["z_method"]) == (25.0, 39.0, "ideal")
    assert not any(line.startswith("gas hhv") for line in instance.defaults)
    with pytest.raises(TypeError, match="unexpected keyword argument 'pu'"):
        gaslib.read(net, scn, pu=5000)   # a network has no single inlet pressure


CONTROLS = """name,discharge,ratio,open,setpoint,pressure,efficiency,kappa
CS,7500,,,,,0.75,1.25
V,,,false,,,,
CV,,,,4200,,,
S1,,,,,6800,,
"""


def test_controls_override_the_defaults(files):
    net, scn, controls = files(controls=CONTROLS)
    instance = gaslib.read(net, scn, controls)
    compressor = rows(instance, "compressors")["CS"]
    assert compressor["discharge"] == 7500.0 and "ratio" not in compressor
    assert compressor["efficiency"] == 0.75 and compressor["kappa"] == 1.25
    assert rows(instance, "valves")["V"]["open"] is False
    assert rows(instance, "regulators")["CV"]["setpoint"] == 4200.0
    nodes = rows(instance, "nodes")
    # A pressure given in the controls is the supply: none is chosen.
    assert nodes["S1"]["pressure"] == 6800.0 and "demand" not in nodes["S1"]
    assert "pressure" not in nodes["S2"]
    text = "\n".join(instance.defaults)
    for gone in ("compressor CS", "valve V", "regulator CV", "supplies the network",
                 "compressors CS: efficiency", "compressors CS: kappa"):
        assert gone not in text
    assert "fuel_rate 0" in text
    # A demand the controls give is kept: the supply is another entry.
    moved = rows(gaslib.read(net, scn, [{"name": "S2", "demand": -2e5}]), "nodes")
    assert moved["S2"] == dict(moved["S2"], demand=-2e5) and "pressure" not in moved["S2"]
    assert moved["S1"]["pressure"] == pytest.approx(7000.0)
    # A spreadsheet's byte-order mark before the header.
    with open(controls, "w", encoding="utf-8-sig") as handle:
        handle.write("name,ratio\nCS,1.25\n")
    assert rows(gaslib.read(net, scn, controls), "compressors")["CS"]["ratio"] == 1.25
    # The same controls as a list of dicts.
    listed = gaslib.read(net, scn, [{"name": "CS", "ratio": 1.4}, {"name": "V", "open": "closed"}])
    assert rows(listed, "compressors")["CS"]["ratio"] == 1.4
    assert rows(listed, "valves")["V"]["open"] is False


@pytest.mark.parametrize("controls, message", [
    ("name,ratio\nCS9,1.3\n", "controls.csv: row 1: no element 'CS9' in "),
    ("name,ratoi\nCS,1.3\n", "controls.csv: unknown column 'ratoi' (did you mean 'ratio'?)"),
    ("name,ratio\nV,1.3\n", "controls.csv: row 1: valve V has no column 'ratio'"),
    ("name,ratio,discharge\nCS,1.3,7000\n", "compressor CS is given ratio and discharge"),
    ("name,pressure,demand\nS1,7000,0\n", "node S1 is given pressure and demand"),
    ("name,ratio\nCS,fast\n", "controls.csv: row 1 (CS): ratio must be a number, not 'fast'"),
    ("name,open\nV,ajar\n", "controls.csv: row 1 (V): open 'ajar' is neither true nor false"),
    ("name,ratio\nCS,1.3\nCS,1.2\n", "controls.csv: row 2: CS is named twice"),
    ("ratio\n1.3\n", "controls.csv: the controls need a 'name' column"),
    # read as every surface reads a value, and as written
    ("name,pressure\nS1,6_000\n", "controls.csv: row 1 (S1): pressure must be a number, not '6_000'"),
    ("name,ratio\nCS,nan\n", "controls.csv: row 1 (CS): ratio must be finite, not nan"),
    ("name,ratio,ratio\nCS,1.2,1.3\n", "controls.csv: column 'ratio' appears twice"),
    ("name,ratio,setpoint\nCS,1.2\n", "controls.csv: line 2 has fewer cells than the header"),
    ("name;ratio\nCS;1.2\n", "controls.csv: the column 'name;ratio' holds the names 'name', 'ratio' joined by ';'"),
])
def test_controls_refused(files, controls, message):
    net, scn, path = files(controls=controls)
    with pytest.raises(gaslib.GasLibError) as caught:
        gaslib.read(net, scn, path)
    assert message in str(caught.value)
    assert "\n" not in str(caught.value)


# (file, text replaced, its replacement, what the one-line refusal says)
MALFORMED = [
    ("net", "</network>", "", "not well-formed XML"),
    ("net", '<length unit="m" value="2500"/>', '<length unit="furlong" value="2500"/>',
     "pipe 'P1': length: unknown unit 'furlong' (known: cm, km, m, meter, mm)"),
    ("net", '<length unit="m" value="2500"/>', '<length unit="m"/>', "pipe 'P1': length has no value"),
    ("net", '<length unit="m" value="2500"/>', '<length unit="m" value="long"/>',
     "pipe 'P1': length value 'long' is not a number"),
    ("net", '<length unit="m" value="2500"/>', "", "pipe 'P1': length is missing"),
    ("net", '<diameter unit="mm" value="500"/>', '<diameter value="500"/>',
     "pipe 'P2': diameter has no unit"),
    ("net", 'id="P2" from="S2"', 'id="P2" from="S9"', "pipe 'P2': its 'from' node 'S9' is not a node"),
    ("net", 'id="P2" from="S2" to="A"', 'id="P2" from="A" to="A"', "pipe 'P2': it joins node 'A' to itself"),
    ("net", 'id="P2"', 'id="P1"', "pipe 'P1': the id is used twice"),
    ("net", '<valve id="V"', '<pump id="V"', "pump 'V': unknown connection kind"),
    ("net", '<dragFactor value="5.5"/>', '<dragFactor value="5.5" unit="bar"/>',
     "resistor 'R': dragFactor takes no unit, not 'bar'"),
    ("net", '<innode id="B" x="50"', '<innode id="B" x="west"', "innode 'B': x 'west' is not a number"),
    ("net", '<pressureMax unit="barg" value="65"/>', '<pressureMax unit="psig" value="65"/>',
     "source 'S2': pressureMax: unknown unit 'psig'"),
    ("scn", 'id="D"', 'id="Q"', "node 'Q': not a node of"),
    ("scn", 'bound="both"', 'bound="most"', "node 'S1': flow bound 'most' is not one of lower, upper, both"),
    ("scn", 'type="exit"', 'type="storage"', "node 'D': type 'storage' is neither entry nor exit"),
    ("scn", 'value="350"', 'value="550"',
     "node 'D': flow lower bound 580203.2 std m3/h above its upper bound 474711.7 std m3/h"),
    ("scn", "boundaryValue", "network", "not a GasLib scenario file"),
    ("scn", 'type="exit" id="D"', 'type="entry" id="D"', "node 'D': a sink cannot be nominated as an entry"),
    ("scn", 'type="entry" id="S1"', 'type="exit" id="S1"', "node 'S1': a source cannot be nominated as an exit"),
    ("scn", "</scenario>", '<node type="exit" id="D"><flow value="1" bound="both" unit="1000m_cube_per_hour"/>'
     "</node></scenario>", "node 'D': nominated twice"),
]


@pytest.mark.parametrize("which, old, new, message", MALFORMED)
def test_malformed_files_refused_in_one_line_naming_the_element(files, which, old, new, message):
    net, scn = (NET.replace(old, new), SCN) if which == "net" else (NET, SCN.replace(old, new))
    net_path, scn_path, _ = files(net=net, scn=scn)
    with pytest.raises(NetworkError) as caught:
        gaslib.read(net_path, scn_path)
    text = str(caught.value)
    assert message in text and "\n" not in text
    assert text.startswith(net_path if which == "net" else scn_path)


def test_an_absent_file_is_refused(tmp_path):
    with pytest.raises(gaslib.GasLibError, match=r"cannot read .*nothing\.net: No such file"):
        gaslib.read(str(tmp_path / "nothing.net"))


# The shared instances: (folder, files, element counts of the README's table).
INSTANCES = [
    ("GasLib-11", "GasLib-11", dict(nodes=11, pipes=8, valves=1, compressors=2)),
    ("GasLib-24", "GasLib-24", dict(nodes=24, pipes=19, valves=1, resistors=1, regulators=1, compressors=3)),
    ("GasLib-40", "GasLib-40", dict(nodes=40, pipes=39, compressors=6)),
    ("GasLib-135", "GasLib-135", dict(nodes=135, pipes=141, compressors=29)),
]


@pytest.mark.skipif(not os.path.isdir(SHARED), reason="the shared GasLib instances are absent")
@pytest.mark.parametrize("folder, stem, counts", INSTANCES)
def test_shared_instances_read(folder, stem, counts):
    base = os.path.join(SHARED, folder, stem)
    instance = gaslib.read(base + ".net", base + ".scn")
    for table, rows_ in instance.tables.items():
        assert len(rows_) == counts.get(table, 0), table
    nodes = instance.tables["nodes"]
    assert sum(1 for row in nodes if "pressure" in row) == 1
    assert all(math.isfinite(row["x"]) and math.isfinite(row["y"]) for row in nodes)


def node_balance(result):
    """Each node's gas in less gas out through the elements, less the fuel
    its compressors draw there: what the node withdraws."""
    balance = dict((name, 0.0) for name in result.nodes.index)
    for table in ("pipes", "compressors", "regulators", "valves", "resistors"):
        frame = getattr(result, table)
        for source, target, flow in zip(frame["from"], frame["to"], frame["flow"]):
            balance[source] -= flow
            balance[target] += flow
    for suction, fuel in zip(result.compressors["from"], result.compressors["fuel"]):
        balance[suction] -= fuel
    return balance


def assert_balanced(result):
    scale = result.totals["supply"]
    for name, withdrawn in node_balance(result).items():
        assert withdrawn == pytest.approx(result.nodes.loc[name, "demand"], abs=1e-6 * scale), name
    totals = result.totals
    assert totals["supply"] == pytest.approx(totals["demand"] + totals["fuel"], rel=1e-9)
    assert (result.nodes["pressure"] > -101.325).all()


def test_a_gaslib_network_solves_with_its_defaults_and_its_controls(files):
    from ductrix import Network
    net, scn, _ = files()
    network = Network.read_gaslib(net, scn)
    assert network.defaults_applied == gaslib.read(net, scn).defaults
    result = network.solve()
    assert_balanced(result)
    exit_flow = 400e3 * NORMAL_TO_STANDARD
    # The supply makes up what the exit takes beyond the other entry's injection.
    assert result.nodes.loc["S2", "demand"] == pytest.approx(-(exit_flow - 100e3 * NORMAL_TO_STANDARD))
    assert result.regulators.loc["CV", "state"] == "active"
    assert result.nodes.loc["D", "pressure"] == pytest.approx(4500.0)
    assert (result.compressors.loc["CS", "ratio"], result.compressors.loc["CS", "power"]) == (1.0, 0.0)

    worked = Network.read_gaslib(net, scn, controls=[
        {"name": "V", "open": "false"}, {"name": "CS", "discharge": 6000, "fuel_rate": 3}]).solve()
    assert_balanced(worked)
    assert worked.valves.loc["V", "flow"] == 0.0
    assert worked.nodes.loc["C", "pressure"] == pytest.approx(6000.0)
    compressor = worked.compressors.loc["CS"]
    assert compressor["power"] > 0
    # Fuel, std m3/h = kW x 1e-3 MJ/kJ x 3600 s/h x fuel_rate / hhv (the sources' mixed
    # calorific value per std m3).
    hhv = (40 * 100 + 36 * 300) / 400.0 / NORMAL_TO_STANDARD
    assert compressor["fuel"] == pytest.approx(compressor["power"] * 3.6 * 3 / hhv, rel=1e-9)


@pytest.mark.skipif(not os.path.isdir(SHARED), reason="the shared GasLib instances are absent")
@pytest.mark.parametrize("folder, stem, counts", INSTANCES)
def test_shared_instances_solve_with_the_defaults(folder, stem, counts):
    from ductrix import Network
    base = os.path.join(SHARED, folder, stem)
    result = Network.read_gaslib(base + ".net", base + ".scn").solve()
    assert_balanced(result)
    # GasLib-135's compressors idle at a ratio of 1, and several of them find
    # gas flowing backwards at once: they stop together, not a round each.
    assert 0 < result.iterations <= (30 if folder == "GasLib-135" else 15)
    # The one supply delivers the balance of every other nomination.
    nodes = gaslib.read(base + ".net", base + ".scn").tables["nodes"]
    supply = [row["name"] for row in nodes if "pressure" in row]
    nominated = sum(row.get("demand", 0.0) for row in nodes)
    assert -result.nodes.loc[supply[0], "demand"] == pytest.approx(nominated, rel=1e-9)


# --- a composition in place of the file's gas -------------------------------

# The tiny network's gas, as the reader gives it: both sources' normDensity
# 0.8 kg per normal m3 over air's, and their calorific values 36 and 40 MJ
# per normal m3 per std m3.
FILE_GAS = "(sg %.6g, hhv %.6g to %.6g MJ/m3)" % (0.8 / 1.292923, 36 / NORMAL_TO_STANDARD, 40 / NORMAL_TO_STANDARD)


# The hhv is the composition's own by ISO 6976:2016 (see test_gas_quality.py).
@pytest.mark.parametrize("keywords, hhv", [
    (dict(z_method="gerg-2008", composition={"methane": 100}),
     "hhv 37.7789 MJ/m3 (ISO 6976:2016 at 15 degC by gerg-2008)"),
    (dict(z_method="aga8-detail", composition={"methane": 90, "ethane": 10}),
     "hhv 40.6391 MJ/m3 (ISO 6976:2016 at 15 degC by aga8-detail)"),
])
def test_a_composition_replaces_the_files_gas(files, keywords, hhv):
    from ductrix import Network
    net, scn, _ = files()
    instance = gaslib.read(net, scn, **keywords)
    assert instance.case["composition"] == keywords["composition"]
    assert "sg" not in instance.case and "hhv" not in instance.case
    shown = ", ".join("%s %g" % item for item in keywords["composition"].items())
    assert ("gas: the composition given (%s mol %%) replaces the file's gas %s: sg, n2, co2 and hhv are the "
            "composition's, %s" % (shown, FILE_GAS, hhv)) in instance.defaults
    # Neither the file's gases mixed nor n2 and co2 taken from ductrix's defaults.
    assert not [line for line in instance.defaults if line.startswith(("gas sg", "gas hhv"))]
    assert "gas eta 11 uPa.s: not given by GasLib, ductrix's defaults" in instance.defaults
    network = Network.read_gaslib(net, scn, **keywords)
    assert network.defaults_applied == instance.defaults
    result = network.solve()
    assert_balanced(result)
    # The composition is the gas solved: another one gives other pressures.
    other = dict(keywords, composition={"methane": 80, "ethane": 20})
    assert Network.read_gaslib(net, scn, **other).solve().nodes.loc["A", "pressure"] != \
        result.nodes.loc["A", "pressure"]


def test_a_composition_reaches_each_nomination_read_once(files):
    net, scn, _ = files()
    keywords = dict(z_method="gerg-2008", composition={"methane": 95, "nitrogen": 5})
    nominations = gaslib.Nominations(net, **keywords)
    alone = gaslib.read_gaslib(net, scn, **keywords)
    network = nominations.network(scn)
    assert network.composition == alone.composition == keywords["composition"]
    assert network.defaults_applied == alone.defaults_applied
    assert network.solve().nodes.equals(alone.solve().nodes)


def test_the_command_line_takes_a_composition_and_says_it_replaces_the_files_gas(files, capsys):
    from ductrix.cli import main
    net, scn, _ = files()
    base = ["network", net, "--scenario", scn, "--z-method", "gerg-2008", "--composition", "methane=100"]
    assert main(base) == 0
    out = capsys.readouterr().out
    assert "  gas: the composition given (methane 100 mol %) replaces the file's gas " + FILE_GAS in out
    assert "network solved in" in out
    assert main(base + ["--json"]) == 0
    answer = json.loads(capsys.readouterr().out)
    assert any(line.startswith("gas: the composition given") for line in answer["defaults_applied"])
    # The composition is the gas: a relative density or a calorific value
    # beside it is refused.
    for option in (["--sg", "0.6"], ["--hhv", "40"]):
        assert main(base + option) == 1
        assert "sg, n2, co2 and hhv are derived from the composition" in capsys.readouterr().err


def test_a_calorific_value_beside_a_composition_is_refused_by_the_reader(files):
    from ductrix import Network
    net, scn, _ = files()
    with pytest.raises(ValueError, match="sg, n2, co2 and hhv are derived from the composition"):
        Network.read_gaslib(net, scn, z_method="gerg-2008", composition={"methane": 100}, hhv=40.0)


# --- reading in time linear in a file's length --------------------------------

LONG = 4 << 20     # bytes of one token: a few MB, far beyond one piece fed to the parser

# Where each kind of long token can stand in a file, and the text with it.
LONG_TOKENS = [
    ("comment", "<framework:nodes>", "<framework:nodes><!--%s-->" % ("x" * LONG)),
    ("attribute", '<innode id="B"', '<innode note="%s" id="B"' % ("x" * LONG)),
    ("processing instruction", "<framework:nodes>", "<framework:nodes><?keep %s?>" % ("x" * LONG)),
    ("text", '<height value="30"/>', '<height value="30"/>%s' % ("x" * LONG)),
]


class CountingParser(object):
    """The XML parser, counting the bytes it scans: each piece fed, and the
    unfinished token it keeps from the pieces before (everything fed since
    its last event), which it scans again with each piece."""
    scanned = fed = 0

    def __init__(self, parser):
        self._parser = parser
        self._since_event = 0

    def feed(self, piece):
        CountingParser.scanned += self._since_event + len(piece)
        CountingParser.fed += len(piece)
        self._since_event += len(piece)
        self._parser.feed(piece)

    def read_events(self):
        for event in self._parser.read_events():
            self._since_event = 0
            yield event

    def close(self):
        return self._parser.close()


@pytest.mark.parametrize("kind, where, token", LONG_TOKENS, ids=[case[0] for case in LONG_TOKENS])
def test_a_long_token_is_read_in_time_linear_in_its_length(files, monkeypatch, kind, where, token):
    from ductrix import gaslib_reader
    net, scn, _ = files()
    plain = gaslib.read(net, scn)
    assert where in NET
    long_net, _, _ = files(net=NET.replace(where, token, 1))
    make = gaslib_reader.ElementTree.XMLPullParser
    monkeypatch.setattr(gaslib_reader.ElementTree, "XMLPullParser",
                        lambda *arguments: CountingParser(make(*arguments)))
    CountingParser.scanned = CountingParser.fed = 0
    instance = gaslib.read(long_net, scn)
    assert instance.tables == plain.tables and instance.case == plain.case
    # Every byte scanned a bounded number of times: fed in pieces of one
    # size, the token alone would be scanned LONG / size times over.
    assert CountingParser.fed > LONG
    assert CountingParser.scanned < 4 * CountingParser.fed


class StopAfter(object):
    """An event that is set once it has been looked at ``count`` times."""

    def __init__(self, count):
        self.count, self.looked = count, 0

    def is_set(self):
        self.looked += 1
        return self.looked > self.count


def test_reading_stops_when_told_even_within_a_long_token(files):
    import threading
    net, scn, _ = files()
    nominations = gaslib.Nominations(net)
    data = SCN.replace("<scenario", "<!--%s--><scenario" % ("x" * LONG), 1).encode()
    assert nominations.read("a.scn", data, threading.Event()).case == gaslib.read(net, scn).case
    # Told to stop while the comment is being read: it stops at the next piece.
    stop = StopAfter(3)
    with pytest.raises(gaslib.Stopped):
        nominations.read("a.scn", data, stop)
    assert stop.looked == 4
