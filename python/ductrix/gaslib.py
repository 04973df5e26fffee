"""GasLib instances: a ``.net`` network file (and a ``.scn`` nomination) read
into the network tables of ``ductrix.Network``.

    >>> from ductrix import gaslib
    >>> instance = gaslib.read("GasLib-11.net", "GasLib-11.scn")
    >>> instance.tables["pipes"][0]      # {'name': ..., 'from': ..., 'leng': 55.0, ...}
    >>> instance.case                    # {'temp': 10.0, 'sg': 0.6072, 'hhv': 34.56}
    >>> print("\\n".join(instance.defaults))
    >>> network = instance.network()     # the same as Network.read_gaslib(...)

Units.  Every GasLib value carries its unit, and files differ, so each is read
and converted: pressures ``bar`` (absolute) to kPag by p x 100 - 101.325,
``barg`` by p x 100 (also Pa, kPa, MPa absolute); lengths in m, ``meter``,
km, mm to km (lengths), mm (diameters) and um (roughness); heights to m
(a height without a unit, as some files give it, in metres: noted among the
defaults); temperatures in Celsius or K to degC.  Flows in ``1000m_cube_per_hour`` are
volumes at GasLib's normal conditions (0 degC, 1.01325 bar) and become
ductrix's std m3/h (15 degC, 101.325 kPa) by the ideal-gas ratio of the two
temperatures at the same pressure: x 1000 x 288.15 / 273.15.  The gas's
``calorificValue`` (MJ per normal m3) becomes ``hhv`` per std m3 by the
inverse ratio, and ``normDensity`` (kg per normal m3) becomes ``sg`` over
dry air's density at the same conditions, 1.292923 kg/m3.  Where the
sources give different gases, the case takes their mean weighted by each
source's nominated inflow (a plain mean without a nomination).  The molar
mass, pseudo-critical data and heat-capacity coefficients are not used: Z
comes from the case's method and the compressors' isentropic exponent is the
network's.

A ``composition`` (mol % by component: the gas of ``z_method``
``aga8-detail`` or ``gerg-2008``) replaces the file's gas: sg, n2, co2 and
``hhv`` (its superior calorific value by ISO 6976:2016, see
``ductrix.gas_quality``) are the composition's, and the file's
``normDensity`` and ``calorificValue``, of its own gas, give way; a line of
``defaults`` says so, naming the file's values replaced and the hhv taken.

Reading takes time linear in a file's length, however long one of its
tokens (a comment, a tag) is; ``Nominations.read`` takes an event that stops
it between pieces (``Stopped``), as an interrupted run does.

Elements.  ``source``, ``sink`` and ``innode`` are nodes (``height`` the
elevation, ``pressureMin``/``pressureMax`` the bounds ``pmin``/``pmax``,
``x``/``y`` kept for drawings).  ``pipe`` is a pipe (its heat transfer
coefficient is not used: the network is isothermal at the gas temperature);
``shortPipe``, a connection without resistance, is an open valve;
``valve`` a valve; ``controlValve`` a regulator; ``resistor`` a resistor
(``dragFactor`` as zeta on its ``diameter``); ``compressorStation`` a
compressor between its inlet and outlet.  The ``.cs`` file's machines,
drives and configurations are not modelled: a station is one compressor with
the network's default efficiency, fuel rate and isentropic exponent, its fuel
drawn at its suction node (GasLib's ``fuelGasVertex`` is not used), and the
station's inlet and outlet piping losses (``pressureLossIn/Out``,
``dragFactorIn/Out``) are left out.

Defaults.  GasLib fixes no set points or valve states; these make an
instance solvable, are listed in ``defaults`` (the command line prints them)
and any may be overridden by the controls:

* a compressor idles at ``ratio`` 1, passing the gas at its suction
  pressure.  Set points or limits of its own would leave an instance without
  an answer wherever they do not fit the nomination (a discharge held where
  the suction side has no fixed pressure floats that side; a supply above a
  station's ``pressureOutMax`` cannot pass it), so its ``pressureInMin``
  becomes a lower bound ``pmin`` of its suction node and its
  ``pressureOutMax`` an upper bound ``pmax`` of its discharge node, both
  reported as violations; the controls make it work (``discharge``,
  ``ratio``, ``max_discharge``, ...);
* a regulator's set point is the lower of its ``pressureOutMax`` and its
  outlet node's ``pressureMax``;
* every valve is open;
* where neither the nomination nor the controls fix a pressure, the entry
  with the largest nominated inflow (without a nomination, the source of the
  largest ``flowMax``) supplies the network at its ``pressureMax`` (or the
  nomination's upper pressure bound, if lower), but no higher than the
  lowest ``pressureOutMax`` of the compressor stations (idle stations pass
  their suction pressure on, so a supply above that would break the limit
  downstream), and its flow is solved;
* without a nomination every node's demand is zero.

Nomination (``.scn``).  A flow per entry and exit (``bound`` or ``sense``
``both``, or equal ``lower`` and ``upper``) is an injection at an entry and
a demand at an exit; a range takes its midpoint and a single bound that
bound, both listed in ``defaults``.  A pressure with ``both`` (or equal
bounds) makes its node a fixed-pressure node whose flow is solved; a lower
or upper pressure tightens the node's ``pmin`` or ``pmax``, which are
reported as violations, not enforced.  Other scenario elements (a pipe's
soil temperature) do not apply to an isothermal network and are skipped.

Controls: a CSV file (or a list of dicts or a DataFrame) with a ``name``
column and any element columns, ``discharge``, ``ratio``, ``flow``,
``setpoint``, ``open``, ``pressure``, ``demand``, ``efficiency``, ...; a
non-empty cell sets that column of the named element.  Giving one of a
compressor's controls (ratio, discharge, flow) replaces its default one; a
node's ``pressure`` replaces its demand and ``demand`` its pressure.  An
unknown name or column is an error.

A file that cannot be read or is malformed raises ``GasLibError`` (a
``NetworkError`` of status BAD_INPUT) in one line naming the file and the
element.
"""

