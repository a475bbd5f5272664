"""The site cannot rot: its gallery scripts run, its scenario reference agrees with the loader,
and the commands, make targets and Python names that the README and the pages mention exist.

The full build (`make docs`, warnings as errors) stays out of the suite; this runs each piece
it depends on, cheaply.
"""

import contextlib
import dataclasses
import io
import pathlib
import re
import runpy
import sys
import tempfile

import matplotlib
import pytest

import _velmora
import velmora

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
PAGES = sorted(DOCS.glob("*.md"))
GALLERY = sorted((DOCS / "gallery").glob("plot_*.py"))

sys.path.insert(0, str(DOCS / "_ext"))
import scenario_keys  # noqa: E402
import scenario_reference as reference  # noqa: E402


@pytest.mark.parametrize("script", GALLERY, ids=[script.stem for script in GALLERY])
def test_gallery_example_runs_and_draws(script, tmp_path, monkeypatch):
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    monkeypatch.chdir(script.parent)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    plt.close("all")
    with contextlib.redirect_stdout(io.StringIO()):
        runpy.run_path(str(script), run_name="__main__")
    figures = plt.get_fignums()
    plt.close("all")
    assert figures, f"{script.name} draws no figure for the gallery"


def test_scenario_reference_agrees_with_the_loader():
    assert reference.drift() == []


def _section_with(label, change):
    section = scenario_keys.SECTION_BY_LABEL[label]
    return dataclasses.replace(section, keys=change(section.keys))


def _replaced(keys, key_name, **fields):
    return tuple(dataclasses.replace(key, **fields) if key.name == key_name else key for key in keys)


@pytest.mark.parametrize(
    ("label", "change", "expected"),
    [
        ("record", lambda keys: keys[:-1], "the loader accepts 'pre_event_s', which the reference lacks"),
        (
            "site",
            lambda keys: (*keys, scenario_keys.Key("vs30", "m/s", scenario_keys.REQUIRED, "", 1.0)),
            "the reference has 'vs30', which the loader refuses",
        ),
        (
            "record",
            lambda keys: _replaced(keys, "pre_event_s", default=10.0),
            "pre_event_s: the loader's default is not 10.0",
        ),
        ("record", lambda keys: _replaced(keys, "dt", bad=0.005), "dt: the loader takes the bad value 0.005"),
        (
            "stations file",
            lambda keys: _replaced(keys, "kappa_s", bad="-1", name="kappa"),
            "the loader accepts 'kappa_s', which the reference lacks",
        ),
    ],
    ids=["key-missing", "key-unknown-to-loader", "wrong-default", "bad-value-accepted", "csv-column-missing"],
)
def test_scenario_reference_reports_where_it_differs_from_the_loader(label, change, expected):
    assert expected in "\n".join(reference.drift([_section_with(label, change)]))


def _code(text):
    """The fenced code blocks and inline code spans of a Markdown text, continuation lines
    joined."""
    blocks = re.findall(r"```[a-z]*\n(.*?)```", text, re.S)
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", text, flags=re.S))
    joined = [re.sub(r"\\?\n\s+(?=[\[-])", " ", block) for block in blocks]
    return [line.split(" #")[0] for chunk in joined + spans for line in chunk.splitlines()]


def _mentions(pattern):
    return sorted(
        {
            (path.name, match)
            for path in [ROOT / "README.md", *PAGES]
            for line in _code(path.read_text())
            for match in re.findall(pattern, line)
        }
    )


def _options(monkeypatch, *command):
    """The options `python -m velmora COMMAND --help` lists, asked in this process."""
    monkeypatch.setattr(sys, "argv", ["velmora", *command, "--help"])
    help_text = io.StringIO()
    with contextlib.redirect_stdout(help_text), pytest.raises(SystemExit):
        runpy.run_module("velmora", run_name="__main__")
    return set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", help_text.getvalue()))


def test_every_velmora_command_the_docs_show_exists(monkeypatch):
    commands = _mentions(r"(?:^|\s)(velmora (?:[a-z]\S*|--\S+)[^|]*)")
    assert commands, "no velmora command found in the README and pages"
    subcommands = {"run", "demo", "broadband", "validate", "map"}
    options = {name: _options(monkeypatch, name) for name in subcommands} | {"": _options(monkeypatch)}
    unknown = []
    for page, command in commands:
        words = command.split()
        name = words[1] if words[1] in subcommands else ""
        if not name and not words[1].startswith("-"):
            unknown.append((page, command))
        given = set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", " ".join(words[1:])))
        unknown += [(page, f"{command}: {option}") for option in given - options[name]]
    assert unknown == []


def test_every_make_target_the_docs_show_exists():
    targets = set(re.findall(r"(?m)^([a-z][\w-]*):", (ROOT / "Makefile").read_text()))
    mentioned = _mentions(r"\bmake ([a-z][\w-]*)")
    assert mentioned
    assert [(page, target) for page, target in mentioned if target not in targets] == []


def test_every_python_name_the_docs_show_is_public():
    mentioned = {
        (path.name, name)
        for path in [ROOT / "README.md", *PAGES]
        for name in re.findall(r"\bvelmora\.([A-Za-z_]\w*)", path.read_text())
    }
    assert [(page, name) for page, name in sorted(mentioned) if name not in velmora.__all__] == []


def test_api_page_documents_every_exported_name():
    api = (DOCS / "api.md").read_text()
    documented = set(re.findall(r"^\.\. auto\w+:: (\S+)", api, re.M))
    engine = {f"_velmora.{name}" for name in dir(_velmora) if name[0].isupper()}
    assert {f"velmora.{name}" for name in velmora.__all__} | engine == documented


def test_engine_example_of_the_api_page_runs_and_prints_the_shape():
    blocks = re.findall(r"```python\n(.*?)```", (DOCS / "api.md").read_text(), re.S)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(blocks[0], str(DOCS / "api.md"), "exec"), {})
    assert printed.getvalue().strip() == "(3, 3, 6000)"
