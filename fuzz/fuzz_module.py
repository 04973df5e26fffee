#!/usr/bin/env python3
"""Coverage-guided fuzzing of _ductrix with atheris (libFuzzer).

Each input is a call program (call_program.py). Run it through fuzz/run,
which builds the module with AddressSanitizer and UndefinedBehaviorSanitizer
and preloads the sanitizer runtimes. Failures: a crash or sanitizer report
(the process aborts), a ProgramFailure (SystemError or a call slower than a
second), or libFuzzer's per-input timeout for a call that never returns.

The engine writes to file descriptor 1 (self test, report, leak messages);
that descriptor goes to /dev/null unless FUZZ_KEEP_STDOUT is set, so that
libFuzzer's own output on stderr stays readable.
"""
import os
import sys

import atheris

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
with atheris.instrument_imports(include=["call_program", "ductrix"]):
    import call_program

WORLD = call_program.load_world()


def TestOneInput(data):
    call_program.run_program(data, WORLD)


def main():
    if not os.environ.get("FUZZ_KEEP_STDOUT"):
        sys.stdout.flush()
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.close(devnull)
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
