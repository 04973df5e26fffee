"""python -m ductrix: the command line."""

import sys

from ductrix.cli import main

sys.exit(main())
