"""A network in the GasLib format with its nominations: the defaults that make
it solvable, one nomination solved, the compressor station put to work, and
every nomination of a folder (the files are in examples/gaslib/).

    python examples/gaslib_nomination.py
    ductrix network examples/gaslib/tiny.net --scenario examples/gaslib/tiny.scn
"""

import os

from ductrix import Network, gaslib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gaslib")
net_file = os.path.join(here, "tiny.net")

# One nomination. GasLib fixes no set points: the reader applies defaults (the
# station idles at ratio 1, the entry supplies at its highest pressure) and
# says which.
network = Network.read_gaslib(net_file, os.path.join(here, "tiny.scn"))
for line in network.defaults_applied:
    print("default:", line)
result = network.solve()
print(result.summary())

# The station put to work at a pressure ratio of 1.4 (controls.csv: a name
# column and any of the element's columns) lifts the city above its pmin.
controls = os.path.join(here, "controls.csv")
worked = Network.read_gaslib(net_file, os.path.join(here, "tiny.scn"), controls=controls).solve()
print(worked.summary())

# Every nomination of a folder: the network is read once, each nomination
# costs its own small file and its solve.
nominations = gaslib.Nominations(net_file, controls=controls)
for day in ("monday", "tuesday", "wednesday"):
    answer = nominations.network(os.path.join(here, "nominations", day + ".scn")).solve()
    nodes = answer.nodes["pressure"]
    print("%-9s  %d Newton iterations, supply %.0f std m3/h, city %.1f kPag, plant %.1f kPag"
          % (day, answer.iterations, answer.totals["supply"], nodes["city"], nodes["plant"]))
