#!/usr/bin/env python3
"""The include rule of the engine's core, checked.

    python3 tools/check_includes.py [--self-test] [CORE]

CORE (default: engine/core beside this script's folder) holds the files every
layer shares, and one folder per room, from the lowest to the highest:

    (the shared files)  <  gas  <  flow  <  line  <  network

A file may include (`#include "..."`) only files of its own room and of the
rooms below it; the shared files include no room at all. Every quoted include
is written relative to CORE ("gas/gas.h", "case.h"), so that it names one file
wherever it stands: a path that is not a file of CORE, or that would find
another file beside the including one first, is refused too. System and
library headers (`#include <...>`) are not checked.

Prints one line per offence, "FILE:LINE: ..." naming the file and the
include, and exits 1 if there is any; exits 0 silently otherwise.
--self-test first checks the checker on a small tree of its own with a
known offence of each kind.
"""

import os
import re
import shutil
import sys
import tempfile

ROOMS = ["", "gas", "flow", "line", "network"]  # "" is the shared files, lowest first
SOURCES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def room_name(room):
    return room or "the shared files"


def room_of(relpath):
    """The room of a path relative to CORE: its first folder, or "" for a file of CORE itself."""
    parts = relpath.split("/")
    return parts[0] if len(parts) > 1 else ""


def check(core):
    """Every offence under core, as "file:line: message" strings in file order."""
    offences = []
    files = []
    for folder, dirs, names in os.walk(core):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCES):
                files.append(os.path.join(folder, name))
    for path in files:
        rel = os.path.relpath(path, core).replace(os.sep, "/")
        shown = os.path.join(os.path.basename(os.path.normpath(core)), rel)
        room = room_of(rel)
        if room not in ROOMS or rel.count("/") > 1:
            offences.append("%s: lies outside the rooms (%s)" % (shown, ", ".join(r for r in ROOMS if r)))
            continue
        with open(path) as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                where = "%s:%d: #include \"%s\"" % (shown, number, target)
                if not os.path.isfile(os.path.join(core, target)):
                    offences.append("%s names no file of the core (write it relative to the core, "
                                    "e.g. \"gas/gas.h\" or \"case.h\")" % where)
                    continue
                beside = os.path.join(os.path.dirname(path), target)
                if os.path.dirname(rel) and os.path.isfile(beside):
                    offences.append("%s would find %s beside it first" % (where, os.path.relpath(beside, core)))
                    continue
                other = room_of(target)
                if other not in ROOMS:
                    offences.append("%s: %s is not a room" % (where, other))
                elif ROOMS.index(other) > ROOMS.index(room):
                    offences.append("%s: %s is above %s" % (where, room_name(other), room_name(room)))
    return offences


def self_test():
    """The checker finds each kind of offence in a tree made for it, and nothing in a clean one."""
    top = tempfile.mkdtemp()
    try:
        core = os.path.join(top, "core")

        def write(rel, *includes):
            path = os.path.join(core, rel)
            if not os.path.isdir(os.path.dirname(path)):
                os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write("".join('#include "%s"\n' % i for i in includes) + "#include <cmath>\n")

        write("case.h")
        write("gas/gas.h", "case.h")
        write("flow/law.h", "gas/gas.h", "case.h")
        write("network/net.cpp", "flow/law.h", "gas/gas.h")
        clean = check(core)
        assert not clean, clean
        write("messages.h", "network/net.cpp")           # the shared files include a room
        write("gas/gas.cpp", "gas/gas.h", "flow/law.h")  # a room includes one above it
        write("flow/law.cpp", "law.h")                   # a path relative to the file, not the core
        write("line/gas/gas.h")                          # ...and a folder the rooms do not know
        write("line/pipe.cpp", "gas/gas.h")              # found beside the file before the core's
        found = check(core)
        expected = [
            'core/gas/gas.cpp:2: #include "flow/law.h": flow is above gas',
            'core/flow/law.cpp:1: #include "law.h" names no file of the core',
            'core/line/gas/gas.h: lies outside the rooms',
            'core/line/pipe.cpp:1: #include "gas/gas.h" would find line/gas/gas.h beside it first',
            'core/messages.h:1: #include "network/net.cpp": network is above the shared files',
        ]
        for e in expected:
            assert any(f.startswith(e) for f in found), "self-test: no offence %r in %r" % (e, found)
        assert len(found) == len(expected), found
    finally:
        shutil.rmtree(top)


def main(argv):
    args = [a for a in argv if a != "--self-test"]
    if len(args) != len(argv):
        self_test()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    core = args[0] if args else os.path.join(here, "engine", "core")
    if not os.path.isdir(core):
        print("check_includes: no folder %s" % core)
        return 2
    offences = check(core)
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
