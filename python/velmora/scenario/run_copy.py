"""A self-contained copy of a run's scenario in its output directory.

`scenario.toml` holds every parameter; the subfault grids (as the engine takes them, float32)
and the station table go to `scenario-inputs/` beside it. Loading the copy gives the same
scenario, so `velmora validate OUTDIR` and a later re-run see exactly what the run saw.
"""

import csv
import dataclasses
import io
import json
import pathlib

import numpy as np

from ..files import replacing
from .model import CRUST_COLUMNS, SEGMENT_GEOMETRY, SEGMENT_GRIDS

SCENARIO_FILE = "scenario.toml"
INPUTS_DIR = "scenario-inputs"


def _value(value):
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, (list, tuple, np.ndarray)):
        return "[" + ", ".join(_value(v) for v in value) + "]"
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    return repr(float(value))


def _table(lines, header, values):
    lines.append(f"\n[{header}]")
    lines.extend(f"{key} = {_value(value)}" for key, value in values.items())


def _save_npy(path, array):
    buffer = io.BytesIO()
    np.save(buffer, np.asarray(array, np.float32))
    with replacing(path) as handle:
        handle.write(buffer.getvalue())


def _write_stations(path, stations):
    with replacing(path, "w") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(["name", "latitude_deg", "longitude_deg", "kappa_s", "q_frequency_exponent", "seed"])
        for i, name in enumerate(stations.name):
            writer.writerow(
                [
                    name,
                    *(
                        repr(float(getattr(stations, c)[i]))
                        for c in ("latitude_deg", "longitude_deg", "kappa_s", "q_frequency_exponent")
                    ),
                    int(stations.seed[i]),
                ]
            )


def write_scenario(directory, scenario):
    """Write the copy into `directory`; the paths of the files written, `scenario.toml` last."""
    return list(_scenario_files(directory, scenario))


def _scenario_files(directory, scenario):
    """Write the copy, yielding the path of each file once it is complete."""
    directory = pathlib.Path(directory)
    inputs = directory / INPUTS_DIR
    inputs.mkdir(parents=True, exist_ok=True)
    lines = [
        f"# The scenario of this run, written by velmora; grids and stations are in {INPUTS_DIR}/.",
        f"name = {_value(scenario.name)}",
        f'stations = {{ file = "{INPUTS_DIR}/stations.csv" }}',
    ]
    record = dict(scenario.record)
    record["duration_s"] = record["duration_s"] - scenario.pre_event_s
    record["pre_event_s"] = scenario.pre_event_s
    _table(lines, "record", record)
    _table(lines, "source", scenario.source)
    _table(lines, "path", scenario.path)
    site = dict(scenario.site)
    if scenario.vs30_m_s is not None:
        site["vs30_m_s"] = scenario.vs30_m_s
    _table(lines, "site", site)
    for i, segment in enumerate(scenario.segments):
        lines.append("\n[[segments]]")
        lines.extend(f"{key} = {_value(getattr(segment, key))}" for key in SEGMENT_GEOMETRY)
        lines.append(f"along_strike_count = {segment.slip.shape[1]}")
        lines.append(f"down_dip_count = {segment.slip.shape[0]}")
        for grid in SEGMENT_GRIDS:
            name = f"segment{i}-{grid}.npy"
            _save_npy(inputs / name, getattr(segment, grid))
            yield inputs / name
            lines.append(f'{grid} = "{INPUTS_DIR}/{name}"')
    crust = scenario.crust
    _table(
        lines,
        "velocity_model",
        {
            "vs_moho_km_s": crust.vs_moho_km_s,
            **{c: [float(x) for x in getattr(crust, c)] for c in CRUST_COLUMNS},
        },
    )
    if scenario.broadband is not None:
        _table(lines, "broadband", dataclasses.asdict(scenario.broadband))
    _write_stations(inputs / "stations.csv", scenario.stations)
    yield inputs / "stations.csv"
    path = directory / SCENARIO_FILE
    with replacing(path, "w") as handle:
        handle.write("\n".join(lines) + "\n")
    yield path
