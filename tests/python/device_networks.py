"""A small network with every kind of device, shared by the tests of the
drawing and of the interactive page."""

from ductrix.network import Network


def every_device(scale=1.0, offtake="Z", **node_changes):
    """A supply S, each kind of device (and a closed valve) between nodes close
    enough for their names to collide, coordinates in km times ``scale``; the
    node ``offtake`` draws 100,000 std m3/h below its pmin. ``node_changes``:
    more columns of named nodes (e.g. ``W={"demand": 20000}``)."""
    at = [("S", (0, 0)), ("Cin", (10, 0)), ("Cout", (10.6, 0.2)), ("Rin", (40, 0)), ("Rout", (40.5, -0.3)),
          ("Va", (60, 0)), ("Vb", (60.4, 0.3)), (offtake, (61, 0)), ("W", (50, 10))]
    nodes = [dict(name=name, x=px * scale, y=py * scale) for name, (px, py) in at]
    by_name = dict((node["name"], node) for node in nodes)
    by_name["S"]["pressure"] = 7000
    by_name[offtake].update(demand=100000, pmin=6900)
    for name, changes in node_changes.items():
        by_name[name].update(changes)
    return Network(
        nodes=nodes,
        pipes=[dict(name="p1", leng=10, diam=500, **{"from": "S", "to": "Cin"}),
               dict(name="p2", leng=30, diam=500, **{"from": "Cout", "to": "Rin"}),
               dict(name="p3", leng=20, diam=500, **{"from": "Rout", "to": "Va"}),
               dict(name="p4", leng=14, diam=300, **{"from": "Rout", "to": "W"})],
        compressors=[dict(name="booster", discharge=7500, **{"from": "Cin", "to": "Cout"})],
        regulators=[dict(name="gate", setpoint=5000, **{"from": "Rin", "to": "Rout"})],
        valves=[dict(name="open_valve", open=True, **{"from": "Va", "to": "Vb"}),
                dict(name="shut_valve", open=False, **{"from": "Vb", "to": "W"})],
        resistors=[dict(name="meter", zeta=1, diam=300, **{"from": "Vb", "to": offtake})],
        temp=15)
