"""How the package is put together: its modules import each other without cycles, importing it
leaves matplotlib alone, and its plots keep out of pyplot's global state."""

import ast
import pathlib
import subprocess
import sys

import velmora

PACKAGE = pathlib.Path(velmora.__file__).parent


def _module_name(path):
    parts = path.relative_to(PACKAGE).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def _package_imports(path, modules):
    """The package modules `path` imports, at the top or inside functions."""
    parts = _module_name(path).split(".") if _module_name(path) else []
    package = parts if path.name == "__init__.py" else parts[:-1]
    imported = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.ImportFrom) and node.level:
            base = package[: len(package) - node.level + 1] + (node.module.split(".") if node.module else [])
            targets = [".".join(base + [alias.name]) for alias in node.names]
            imported.update(t if t in modules else ".".join(base) for t in targets)
        elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("velmora."):
            imported.add(node.module.removeprefix("velmora."))
        elif isinstance(node, ast.Import):
            imported.update(
                a.name.removeprefix("velmora.") for a in node.names if a.name.startswith("velmora.")
            )
    return imported - {""}


def test_modules_import_each_other_without_cycles():
    paths = list(PACKAGE.rglob("*.py"))
    modules = {_module_name(path) for path in paths}
    graph = {_module_name(path): _package_imports(path, modules) for path in paths}
    finished, path = set(), []

    def visit(module):
        if module in path:
            cycle = path[path.index(module) :] + [module]
            raise AssertionError(f"import cycle: {' -> '.join(cycle)}")
        if module in finished or module not in graph:
            return
        path.append(module)
        for other in sorted(graph[module]):
            visit(other)
        path.pop()
        finished.add(module)

    for module in sorted(graph):
        visit(module)


def _run(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_importing_the_package_does_not_import_matplotlib():
    assert _run("import sys, velmora; print('matplotlib' in sys.modules)") == "False"


def test_plots_leave_the_backend_and_pyplot_alone(tmp_path):
    code = f"""
import matplotlib
matplotlib.use("svg")
import matplotlib.pyplot as plt
import velmora.cli
from velmora import simulate, summarise
from velmora.results import write_set

scenario = velmora.cli.demo_scenario()
records = simulate(scenario, scenario.stations.select(slice(0, 2)), threads=1)
list(write_set({str(tmp_path)!r}, scenario, records, summarise(records, scenario.segments)))
print(matplotlib.get_backend(), plt.get_fignums())
"""
    assert _run(code) == "svg []"
    assert (tmp_path / "waveforms.png").read_bytes().startswith(b"\x89PNG")
