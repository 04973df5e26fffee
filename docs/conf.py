"""Sphinx configuration of the ductrix documentation.

Build it from the repository's root with the module built and the package on
the path (``bash tools/check docs`` does both):

    PYTHONPATH=build/py3:python sphinx-build -W --keep-going -b html docs build/docs
"""

import re

project = "ductrix"
author = "the ductrix developers"
copyright = "the ductrix developers"
release = "0.2.0"

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build"]

# Headings get anchors, so a page can link to a section of another
# (values.md#reading-values).
myst_heading_anchors = 3
myst_enable_extensions = ["colon_fence"]

# The API reference comes from the docstrings, in the order of the source.
autodoc_member_order = "bysource"
autodoc_typehints = "none"
napoleon_google_docstring = True
napoleon_numpy_docstring = True

html_theme = "furo"
html_title = "ductrix"


# Some docstrings lay out a table as aligned plain text (a name, two or more
# spaces, its description, continued on indented lines): shown as written,
# in a literal block, rather than read as a malformed definition list.
_ALIGNED = re.compile(r"^\s*[A-Za-z_][\w.]*\s{2,}\S")


def _indent(line):
    return len(line) - len(line.lstrip())


def _aligned_tables(app, what, name, obj, options, lines):
    out, paragraph = [], []

    def flush():
        if len(paragraph) > 1 and _ALIGNED.match(paragraph[0]):
            out.extend(["::", ""] + ["    " + line for line in paragraph] + [""])
        elif (len(paragraph) > 2 and paragraph[0].rstrip().endswith(":") and _ALIGNED.match(paragraph[1])
              and _indent(paragraph[1]) > _indent(paragraph[0])):
            # A title line ending in a colon over such a table ("Methods:"
            # and the methods below it, indented): the title, then the table.
            out.extend([paragraph[0].rstrip() + ":", ""] + ["    " + line for line in paragraph[1:]] + [""])
        else:
            out.extend(paragraph)
        del paragraph[:]

    for line in lines:
        if line.strip():
            paragraph.append(line)
        else:
            flush()
            out.append(line)
    flush()
    lines[:] = out


def setup(app):
    app.connect("autodoc-process-docstring", _aligned_tables)
