"""How much more a network carries: the largest extra demand (or supply) at a
node, or at a set of nodes together, with every node within its pmin and
pmax and every device within its limits.

    >>> cap = net.capacity("town")              # Network.capacity
    >>> cap.value, cap.binding, cap.reason      # std m3/h, the element, why
    >>> cap.result.nodes                        # the network at its limit
    >>> net.capacities()                        # every exit on its own

The extra is a flow in std m3/h.  ``direction="demand"`` adds it to the
nodes' demands; ``direction="supply"`` injects it (it lowers their demands:
an exit takes less, an entry with a negative demand supplies more).  A set of
nodes shares the extra in proportion to their demands (their absolute
values); a node of the set without a demand takes no share, unless no node of
the set has one: then they share it equally.  A fixed-pressure node has no
capacity of its own (the network solves its flow) and is refused.

The search follows the network as the extra grows: each steady solve starts
from the answer before it (``Network.solve_arrays`` warm from the last
answer's arrays, as ``Network.solve(warm=...)``), so the devices change
state as the solver finds them changing (a compressor reaching its max_power
works there from then on), never by a guess.  The margins to the bounds are
taken on the squares of the absolute pressures, which fall with the square of
the flow along a pipe: near-straight lines even where the pressures plunge.
Steps grow while no bound binds, each aimed a little past where the nearest
margin's straight line through the last two answers reaches zero; once a
step breaks a bound, the limit is bracketed and that bound's margin (smooth
between changes of state) is driven to zero by regula falsi, the Illinois
variant, from both ends.  Where the step beyond has no answer, the search
aims at where what the solver's refusal names gives out (a device's flow
stopping, a node's pressure falling to zero) or a margin reaches zero, and
halves where neither helps.  It stops once the bracket is within ``RTOL`` of
the value (or within the solver's resolution, ``RESOLUTION`` of the
network's throughput).  ``value`` is the bracket's lower end, an extra the
network carries within every bound; ``value * (1 + 1e-6)`` breaks a bound or
has no answer.

The limits a capacity reports (``limit``):

    pmin       a node falls to its minimum pressure (``binding`` the node);
               the compressors working at a limit there (at max_power, with
               whether its suction is falling) and the regulators opened
               wide on the way are named in the reason
    pmax       a node rises to its maximum pressure
    no answer  beyond the value the network has no answer: ``binding`` the
               element the solver's refusal names, the reason its cause
    base       the network breaks a bound (or has no answer) at its own
               demands: the capacity is 0 and ``binding`` the node furthest
               beyond its bound
    None       no bound binds within MAX_SOLVES steady solves (the value is
               the largest extra reached)

Energies (MW) are not reported: the network's flows carry no energy yet, so
``energy`` is None.
"""

import math
import numbers

import numpy as np

from ductrix.network_tables import NetworkError, closest_name
from ductrix.status import Status
from ductrix.threads import default_threads

DIRECTIONS = ("demand", "supply")
# The states of a compressor at one of its limits, which a reason names.
LIMIT_STATES = ("max_power", "max_discharge", "min_suction", "max_ratio")
# The bracket's width at which the search stops, relative to the value: well
# inside the 1e-6 a capacity promises.
RTOL = 2.5e-7
# The most steady solves one capacity takes before it stops.
MAX_SOLVES = 80
# How far a step may reach while nothing binds (GROWTH times the extra
# reached, or the last step), and how far past a margin's crossing on its
# straight line it aims (to land beyond it: the margins mostly fall ever
# faster as the flow grows, so the line crosses zero late, and a little
# further makes sure).
GROWTH = 8.0
OVERSHOOT = 1.02
ATMOSPHERE = 101.325    # kPa, gauge to absolute pressures
# The first step, a share of the network's throughput.
FIRST_STEP = 0.01
# The narrowest bracket worth a solve, a share of the network's throughput:
# the solver balances each node's flows to 1e-9 of it, and a smaller change
# of a demand may leave its answer as it was.
RESOLUTION = 1e-9