# The reader, which builds tables; GasLibError is this module's too.
from ductrix import gaslib_reader
from ductrix.gaslib_reader import (GasLibError, GasLibTables, NominationReader, Stopped,  # noqa: F401
                                   read_network)
from ductrix.network import Network


class GasLibNetwork(GasLibTables):
    """A GasLib instance as network tables: ``tables`` maps nodes, pipes,
    compressors, regulators, valves and resistors to lists of dicts; ``case``
    the gas keywords read from the file (and those given); ``defaults`` one
    line for each default applied; ``title`` the file's title."""

    __slots__ = ()

    def network(self, cls=None):
        """The instance as a ``ductrix.Network`` (or ``cls``), with the lines
        of ``defaults`` as its ``defaults_applied``."""
        return self.build(Network if cls is None else cls)


def read(net_file, scenario_file=None, controls=None, **case):
    """Read a GasLib ``.net`` file, and optionally a ``.scn`` nomination and
    controls, into a GasLibNetwork.  ``case``: gas and method keywords that
    replace what the file gives (``z_method="ideal"``, ``temp=15``)."""
    return GasLibNetwork(*gaslib_reader.read(net_file, scenario_file, controls, **case))


def read_gaslib(net_file, scenario_file=None, controls=None, network=None, **case):
    """``read(...)`` as a ``ductrix.Network`` (or the class ``network``):
    what ``Network.read_gaslib`` returns.  The defaults applied are its
    ``defaults_applied``, one line each."""
    return read_network(Network if network is None else network, net_file, scenario_file, controls, case)


class Nominations(NominationReader):
    """One GasLib network read once, for many nominations:

        nominations = Nominations("GasLib-134-v2.net", controls="controls.csv")
        network = nominations.network("2011-11-01.scn")      # a ductrix.Network
        network = nominations.network("a.scn", data=text)    # its bytes read elsewhere (a zip)

    ``network(...)`` is the network ``read_gaslib(net_file, scenario,
    controls, **case)`` gives, at the cost of the nomination alone: the
    ``.net`` file and the controls are read once; each nomination is applied
    to a copy of the tables read (with the same defaults, notes and
    controls); and where it leaves the gas as it was, its network is the
    first one built with that nomination's node columns
    (``Network.with_nodes``), sharing the element tables checked once.
    ``network`` (the keyword): the class to build, ``ductrix.Network`` by
    default."""

    def __init__(self, net_file, controls=None, network=None, **case):
        NominationReader.__init__(self, net_file, controls, Network if network is None else network, **case)

    def read(self, scenario, data=None, stop=None):
        """The GasLibNetwork of the nomination ``scenario`` (a path, or the
        name that messages give it when ``data`` holds its bytes).
        ``stop``: a ``threading.Event`` whose setting stops the reading
        (``gaslib.Stopped``), as a run being interrupted does."""
        return GasLibNetwork(*NominationReader.read(self, scenario, data, stop))
