"""One pipeline: the flow it carries between two pressures, the pressure it
leaves at the outlet for a given flow, and its pressure profile.

    python examples/line.py
"""

from ductrix import Pipeline, SolveError

# 847 mm, 1300 km, from 7000 kPag at the inlet to 3700 kPag at the outlet
# (what is not given is the design case: see `ductrix report`).
line = Pipeline(pu=7000, pd=3700, diam=847, leng=1300)
flow = line.solve_flow()
print("flow: %.1f std m3/h" % flow)

# The same line at 450,000 std m3/h: the outlet pressure, and the inlet
# pressure it takes to keep 3700 kPag at the outlet.
busier = line.replace(flow=450000)
print("outlet pressure at 450000 std m3/h: %.1f kPag" % busier.solve_pd())
print("inlet pressure for 3700 kPag at the outlet: %.1f kPag" % busier.solve_pu())

for km, kpag in line.replace(flow=flow).profile(points=5):
    print("  km %7.1f  %8.1f kPag" % (km, kpag))

# A case without an answer raises SolveError, naming the cause.
try:
    line.replace(flow=600000).solve_pd()
except SolveError as error:
    print("600000 std m3/h: %s (%s)" % (error.status.name, error))