class Capacity(object):
    """The capacity of a node or of a set of nodes (``Network.capacity``).

    nodes      the node names, in the order given
    direction  "demand" or "supply"
    shares     each node's share of the extra (summing to 1)
    value      the largest extra (std m3/h) with every bound met
    energy     the extra as MW: None (flows carry no energy yet)
    binding    the name of the element that limits it (None: none found)
    kind       that element's kind ("node", "compressor", ...)
    limit      "pmin", "pmax", "no answer", "base" or None (see the module)
    reason     the limit in words
    result     the NetworkResult at the value (at the base demands for a
               limit "base"; None where the base has no answer)
    solves     the steady solves the search took, the base's included
    iterations the Newton iterations of those solves
    changes    the device states that changed on the way, in order: dicts
               of element, kind, before and after (the states), and
               between: the extras (std m3/h) of the last answer found in
               the old state and the first in the new
    """

    def __init__(self, nodes, direction, shares, value, binding, kind, limit, reason, result, solves, changes,
                 iterations=0):
        self.nodes = tuple(nodes)
        self.direction = direction
        self.shares = dict(zip(self.nodes, (float(s) for s in shares)))
        self.value = float(value)
        self.energy = None
        self.binding = binding
        self.kind = kind
        self.limit = limit
        self.reason = reason
        self.result = result
        self.solves = int(solves)
        self.iterations = int(iterations)
        self.changes = list(changes)

    def __repr__(self):
        return "<Capacity of %s (%s): %.10g std m3/h, %s%s>" % (
            ", ".join(self.nodes), self.direction, self.value, self.limit or "no limit",
            " at %s" % self.binding if self.binding else "")

    def to_dict(self):
        """The capacity as plain Python (without its result)."""
        return {"nodes": list(self.nodes), "direction": self.direction, "shares": dict(self.shares),
                "value": self.value, "unit": "std m3/h", "energy": self.energy, "binding": self.binding,
                "kind": self.kind, "limit": self.limit, "reason": self.reason, "solves": self.solves,
                "iterations": self.iterations,
                "changes": [dict(change) for change in self.changes]}


def _bad(message, element=None, kind=None):
    return NetworkError(message, Status.BAD_INPUT, element, kind)


def check_direction(direction):
    if not isinstance(direction, str) or direction not in DIRECTIONS:
        raise _bad("direction must be %s, not %r" % (" or ".join(repr(d) for d in DIRECTIONS), direction))
    return direction


def node_positions(network, nodes):
    """The positions of the named nodes, each checked: a name of the
    network's nodes, given once, not a fixed-pressure node."""
    if isinstance(nodes, str):
        nodes = [nodes]
    elif nodes is None or not hasattr(nodes, "__iter__"):
        raise _bad("nodes must be a node's name or a list of names, not %s" % type(nodes).__name__)
    nodes = list(nodes)
    if not nodes:
        raise _bad("capacity: the list of nodes is empty: name at least one node")
    table = network.tables["nodes"]
    names = table["name"]
    index = network._node_index
    positions = []
    for name in nodes:
        if not isinstance(name, str):
            raise _bad("capacity: a node's name must be text, not %r" % (name,))
        if name not in index:
            close = closest_name(name, names)
            raise _bad("capacity: node %r is not in nodes%s" % (name, " (did you mean %r?)" % close if close else ""),
                       name, "node")
        at = index[name]
        if at in positions:
            raise _bad("capacity: node %s is named twice" % name, name, "node")
        if not math.isnan(table["pressure"][at]):
            raise _bad("capacity: node %s holds a fixed pressure, and the network solves its flow: name a node "
                       "with a demand (or none)" % name, name, "node")
        positions.append(at)
    return positions


def shares_of(demands):
    """Each node's share of the extra: in proportion to the absolute values
    of its demand, equal where none has a demand."""
    weights = np.abs(np.asarray(demands, dtype=float))
    total = weights.sum()
    if not total > 0:
        return np.full(len(weights), 1.0 / len(weights))
    return weights / total


