"""How the package is put together: its modules import each other without cycles and only from
their own subpackage or the layers below it, importing it leaves the heavy packages (plotting,
SciPy, pandas) until they are used, and its plots keep out of pyplot's global state."""

import importlib.util
import pathlib
import subprocess
import sys

import pytest

import velmora

PACKAGE = pathlib.Path(velmora.__file__).parent


def _import_graph_tool():
    """tools/import_graph.py, whose walk of the imports the tests share."""
    path = pathlib.Path(__file__).resolve().parents[1] / "tools" / "import_graph.py"
    spec = importlib.util.spec_from_file_location("import_graph", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


import_graph = _import_graph_tool()


def test_modules_import_each_other_without_cycles():
    cycle = import_graph.find_cycle(import_graph.import_graph(PACKAGE))
    assert cycle is None, f"import cycle: {' -> '.join(cycle)}"


def test_every_module_lies_in_a_layer_and_imports_only_its_own_or_lower_layers():
    graph = import_graph.import_graph(PACKAGE)
    assert import_graph.unplaced(graph) == []
    assert import_graph.layer_breaks(graph) == []


def test_the_walk_finds_imports_that_break_the_layer_order(tmp_path):
    package = tmp_path / "velmora"
    for name, text in {
        "__init__.py": "from .cli.command import main\n",
        "files.py": "",
        "scenario/__init__.py": "",
        "scenario/loading.py": "from ..files import x\n",
        "records/__init__.py": "",
        "records/records.py": "def f():\n    from ..output import plots\n",
        "output/__init__.py": "",
        "output/plots.py": "import velmora.scenario.loading\n",
        "cli/__init__.py": "",
        "cli/command.py": "from ..records import records\n",
    }.items():
        (package / name).parent.mkdir(parents=True, exist_ok=True)
        (package / name).write_text(text)
    graph = import_graph.import_graph(package)
    assert graph["cli.command"] == {"records.records"}
    assert import_graph.layer_breaks(graph) == [("records.records", "output.plots")]
    assert import_graph.levels(graph)["output.plots"] == 2


def test_the_import_graph_command_prints_modules_arrows_and_levels():
    done = subprocess.run(
        [sys.executable, str(pathlib.Path(import_graph.__file__)), str(PACKAGE)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert "0  files" in done.stdout.splitlines()
    assert any(line.endswith("  __main__ -> cli.command") for line in done.stdout.splitlines())
    assert " modules, " in done.stdout.splitlines()[-1]


def _run(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


HEAVY_PACKAGES = ("matplotlib", "scipy", "pandas", "tqdm", "obspy", "xarray", "zarr", "distributed", "pygmm")


@pytest.mark.parametrize(
    "statement",
    ["import velmora", "import velmora.cli.command"],
    ids=["the-package", "the-command-as-for-version"],
)
def test_starting_up_leaves_the_heavy_packages_until_they_are_used(statement):
    """Each of these takes tenths of a second to import; `velmora --version` and a script that
    only loads a scenario should not wait for them."""
    code = f"import sys; {statement}; print(' '.join({{m.partition('.')[0] for m in sys.modules}}))"
    loaded = set(_run(code).split())
    assert loaded.isdisjoint(HEAVY_PACKAGES), sorted(loaded.intersection(HEAVY_PACKAGES))


def test_plots_leave_the_backend_and_pyplot_alone(tmp_path):
    code = f"""
import matplotlib
matplotlib.use("svg")
import matplotlib.pyplot as plt
import velmora.cli.command
from velmora import simulate, summarise
from velmora.output.run_set import write_set

scenario = velmora.cli.command.demo_scenario()
records = simulate(scenario, scenario.stations.select(slice(0, 2)), threads=1)
list(write_set({str(tmp_path)!r}, scenario, records, summarise(records, scenario.segments)))
print(matplotlib.get_backend(), plt.get_fignums())
"""
    assert _run(code) == "svg []"
    assert (tmp_path / "waveforms.png").read_bytes().startswith(b"\x89PNG")
