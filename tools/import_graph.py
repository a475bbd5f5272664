"""Print the import graph of the velmora package: its modules, the package modules each imports
(at the top or inside functions), the level of each module (0 for one that imports none, else
one more than the highest it imports) and every arrow that breaks the layer order.

    python tools/import_graph.py [PACKAGE_DIRECTORY]

The subpackages are layers, from the bottom up, in LAYERS: a module may import from its own
subpackage and from the layers below it, never from one above. The package's `__init__` and
`__main__` sit above every layer. tests/test_package.py checks the graph with these functions.
"""

import ast
import pathlib
import sys

PACKAGE = pathlib.Path(__file__).resolve().parents[1] / "python" / "velmora"

# Bottom first. `files` is a module of the package itself; the others are subpackages.
LAYERS = ("files", "scenario", "records", "measures", "run", "output", "validation", "merge", "maps", "cli")
TOP = ("", "__main__")


def module_name(package, path):
    """The dotted name of `path` within `package` ("" for the package's own `__init__`)."""
    parts = path.relative_to(package).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def _imports(package, path, modules):
    """The package modules `path` imports, at the top or inside functions."""
    name = module_name(package, path)
    parts = name.split(".") if name else []
    here = parts if path.name == "__init__.py" else parts[:-1]
    imported = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.ImportFrom) and node.level:
            base = here[: len(here) - node.level + 1] + (node.module.split(".") if node.module else [])
            targets = [".".join(base + [alias.name]) for alias in node.names]
            imported.update(t if t in modules else ".".join(base) for t in targets)
        elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("velmora."):
            imported.add(node.module.removeprefix("velmora."))
        elif isinstance(node, ast.Import):
            imported.update(
                a.name.removeprefix("velmora.") for a in node.names if a.name.startswith("velmora.")
            )
    return imported - {name}


def import_graph(package=PACKAGE):
    """{module: set of package modules it imports} for every module of `package`."""
    paths = sorted(pathlib.Path(package).rglob("*.py"))
    modules = {module_name(package, path) for path in paths}
    return {module_name(package, path): _imports(package, path, modules) for path in paths}


def find_cycle(graph):
    """The modules of one import cycle, the first repeated at the end, or None."""
    finished, path = set(), []

    def visit(module):
        if module in path:
            return path[path.index(module) :] + [module]
        if module in finished or module not in graph:
            return None
        path.append(module)
        for other in sorted(graph[module]):
            cycle = visit(other)
            if cycle:
                return cycle
        path.pop()
        finished.add(module)
        return None

    for module in sorted(graph):
        cycle = visit(module)
        if cycle:
            return cycle
    return None


def layer(module):
    """The layer index of `module`: its subpackage's place in LAYERS, above them all for the
    package's `__init__` and `__main__`; None for a module in no layer."""
    if module in TOP:
        return len(LAYERS)
    top = module.split(".")[0]
    return LAYERS.index(top) if top in LAYERS else None


def unplaced(graph):
    """Modules in no layer: a new subpackage or top-level module that LAYERS does not place."""
    return sorted(m for m in graph if layer(m) is None)


def layer_breaks(graph):
    """(module, imported) arrows between placed modules that point to a higher layer, sorted."""
    placed = set(graph) - set(unplaced(graph))
    return sorted(
        (module, other)
        for module in placed
        for other in graph[module] & placed
        if layer(other) > layer(module)
    )


def levels(graph):
    """{module: level}, 0 for a module importing no other, else one more than the highest it
    imports. The graph must have no cycle."""
    found = {}

    def level(module):
        if module not in found:
            found[module] = 1 + max((level(m) for m in graph[module] if m in graph), default=-1)
        return found[module]

    for module in graph:
        level(module)
    return found


def _display(module):
    return module or "velmora"


def report(graph):
    """The lines `main` prints."""
    by_level = levels(graph)
    lines = []
    for module in sorted(graph, key=lambda m: (by_level[m], m)):
        imported = ", ".join(_display(m) for m in sorted(graph[module], key=lambda m: (by_level[m], m)))
        lines.append(f"{by_level[module]}  {_display(module)}" + (f" -> {imported}" if imported else ""))
    arrows = sum(len(imported) for imported in graph.values())
    lines.append(f"{len(graph)} modules, {arrows} arrows, {max(by_level.values()) + 1} levels")
    missing = unplaced(graph)
    if missing:
        lines.append(f"in no layer of LAYERS: {', '.join(missing)}")
    for module, other in layer_breaks(graph):
        lines.append(f"layer order broken: {_display(module)} -> {_display(other)}")
    return lines


def main(argv):
    package = pathlib.Path(argv[1]) if len(argv) > 1 else PACKAGE
    graph = import_graph(package)
    cycle = find_cycle(graph)
    if cycle:
        print(f"import cycle: {' -> '.join(map(_display, cycle))}")
        return 1
    print("\n".join(report(graph)))
    return 1 if unplaced(graph) or layer_breaks(graph) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