def exits(network):
    """The names of the nodes with a positive demand, in node order."""
    table = network.tables["nodes"]
    return [name for name, demand in zip(table["name"], table["demand"]) if demand > 0]


def _signed_square(kpag):
    """The square of an absolute pressure, signed as the pressure: it orders
    pressures as they are ordered."""
    absolute = np.asarray(kpag, dtype=float) + ATMOSPHERE
    return absolute * np.abs(absolute)


class _Point(object):
    """One steady solve of the search: the extra, the network with it, the
    core's answer (``out``, the arrays of ``Network.solve_arrays``; None
    where the network has none) with its bound margins, or the refusal.
    ``result``, its NetworkResult, is made when asked for: the search
    itself reads the arrays (the tables of a result cost more than the
    solve)."""

    def __init__(self, extra, network=None, out=None, margins=None, error=None, result=None, make=None):
        self.extra, self.network, self.out, self.margins, self.error = extra, network, out, margins, error
        self._result, self._make = result, make

    @property
    def result(self):
        if self._result is None and self.out is not None:
            self._result = self._make(self.network, self.out)
        return self._result

    @property
    def feasible(self):
        return self.out is not None and (not len(self.margins) or self.margins.min() >= 0)


class _Search(object):
    """The search for one capacity over a network's bounds."""

    def __init__(self, network, positions, direction, base=None):
        self.network = network
        table = network.tables["nodes"]
        self.names = table["name"]
        self.base_demand = np.array(table["demand"], dtype=float)
        self.shares = shares_of(self.base_demand[positions])
        self.step = np.zeros(len(self.names))
        self.step[positions] = self.shares * (1.0 if direction == "demand" else -1.0)
        pmin, pmax = np.array(table["pmin"], dtype=float), np.array(table["pmax"], dtype=float)
        self.low = np.flatnonzero(~np.isnan(pmin))
        self.high = np.flatnonzero(~np.isnan(pmax))
        self.pmin, self.pmax = pmin[self.low], pmax[self.high]
        # A pressure held at its bound (a station's discharge at its node's
        # pmax) is within it to the solver's accuracy (kPa): the margins
        # count that much as within.
        slack = 2 * float(network.case.get("accuracy", 1e-7))
        self.pmin_squared = _signed_square(self.pmin) - slack * np.abs(self.pmin + ATMOSPHERE)
        self.pmax_squared = _signed_square(self.pmax) + slack * np.abs(self.pmax + ATMOSPHERE)
        # Each margin's node and bound, in the order of margins().
        self.bound_node = np.concatenate([self.low, self.high]).astype(np.intp)
        self.bound_side = ["pmin"] * len(self.low) + ["pmax"] * len(self.high)
        self.solves = 0
        self.iterations = 0 if base is None or base.out is None else int(base.out["iterations"])
        self.base = base
        self.aiming = False     # whether the last step out was aimed at a crossing
        self.short = 0          # how many steps in turn aimed at a crossing fell short of it
        throughput = float(self.base_demand[self.base_demand > 0].sum())
        if not throughput > 0:
            throughput = 1e5
        self.first_step = FIRST_STEP * throughput
        self.resolution = RESOLUTION * throughput

    def margins(self, pressure):
        """Each bound's margin: the square of the absolute pressure less that
        of pmin, that of pmax less that of the pressure (kPa2; each bound
        widened by the solver's accuracy).  Squares,
        since the squares of the pressures along a pipe fall with the square
        of its flow: margins that stay smooth (and near straight) where the
        pressures themselves plunge, as they do near the most a network
        carries."""
        pressure = _signed_square(pressure)
        return np.concatenate([pressure[self.low] - self.pmin_squared, self.pmax_squared - pressure[self.high]])

    def solve_base(self):
        """The network at its own demands, from the flat start."""
        self.solves += 1
        try:
            result = self.network.solve()
        except NetworkError as error:
            return _Point(0.0, error=error)
        # The result's own arrays (its class makes the results of the
        # other answers).
        out = result._out
        self.iterations += result.iterations
        return _Point(0.0, self.network, out, self.margins(out["nodes.pressure"]), result=result, make=type(result))

    def solve(self, extra, warm):
        """The network with ``extra``, from the answer ``warm``."""
        self.solves += 1
        try:
            network = self.network.with_nodes(demand=self.base_demand + extra * self.step)
            out = network.solve_arrays(warm.out)
        except NetworkError as error:
            return _Point(extra, error=error)
        self.iterations += int(out["iterations"])
        return _Point(extra, network, out, self.margins(out["nodes.pressure"]), make=warm._make)

    def run(self):
        base = self.base
        if base is None:
            base = self.solve_base()
        else:
            self.solves += 1     # the base's solve, shared by the nodes of a table
        if base.out is None:
            error = base.error
            return self.answer(base, None, "base", "the network has no answer at its own demands: %s" % error,
                               error.element, error.kind)
        if not base.feasible:
            worst = int(np.argmin(base.margins))
            node = self.names[self.bound_node[worst]]
            side = self.bound_side[worst]
            pressure = base.result.nodes["pressure"].iloc[self.bound_node[worst]]
            bound = base.result.nodes[side].iloc[self.bound_node[worst]]
            return self.answer(base, None, "base", "node %s is already %s its %s at the network's own demands "
                               "(%.2f kPag, %s %.6g kPag)" % (node, "below" if side == "pmin" else "above", side,
                                                              pressure, side, bound), node, "node")
        low, high, path = self.search(base)
        if high is None:
            return self.answer(base, low, None, "no bound binds up to %.6g std m3/h (the search stopped after %d "
                               "steady solves)" % (low.extra, self.solves), None, None, path)
        return self.limit(base, low, high, path)

    def search(self, base):
        """From the base out, and in: the last answer within the bounds
        (``low``), the nearest step beyond it that breaks a bound or has no
        answer (``high``; None where none was found within MAX_SOLVES), and
        the answers within the bounds on the way."""
        low, before, high = base, None, None
        path = [base]
        aimed = 0         # steps in turn that found no answer where one was known beyond
        kept_low = kept_high = 0    # how many steps in turn left each end of the bracket where it was
        while self.solves < MAX_SOLVES:
            if high is not None:
                width = high.extra - low.extra
                if width <= RTOL * low.extra or width <= self.resolution:
                    break
            if high is None:
                extra = self.step_out(low, before)
            elif high.out is None:
                extra = self.step_to_answer(low, before, high, aimed)
            else:
                self.aiming = False
                extra = self.step_between(low, high, kept_low, kept_high)
            aiming = self.aiming
            warm = low if high is None or high.out is None or extra - low.extra <= high.extra - extra else high
            point = self.solve(extra, warm)
            self.short = self.short + 1 if aiming and point.feasible else 0
            if point.feasible:
                before, low = low, point
                path.append(point)
                aimed = 0
                kept_high, kept_low = kept_high + 1, 0
            else:
                if high is None or high.out is None or point.out is None or \
                        int(np.argmin(point.margins)) != int(np.argmin(high.margins)):
                    kept_high = kept_low = 0
                if point.out is None and high is not None and high.out is None:
                    aimed += 1
                high = point
                kept_low, kept_high = kept_low + 1, 0
        return low, high, path

    def crossing(self, low, before):
        """Where the straight line of each margin through the last two
        answers crosses zero, the nearest (inf: none falls)."""
        if before is None:
            return math.inf
        slope = (low.margins - before.margins) / (low.extra - before.extra)
        falling = slope < 0
        if not falling.any():
            return math.inf
        return low.extra + (low.margins[falling] / -slope[falling]).min()

    def step_out(self, low, before):
        """The next step while no bound binds: aimed a little past the
        nearest crossing of the margins' lines (twice as far past it for
        each step in turn that aimed there and fell short: a margin that
        levels off crosses later than its line), and at most GROWTH times
        further than the last."""
        self.aiming = False
        if before is None:
            return low.extra + self.first_step
        reach = low.extra + GROWTH * max(low.extra, low.extra - before.extra)
        crossing = self.crossing(low, before)
        if crossing < math.inf:
            aim = low.extra + OVERSHOOT * 2.0 ** self.short * (crossing - low.extra)
            if aim < reach:
                reach, self.aiming = aim, True
        return max(reach, low.extra + 1e-3 * (low.extra - before.extra))

    def step_to_answer(self, low, before, high, aimed):
        """The next step where the one beyond has no answer, aimed at the
        nearest crossing between: of a bound's margin, or of what the
        solver's refusal is about (the flow of the device it names, which
        stops or turns, or the square of the pressure of the node it names,
        which falls towards zero), each on its straight line through the
        last two answers.  Aimed just past it (twice as far for each step
        in turn that fell short, as while stepping out); where that has no
        answer either, just short of it; then halfway to it.  With nothing
        to aim by, halfway (an eighth of the way while only the base is
        known)."""
        self.aiming = False
        width = high.extra - low.extra
        crossing = min(self.crossing(low, before), self.answer_crossing(low, before, high.error))
        if low.extra < crossing < high.extra:
            if aimed == 0:
                extra = low.extra + 2.0 ** self.short * (crossing - low.extra) + 0.5 * RTOL * crossing
                self.aiming = True
            elif aimed == 1:
                extra = crossing - 0.5 * RTOL * crossing
            else:
                extra = low.extra + 0.5 * (crossing - low.extra)
        else:
            extra = low.extra + (0.125 if before is None else 0.5) * width
        edge = min(0.25 * RTOL * low.extra, 0.25 * width)
        return min(max(extra, low.extra + edge), high.extra - edge)

    def answer_crossing(self, low, before, error):
        """Where the straight line through the last two answers takes what
        the refusal ``error`` is about to zero: the named device's flow, or
        the square of the named node's absolute pressure (inf: it names
        neither, or that does not fall)."""
        if before is None or error.element is None:
            return math.inf
        if error.kind == "node":
            at = self.network._node_index.get(error.element)
            if at is None:
                return math.inf
            values = [_signed_square(point.out["nodes.pressure"][at]) for point in (before, low)]
        else:
            table = "%ss" % error.kind
            key = table + ".flow"
            names = self.network.tables.get(table, {}).get("name", [])
            if key not in low.out or error.element not in names:
                return math.inf
            at = names.index(error.element)
            values = [point.out[key][at] for point in (before, low)]
            values = [value * math.copysign(1.0, values[1]) for value in values]
        slope = (values[1] - values[0]) / (low.extra - before.extra)
        return low.extra + values[1] / -slope if slope < 0 else math.inf

    def step_between(self, low, high, kept_low, kept_high):
        """The next step inside a bracket whose far end breaks a bound:
        regula falsi on that bound's margin, the Illinois way (the margin
        of an end kept twice in turn is halved, so that the next step lands
        beyond the limit and the bracket closes from both ends)."""
        width = high.extra - low.extra
        j = int(np.argmin(high.margins))
        at_low, at_high = low.margins[j], high.margins[j]
        if kept_low >= 2:
            at_low *= 0.5 ** (kept_low - 1)
        if kept_high >= 2:
            at_high *= 0.5 ** (kept_high - 1)
        extra = low.extra + width * at_low / (at_low - at_high) if at_low > at_high else low.extra + 0.5 * width
        # Inside the bracket by a little: each step narrows it.
        edge = min(0.25 * RTOL * low.extra, 0.25 * width)
        return min(max(extra, low.extra + edge), high.extra - edge)

    def limit(self, base, low, high, path):
        if high.out is None:
            error = high.error
            return self.answer(base, low, "no answer", "no answer beyond: %s" % error, error.element, error.kind,
                               path)
        j = int(np.argmin(high.margins))
        node = self.names[self.bound_node[j]]
        side = self.bound_side[j]
        bound = self.pmin[j] if side == "pmin" else self.pmax[j - len(self.low)]
        reason = "node %s %s its %s %.6g kPag" % (node, "falls to" if side == "pmin" else "rises to", side, bound)
        working = []
        compressors = low.result.compressors
        for name, state in compressors["state"].items():
            if state == "max_power":
                suction = compressors.loc[name, "from"]
                now = low.result.nodes.loc[suction, "pressure"]
                then = base.result.nodes.loc[suction, "pressure"]
                working.append("compressor %s works at its max_power %.6g kW, its suction %s" % (
                    name, compressors.loc[name, "power"], "falling" if now < then else "rising"))
            elif state in LIMIT_STATES:
                working.append("compressor %s works at its %s" % (name, state))
        regulators = low.result.regulators
        was = base.result.regulators["state"]
        for name, state in regulators["state"].items():
            if state == "open" and was[name] != "open":
                working.append("regulator %s is wide open, its inlet below its set point" % name)
        if working:
            reason += " (%s)" % "; ".join(working)
        return self.answer(base, low, side, reason, node, "node", path)

    def answer(self, base, low, limit, reason, binding, kind, path=()):
        at = low if low is not None else base
        return dict(value=at.extra if low is not None else 0.0, binding=binding, kind=kind, limit=limit,
                    reason=reason, result=at.result, solves=self.solves, changes=state_changes(path),
                    iterations=self.iterations)


