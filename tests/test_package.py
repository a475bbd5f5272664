"""How the package is put together: its modules import each other without cycles, importing it
leaves matplotlib alone, and its plots keep out of pyplot's global state."""

import ast
import pathlib
import subprocess
import sys

import velmora

PACKAGE = pathlib.Path(velmora.__file__).parent


def _package_imports(path):
    """The package modules `path` imports, at the top or inside functions."""
    imported = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.ImportFrom) and node.level == 1:
            if node.module:
                imported.add(node.module.split(".")[0])
            else:
                imported.update(alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module and node.module.startswith("velmora."):
            imported.add(node.module.split(".")[1])
        elif isinstance(node, ast.Import):
            imported.update(a.name.split(".")[1] for a in node.names if a.name.startswith("velmora."))
    return imported


def test_modules_import_each_other_without_cycles():
    graph = {path.stem: _package_imports(path) for path in PACKAGE.glob("*.py")}
    finished, path = set(), []

    def visit(module):
        if module in path:
            cycle = path[path.index(module):] + [module]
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
