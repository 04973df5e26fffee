"""python tools/memcheck_ours.py MEMCHECK.xml... - memcheck reports that are ours.

Prints each memcheck error whose stack passes through the _ductrix module
(binding/ and engine/ code): a definitely-lost block allocated through it,
or an invalid access, uninitialised use or bad free inside it. Exit status 1
if there is any. The interpreter's own reports never pass through our module,
so they need no suppression list. Works on Python 2.7 and 3.
"""
import sys
import xml.etree.ElementTree as ET

OURS = "_ductrix"
SHOWN_FRAMES = 12        # enough to reach our frames and their callers


def our_reports(path):
    """The reports of one memcheck XML file that pass through our code, as text."""
    root = ET.parse(path).getroot()
    reports = []
    for error in root.iter("error"):
        kind = error.findtext("kind")
        if kind.startswith("Leak_") and kind != "Leak_DefinitelyLost":
            continue
        frames = error.findall("stack/frame")
        if not any(OURS in (f.findtext("obj") or "") for f in frames):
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