def state_changes(path):
    """The device states that change between the answers of the path."""
    changes = []
    for before, after in zip(path, path[1:]):
        for table, kind in (("compressors", "compressor"), ("regulators", "regulator")):
            if np.array_equal(before.out[table + ".state"], after.out[table + ".state"]):
                continue
            old, new = getattr(before.result, table)["state"], getattr(after.result, table)["state"]
            for name in old.index[(old != new).to_numpy()]:
                changes.append({"element": name, "kind": kind, "before": old[name], "after": new[name],
                                "between": (float(before.extra), float(after.extra))})
    return changes


def capacity(network, nodes, direction="demand"):
    """The capacity of a node or of a set of nodes scaled together
    (``Network.capacity``): a Capacity."""
    check_direction(direction)
    positions = node_positions(network, nodes)
    return _capacity(network, positions, direction)


def _capacity(network, positions, direction, base=None):
    search = _Search(network, positions, direction, base)
    found = search.run()
    names = [search.names[at] for at in positions]
    return Capacity(names, direction, search.shares, **found)


def capacities(network, nodes=None, direction="demand", workers=None):
    """Each node's capacity on its own (``Network.capacities``): a DataFrame
    with a row per node (node, value, binding, kind, limit, reason, solves),
    in the order given; ``nodes`` None: every exit (a node with a positive
    demand).  The nodes are searched at once on ``workers`` threads (None:
    every core this process may run on; the solver runs outside Python's
    lock), each node's answer the same as on one."""
    import pandas
    check_direction(direction)
    if workers is None:
        workers = default_threads()
    elif isinstance(workers, bool) or not isinstance(workers, numbers.Integral) or workers < 1:
        raise _bad("capacities: workers must be a whole number of threads, 1 or more, not %r" % (workers,))
    if nodes is None:
        nodes = exits(network)
        if not nodes:
            raise _bad("capacities: the network has no exit (no node has a positive demand)")
    positions = node_positions(network, nodes)
    # The base is solved once for every node.
    base = _Search(network, positions[:1], direction).solve_base()

    def one(at):
        found = _capacity(network, [at], direction, base)
        return {"node": found.nodes[0], "value": found.value, "binding": found.binding, "kind": found.kind,
                "limit": found.limit, "reason": found.reason, "solves": found.solves}

    workers = min(int(workers), len(positions))
    if workers > 1:
        from concurrent.futures import ThreadPoolExecutor
        with ThreadPoolExecutor(workers) as pool:
            rows = list(pool.map(one, positions))
    else:
        rows = [one(at) for at in positions]
    return pandas.DataFrame(rows, columns=["node", "value", "binding", "kind", "limit", "reason", "solves"])
