"""No module of the ductrix package imports one that imports it back.

The check reads the package's source with ``ast`` and never imports it, so it
runs on every interpreter.  Every import between the package's modules
counts, wherever it is written: at module level, inside a function (a lazy
import still makes a circle), absolute or relative.  ``from P import x``
names the submodule ``P.x`` when there is one, and otherwise the package
``P`` itself (x is then one of its ``__init__``'s names); a name the
``__init__`` never binds is a submodule built elsewhere (the compiled
``_core``), outside the graph.  Importing ``P.Q.m`` runs ``P/__init__`` and
``P/Q/__init__`` first, so it also counts as importing every package on the
way that does not already hold the importer.
"""

import ast
import os
import sys

import pytest

PACKAGE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                            "python", "ductrix")


def package_modules(root):
    """{module name: (path, is a package)} of every .py file under ``root``,
    the package directory (its name the directory's)."""
    root = os.path.normpath(root)
    top = os.path.basename(root)
    modules = {}
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(name for name in folders if os.path.exists(os.path.join(folder, name, "__init__.py")))
        parts = [top] + [part for part in os.path.relpath(folder, root).split(os.sep) if part != os.curdir]
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            if name == "__init__.py":
                modules[".".join(parts)] = (os.path.join(folder, name), True)
            else:
                modules[".".join(parts + [name[:-3]])] = (os.path.join(folder, name), False)
    return modules


def parse(path):
    with open(path, "rb") as source:
        return ast.parse(source.read(), path)


def bound_names(tree):
    """The names a module binds outside its functions and classes (in its
    if, try, with and for blocks too)."""
    names = set()
    pending = list(tree.body)
    while pending:
        node = pending.pop()
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)) or type(node).__name__ == "AsyncFunctionDef":
            names.add(node.name)
            continue
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            names.update((alias.asname or alias.name).split(".")[0] for alias in node.names)
            continue
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.Name) and isinstance(child.ctx, ast.Store):
                names.add(child.id)
            elif isinstance(child, ast.stmt) or isinstance(child, (ast.excepthandler, ast.expr)):
                pending.append(child)
    return names


def imports_of(name, is_package, tree):
    """(base, item, line) of every import in ``tree``, the source of module
    ``name``, relative ones resolved: ``import a.b`` gives (a.b, None),
    ``from a import x, y`` gives (a, x) and (a, y)."""
    package = name if is_package else name.rpartition(".")[0]
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                yield alias.name, None, node.lineno
        elif isinstance(node, ast.ImportFrom):
            base = node.module or ""
            if node.level:
                parts = package.split(".")
                if node.level - 1 >= len(parts):
                    continue      # above the package: not one of its modules
                parts = parts[:len(parts) - (node.level - 1)]
                base = ".".join(parts + ([base] if base else []))
            for alias in node.names:
                yield base, alias.name, node.lineno


def import_graph(root):
    """{importer: {imported: line of the first such import}} among the
    modules of the package at ``root``."""
    modules = package_modules(root)
    trees = dict((name, parse(path)) for name, (path, _) in modules.items())
    packages = [name for name, (_, is_package) in modules.items() if is_package]
    bound = dict((name, bound_names(trees[name])) for name in packages)
    graph = dict((name, {}) for name in modules)
    for importer, (_, is_package) in modules.items():
        parts = importer.split(".")
        holders = set(".".join(parts[:depth]) for depth in range(1, len(parts) + 1))
        for base, item, line in imports_of(importer, is_package, trees[importer]):
            if item is None or item == "*":
                target = base
            elif base + "." + item in modules:
                target = base + "." + item
            elif base in modules and item not in bound.get(base, ()):
                target = base + "." + item     # a submodule outside the sources (compiled)
            else:
                target = base                  # one of the package's names
            # The module named, and every package its import runs on the way
            # but those that hold the importer (already being imported).
            steps = target.split(".")
            for depth in range(1, len(steps) + 1):
                step = ".".join(steps[:depth])
                if step not in modules or step == importer or (depth < len(steps) and step in holders):
                    continue
                graph[importer].setdefault(step, line)
    return graph


def find_cycle(graph):
    """One cycle of ``graph`` as a list of modules (the first repeated at the
    end), or None."""
    state = {}
    for start in sorted(graph):
        if state.get(start):
            continue
        path = [start]
        state[start] = "open"
        children = [iter(sorted(graph[start]))]
        while children:
            child = next(children[-1], None)
            if child is None:
                state[path.pop()] = "done"
                children.pop()
            elif state.get(child) == "open":
                return path[path.index(child):] + [child]
            elif child not in state:
                state[child] = "open"
                path.append(child)
                children.append(iter(sorted(graph[child])))
    return None


def describe(cycle, graph):
    """"a imports b (line 3), b imports a (line 7)": each step of ``cycle``
    with the line of the importer where the import is."""
    return ", ".join("%s imports %s (line %d)" % (module, following, graph[module][following])
                     for module, following in zip(cycle, cycle[1:]))


def test_the_package_has_no_import_cycle():
    try:
        graph = import_graph(PACKAGE_ROOT)
    except SyntaxError as error:
        if sys.version_info < (3, 8):
            pytest.skip("the package's modern modules need a newer parser: %s" % error)
        raise
    assert len(graph) > 20 and any(graph.values()), "the package's modules were not found"
    cycle = find_cycle(graph)
    assert cycle is None, "import cycle: " + describe(cycle, graph)


# Small packages, each with one kind of import: whether the check finds a
# cycle through it.
CASES = [
    ("module level", {"a.py": "import pkg.b\n", "b.py": "from pkg.a import x\n"}, ["pkg.a", "pkg.b"]),
    ("inside a function", {"a.py": "from pkg import b\n",
                           "b.py": "def late():\n    from pkg.a import x\n"}, ["pkg.a", "pkg.b"]),
    ("relative", {"a.py": "from . import b\n", "b.py": "from .a import x\n"}, ["pkg.a", "pkg.b"]),
    ("relative, a level up", {"a.py": "from .sub import c\n", "sub/__init__.py": "",
                              "sub/c.py": "from ..a import x\n"}, ["pkg.a", "pkg.sub.c"]),
    ("through the package's names", {"__init__.py": "from pkg.a import x\nNAME = 1\n", "a.py": "from pkg import NAME\n"},
     ["pkg", "pkg.a"]),
    ("through a subpackage's __init__", {"a.py": "from pkg.sub.c import x\n",
                                         "sub/__init__.py": "from pkg.a import y\n", "sub/c.py": ""},
     ["pkg.a", "pkg.sub"]),
    ("a compiled submodule", {"__init__.py": "from pkg.a import x\n", "a.py": "from pkg import _core\n"}, None),
    ("the importer's own package", {"__init__.py": "import pkg.a\n", "a.py": "from pkg.b import y\n", "b.py": ""},
     None),
    ("outside the package", {"a.py": "import os\nfrom json import b\nfrom .. import c\n", "b.py": "import a\n"},
     None),
]


@pytest.mark.parametrize("files, expected", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_the_check_finds_a_cycle_through_every_kind_of_import(tmp_path, files, expected):
    root = tmp_path / "pkg"
    files = dict(files)
    files.setdefault("__init__.py", "")
    for name, text in files.items():
        path = root / name
        if not path.parent.exists():
            path.parent.mkdir(parents=True)
        path.write_text(u"%s" % text)
    cycle = find_cycle(import_graph(str(root)))
    assert (sorted(set(cycle)) if cycle else None) == expected
