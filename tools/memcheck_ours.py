"""python tools/memcheck_ours.py MEMCHECK.xml... - memcheck reports that are ours.

Prints each memcheck error whose stack passes through the _ductrix module
(binding/ and engine/ code): a definitely-lost block allocated through it,
or an invalid access, uninitialised use or bad free inside it. Exit status 1
if there is any. The interpreter's own reports do not pass through our
module, so they need no suppression list; the one exception, names the
interpreter interns for us, is left out by INTERNING. Works on Python 2.7 and 3.
"""
import sys
import xml.etree.ElementTree as ET

OURS = "_ductrix"
SHOWN_FRAMES = 12        # enough to reach our frames and their callers
# Names we hand to the interpreter (dictionary keys, attribute names) are
# interned: the string then belongs to the interpreter's table of interned
# strings, which Python 3.12 and later leave behind at exit on purpose. A
# block allocated inside one of these on our behalf is not our leak; a value
# we create and leak is allocated elsewhere and still counts.
INTERNING = ("PyUnicode_InternFromString", "PyUnicode_InternInPlace", "PyDict_SetItemString",
             "PyObject_SetAttrString", "PyObject_GetAttrString", "PyModule_AddObject",
             "PyModule_AddObjectRef")


def our_reports(path):
    """The reports of one memcheck XML file that pass through our code, as text."""
    root = ET.parse(path).getroot()
    reports = []
    for error in root.iter("error"):
        kind = error.findtext("kind")
        if kind.startswith("Leak_") and kind != "Leak_DefinitelyLost":
            continue
        frames = error.findall("stack/frame")
        ours_at = [i for i, f in enumerate(frames) if OURS in (f.findtext("obj") or "")]
        if not ours_at:
            continue
        if kind.startswith("Leak_") and any(f.findtext("fn") in INTERNING
                                            for f in frames[:ours_at[0]]):
            continue
        text = error.findtext("what") or error.findtext("xwhat/text") or kind
        lines = ["%s: %s" % (kind, text)]
        for f in frames[:SHOWN_FRAMES]:
            where = f.findtext("fn") or "?"
            if f.findtext("file"):
                where += " (%s:%s)" % (f.findtext("file"), f.findtext("line"))
            lines.append("    %s  [%s]" % (where, f.findtext("obj") or ""))
        reports.append("\n".join(lines))
    return reports


def main(paths):
    reports = []
    for path in paths:
        try:
            reports += our_reports(path)
        except ET.ParseError as e:
            print("%s: unreadable memcheck output (%s)" % (path, e))
            return 1
    for report in reports:
        print(report)
    print("memcheck: %d report(s) through our code in %d process(es)" % (len(reports), len(paths)))
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
