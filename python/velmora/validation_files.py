"""`velmora validate OUTDIR`: read a finished run, compare it, write what the comparison found."""

import dataclasses
import pathlib

import numpy as np

from .comparison import left_out_notes, summary_line, validate, write_validation_csv
from .runner import Records
from .scenario import load_scenario
from .scenario_copy import SCENARIO_FILE
from .stations import StationTable
from .validation_plot import plot_validation


@dataclasses.dataclass
class ValidationRun:
    """What `validate_run` did: the paths written, notes on what the comparison left out, and
    the summary line."""

    written: list
    notes: list
    summary: str


def read_records(path):
    """The `Records` of a records.npz written by `run` or `demo`."""
    with np.load(path) as data:
        stations = StationTable(
            name=data["station_name"],
            latitude_deg=data["latitude_deg"],
            longitude_deg=data["longitude_deg"],
            kappa_s=data["kappa_s"],
            q_frequency_exponent=data["q_frequency_exponent"],
            seed=data["station_seed"],
        )
        start = float(data["start_time_s"]) if "start_time_s" in data else 0.0
        return Records(
            acceleration=data["acceleration"], dt=float(data["dt"]), stations=stations, start_time_s=start
        )


def validate_run(directory):
    """Compare the run in `directory`; write validation.csv and validation.png there."""
    directory = pathlib.Path(directory)
    scenario = load_scenario(directory / SCENARIO_FILE)
    records = read_records(directory / "records.npz")
    result = validate(records, scenario)
    csv_path, png_path = directory / "validation.csv", directory / "validation.png"
    write_validation_csv(csv_path, result)
    plot_validation(png_path, result, scenario.name)
    return ValidationRun(
        written=[csv_path, png_path], notes=left_out_notes(result), summary=summary_line(result)
    )
