"""The engine as the module shows it: the data set through the accessors, and
the console report and self test on standard output."""

import pytest

import _ductrix

DEFAULT_READINGS = [("Flow", 393038.0), ("HHV", 38.5), ("TJpd", 363.167112), ("Pu", 6895.0),
                    ("Pd", 3700.0), ("Diam", 847.0), ("Leng", 1300.0), ("Deltah", 0.0),
                    ("Rough", 15.0), ("TempC", 20.0), ("Eta", 11.0), ("SG", 0.6), ("N2", 1.0),
                    ("CO2", 2.0), ("Dragf", 0.97), ("Z", 0.8936), ("accuracy", 1e-07)]

DEFAULT_REPORT = (
    "Flow 393038 HHV 38.5 TJpd 363.167112 Pu 6895.000000\n"
    "Pd 3700.000000 Diam 847.000000 Leng 1300.000000 Deltah 0.000000\n"
    "Rough 15 Temp 20.0 Eta 11.0 SG 0.6000\n"
    "N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8936\n")


def test_a_fresh_process_reads_the_design_case(child_python):
    out, err, status = child_python("""
        import sys, _ductrix
        p = _ductrix.new_Pipefns()
        for name in %r:
            sys.stdout.write("%%r\\n" %% getattr(_ductrix, "Pipefns_" + name)(p))
        _ductrix.Pipefns_showmaindata(p)
        _ductrix.delete_Pipefns(p)
    """ % [name for name, _ in DEFAULT_READINGS])
    assert status == 0 and err == ""
    lines = out.splitlines(True)
    readings = [float(line) for line in lines[:len(DEFAULT_READINGS)]]
    assert readings == pytest.approx([value for _, value in DEFAULT_READINGS], rel=1e-12)
    assert "".join(lines[len(DEFAULT_READINGS):]) == DEFAULT_REPORT


@pytest.mark.parametrize("accessor, value, member, stored", [
    ("Pu", 6895, "Pipefns__Pu", 6996.325), ("Pd", 3700, "Pipefns__Pd", 3801.325),
    ("TempC", 20, "Pipefns__Tabs", 293.15), ("Diam", 847, "Pipefns__Diam", 0.847),
    ("Leng", 1300, "Pipefns__Leng", 1300000.0), ("Rough", 15, "Pipefns__Rough", 1.5e-05),
    ("Eta", 11, "Pipefns__Eta", 1.1e-05), ("Pu", -101.325, "Pipefns__Pu", 0.0),
])
def test_setters_store_in_stored_units_exactly(accessor, value, member, stored):
    getattr(_ductrix, "Pipefns_" + accessor)(None, value)
    assert getattr(_ductrix.cvar, member) == stored


def test_energy_flow_goes_through_the_heating_value():
    _ductrix.cvar.Pipefns__HHV = 38.5
    _ductrix.Pipefns_TJpd(None, 363.167112)
    assert _ductrix.cvar.Pipefns__Flow == pytest.approx(393038.0, rel=2.3e-16)


def test_pressure_solver_raises_a_tiny_flow():
    _ductrix.Pipefns_Flow(None, 0.05)
    _ductrix.Pipefns_Pupfn(None)
    assert _ductrix.Pipefns_Flow(None) == 0.1


def test_a_solver_stores_its_compressibility_factor():
    _ductrix.cvar.Pipefns__Z = 0.8936
    _ductrix.Pipefns_Flowfn(None)
    z = _ductrix.Pipefns_Z(None)
    assert z != 0.8936 and abs(z - 0.8936) < 5e-5


def test_the_self_test_prints_its_report(child_python):
    out, err, status = child_python("""
        import _ductrix
        _ductrix.Pipefns_testrun(None)
    """)
    assert status == 0 and err == ""
    assert "\x1b[1;31;40m" + DEFAULT_REPORT in out
    assert "answer should be 3700.000000 kPag -> got " in out
    assert "accuracy limit was set at : 0.00000010\n" in out
    assert out.endswith("\x1b[1;37;40m")


def test_report_follows_the_data_set(c_output):
    _ductrix.cvar.Pipefns__Pd = 3101.325
    _ductrix.Pipefns_showmaindata(None)
    assert c_output().splitlines()[1].startswith("Pd 3000.000000 ")
