"""Replay the fuzz corpus: every input the fuzzer kept runs cleanly.

fuzz/corpus holds the inputs that reached new code during fuzzing and those
that once showed a fault (named fault-*). Each decodes to the same call
program it was when found (fuzz/call_program.py). They run in a child
interpreter, because programs register classes of their own with the module
and drop owning objects; a crash there fails the test instead of ending the
test session.
"""
import os
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
REPLAY = os.path.join(ROOT, "fuzz", "replay.py")
TIME_LIMIT = 600.0   # seconds for the whole corpus; a hang shows as a kill


def child_environment():
    """The child imports the same _ductrix and ductrix as this process, as
    the fuzzer did: a program decodes to other calls without the package."""
    import _ductrix
    import ductrix
    dirs = [os.path.dirname(os.path.abspath(_ductrix.__file__)),
            os.path.dirname(os.path.dirname(os.path.abspath(ductrix.__file__)))]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(dirs + [p for p in [env.get("PYTHONPATH")] if p])
    return env


def replay(paths):
    """Run replay.py on paths; (exit status, stderr text)."""
    proc = subprocess.Popen([sys.executable, REPLAY] + list(paths), env=child_environment(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    watchdog = threading.Timer(TIME_LIMIT, proc.kill)
    watchdog.start()
    try:
        _, err = proc.communicate()
    finally:
        watchdog.cancel()
    return proc.returncode, err.decode("utf-8", "replace")


def test_corpus_is_present():
    assert len(os.listdir(CORPUS)) > 0


def test_every_corpus_input_replays_without_a_fault():
    status, err = replay([CORPUS])
    tail = "\n".join(err.splitlines()[-30:])
    assert status == 0, tail
    assert " 0 faults" in err, tail
