"""The solver threads: how many cores this process may run on (the default
of every batch solve and gas-property call) and the most a batch may take."""

import os


def default_threads():
    """The number of cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


# The most solver threads a batch may run on: far above any machine's cores,
# far below what would exhaust the process starting them.
MAX_THREADS = 1024
