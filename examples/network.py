"""A network of your own from CSV tables: a supply, a compressor station and a
loop of pipes to three offtakes (the tables are in examples/network/).

    python examples/network.py
    ductrix network examples/network --plot network.png    # the same, drawn
"""

import os

from ductrix import Network

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "network")
network = Network.read(folder)
result = network.solve()
print(result.summary())

# The results are pandas tables, one row an element.
print(result.nodes[["pressure", "demand"]].round(1).to_string())
print(result.pipes[["flow"]].round(0).to_string())

# 120,000 std m3/h more at the plant: the station works at its power limit
# and the plant falls below its pmin. The first answer is the warm start.
demand = network.tables["nodes"]["demand"].copy()     # one value a node, in the table's order
demand[list(result.nodes.index).index("plant")] += 120000
busier = network.with_nodes(demand=demand)
print(busier.solve(warm=result).summary())
