"""Replay fuzz inputs: python fuzz/replay.py FILE_OR_DIR...

Runs every input's call program once, in order, in this process, and exits
with status 1 if any program shows a fault (ProgramFailure); a crash ends the
process. Works on Python 2.7 and 3 and needs no fuzzing library. Engine
output on file descriptor 1 is discarded unless FUZZ_KEEP_STDOUT is set.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_program  # noqa: E402


def input_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full) and not name.startswith("."):
                    yield full
        else:
            yield path


def main(paths):
    if not os.environ.get("FUZZ_KEEP_STDOUT"):
        sys.stdout.flush()
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.close(devnull)
    world = call_program.load_world()
    failures = 0
    count = 0
    for path in input_files(paths):
        with open(path, "rb") as f:
            data = f.read()
        sys.stderr.write("replay %s\n" % os.path.basename(path))
        try:
            call_program.run_program(data, world)
        except call_program.ProgramFailure as e:
            failures += 1
            sys.stderr.write("FAULT %s: %s\n" % (path, e))
        count += 1
    sys.stderr.write("replayed %d inputs, %d faults\n" % (count, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
