"""Hydrogen blended into a natural gas: the flow and the energy the design
line carries between the same pressures, by GERG-2008 from the composition.

    python examples/hydrogen_blend.py
"""

from ductrix import Pipeline, gas_properties

# The natural gas in mol % (the components' ids are those of AGA8 DETAIL and
# GERG-2008: methane, ethane, ..., hydrogen).
natural_gas = {"methane": 94.1, "ethane": 2.2, "propane": 0.5, "isobutane": 0.1,
               "n_butane": 0.1, "nitrogen": 1.0, "carbon_dioxide": 2.0}

print("H2 %   hhv MJ/m3   Z at 7000 kPag   flow std m3/h   energy MW")
for h2 in (0, 10, 30, 100):
    gas = dict((name, value * (100 - h2) / 100.0) for name, value in natural_gas.items())
    gas["hydrogen"] = h2
    # The heating value of a standard m3 follows from the composition (ISO
    # 6976:2016, combustion and metering at 15 degC, on GERG-2008's real
    # standard m3): about 38 MJ/m3 for the natural gas, 12.1 for hydrogen.
    line = Pipeline(composition=gas, z_method="gerg-2008", temp=20)
    hhv = line.hhv
    flow = line.solve_flow()                 # std m3/h: real volumes at 15 degC, 101.325 kPa
    z = gas_properties(7000, 20, gas, "gerg-2008").z
    print("%4d   %9.2f   %14.4f   %13.0f   %9.0f" % (h2, hhv, z, flow, flow * hhv / 3600))
