"""python -m ductrix: the command line (Python 3.8 and newer)."""

import sys

if sys.version_info < (3, 8):
    sys.stderr.write("ductrix: error: the command line needs Python 3.8 or newer; "
                     "Python %d.%d has the legacy classes only\n" % sys.version_info[:2])
    sys.exit(1)

from ductrix.cli import main  # noqa: E402

sys.exit(main())
