"""The scenario file reference: every key, its unit, its default and the error it gets.

The directive ``scenario-keys SECTION`` renders the keys of one section of a scenario file.
Units, ranges and defaults come from the loader's tables (`loader_tables`); the message shown for
each key is the one the loader gives today for a bad value, got by loading a small scenario with
that value. `drift()` asks the loader which keys each section accepts (by giving it an unknown
one, whose refusal lists them) and compares them with this reference; the build fails on any
difference, and so does tests/test_docs.py.
"""

import copy
import csv
import datetime
import pathlib
import pickle
import re
import tempfile

import loader_tables as loader
from docutils import nodes
from docutils.statemachine import StringList
from scenario_keys import BASE, CRUST_ROWS, DELETE, REQUIRED, SECTION_BY_LABEL, SECTIONS, STATION_ROWS, Told
from sphinx.errors import ExtensionError
from sphinx.util import logging
from sphinx.util.docutils import SphinxDirective

# A key no section has: the loader's refusal of it lists the keys the section takes.
UNKNOWN_KEY = "zz_not_a_key"


def _assign(data, location, value):
    *parents, last = location
    for step in parents:
        data = data[step]
    if value is DELETE:
        data.pop(last, None)
    else:
        data[last] = copy.deepcopy(value)


def _write_csv(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.DictWriter(handle, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)


def load(section, name=None, value=DELETE, setup=()):
    """The loader's result for the base scenario with `section`'s set-up and `setup`, and key
    `name` set to `value` (removed when DELETE): ('scenario', Scenario) or ('error', message)."""
    with tempfile.TemporaryDirectory() as directory:
        data = copy.deepcopy(BASE)
        for location, setup_value in (*section.setup, *setup):
            _assign(data, location, setup_value)
        if section.csv_file:
            rows = copy.deepcopy(STATION_ROWS if section.csv_file == "stations.csv" else CRUST_ROWS)
            if name is not None:
                for row in rows:
                    _assign(row, (name,), value)
            _write_csv(pathlib.Path(directory, section.csv_file), rows)
        elif name is not None:
            _assign(data, (*section.location, name), value)
        try:
            return "scenario", loader.parse_scenario(data, pathlib.Path(directory, "scenario.toml"))
        except loader.ScenarioError as error:
            return "error", str(error).replace(f"{directory}/", "")


def accepted_keys(section):
    """The keys (or CSV columns) the loader accepts in `section`, as its refusal of an unknown
    one lists them."""
    outcome, message = load(section, UNKNOWN_KEY, 1)
    found = re.search(r"unknown (?:key|column)[^;]*; expected (?:one of|columns among) (.*)$", str(message))
    if outcome != "error" or not found:
        raise ExtensionError(
            f"scenario reference: {section.label}: the loader took an unknown key: {message}"
        )
    return set(found.group(1).split(", "))


def key_label(section, name):
    """How the loader's messages name the key."""
    if section.csv_file:
        return f"column {name!r}"
    return ".".join(f"{step}" for step in (*_path_label(section.location), name))


def _path_label(location):
    steps = []
    for step in location:
        if isinstance(step, int):
            steps[-1] += f"[{step}]"
        else:
            steps.append(step)
    return steps


def refusal(section, key):
    """The loader's message for `key`'s bad value, or None when it takes that value."""
    outcome, result = load(section, key.name, key.bad, key.setup)
    return result if outcome == "error" else None


def drift(sections=SECTIONS):
    """Every difference between the reference of `sections` and the loader, as sentences."""
    problems = []
    for section in sections:
        documented = {key.name for key in section.keys}
        accepted = accepted_keys(section)
        for name in sorted(accepted - documented):
            problems.append(f"{section.label}: the loader accepts {name!r}, which the reference lacks")
        for name in sorted(documented - accepted):
            problems.append(f"{section.label}: the reference has {name!r}, which the loader refuses")
        for key in section.keys:
            problems.extend(_key_drift(section, key))
    return problems


def _key_drift(section, key):
    message = refusal(section, key)
    if message is None:
        return [f"{section.label}: {key.name}: the loader takes the bad value {key.bad!r}"]
    if key_label(section, key.name) not in message:
        return [f"{section.label}: {key.name}: the refusal of {key.bad!r} names another key: {message}"]
    if key.default is REQUIRED or isinstance(key.default, Told):
        return []
    absent = load(section, key.name, DELETE, key.setup)
    given = load(section, key.name, key.default, key.setup)
    if absent[0] != "scenario" or pickle.dumps(given) != pickle.dumps(absent):
        return [f"{section.label}: {key.name}: the loader's default is not {key.default!r}"]
    return []


def _literal(value):
    if isinstance(value, datetime.datetime):
        return value.isoformat().replace("+00:00", "Z")
    if isinstance(value, str):
        return f'"{value}"'
    if isinstance(value, float) and value != value:
        return "nan"
    return repr(value).replace("'", '"')


def _default_text(key):
    if key.default is REQUIRED:
        return "Required"
    if isinstance(key.default, Told):
        return f"Default: {key.default.text}"
    return f"Default: ``{_literal(key.default)}``"


def key_lines(section):
    """The reStructuredText of `section`'s keys: a definition list."""
    lines = []
    for key in section.keys:
        facts = [_default_text(key)]
        if key.unit:
            facts.insert(0, f"Unit: {key.unit}")
        if key.accepted:
            facts.append(f"Accepted: {key.accepted}".replace("`", "``").replace("````", "``"))
        lines += [f"``{key.name}``", f"   {key.meaning}.".replace("`", "``").replace("````", "``"), ""]
        lines += [f"   {'. '.join(facts)}.", ""]
        lines += [f"   ``{_literal(key.bad)}`` is refused: ``{refusal(section, key)}``", ""]
    return lines


class ScenarioKeys(SphinxDirective):
    """``scenario-keys LABEL``: the keys of one section of the scenario file."""

    required_arguments = 1
    final_argument_whitespace = True

    def run(self):
        label = self.arguments[0]
        if label not in SECTION_BY_LABEL:
            raise self.error(f"no scenario section {label!r}; known: {', '.join(SECTION_BY_LABEL)}")
        self.env.velmora_scenario_sections = getattr(self.env, "velmora_scenario_sections", set()) | {label}
        container = nodes.container()
        self.state.nested_parse(
            StringList(key_lines(SECTION_BY_LABEL[label]), self.get_source_info()[0]), 0, container
        )
        return container.children


def _check_drift(app):
    problems = drift()
    if problems:
        raise ExtensionError("the scenario reference and the loader differ:\n" + "\n".join(problems))


def _check_every_section_shown(app, env):
    missing = set(SECTION_BY_LABEL) - getattr(env, "velmora_scenario_sections", set())
    for label in sorted(missing):
        logging.getLogger(__name__).warning("scenario reference: section %r is on no page", label)


def setup(app):
    app.add_directive("scenario-keys", ScenarioKeys)
    app.connect("builder-inited", _check_drift)
    app.connect("env-check-consistency", _check_every_section_shown)
    return {"parallel_read_safe": False, "parallel_write_safe": True}
