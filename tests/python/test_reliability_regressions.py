"""Faults that the fuzzer and the solver properties found, each pinned by its reproducer."""
import _ductrix


def store(**stored):
    for name, value in stored.items():
        setattr(_ductrix.cvar, "Pipefns__" + name, value)


def solve(name):
    return getattr(_ductrix, "Pipefns_" + name)(None)


def test_pressure_solvers_settle_where_the_iteration_contracts_slowly():
    # Cold, heavy gas and a large descent: each pass of the downstream-pressure
    # iteration closes only about 13 % of the gap, so it needs some 160 passes
    # to settle. A pass cap below that returned a pressure 2.7e-3 kPa off.
    store(accuracy=1e-7, SG=0.75, N2=0.0, CO2=0.0, Tabs=273.15625, Pu=7201.0, Pd=1800.25,
          Diam=1.0, Leng=3000.0, Rough=1e-5, Eta=1e-5, Dragf=1.0, Deltah=-3000.0)
    _ductrix.cvar.Pipefns__Flow = solve("Flowfn")
    assert abs(solve("Pdownfn") - 1800.25) < 1e-5
    assert abs(solve("Pupfn") - 7201.0) < 1e-5
