"""`velmora validate OUTDIR`: read a finished run, compare it, write what the comparison found.

The run is refused, with a `RunDirectoryError`, before anything is compared when OUTDIR lacks
its records or its scenario.toml, when the records cannot be read (see `output.run_records`), when
they were written by a run of another scenario than the one in scenario.toml, when no station
has records to compare, or when OUTDIR cannot take the files the comparison writes.
"""

import dataclasses
import pathlib
import tempfile

from ..output.run_records import RunDirectoryError, read_records
from ..output.tables import RECORD_FORMATS
from ..records.provenance import scenario_sha256
from ..scenario.loading import load_scenario
from ..scenario.run_copy import SCENARIO_FILE
from .comparison import NothingToCompare, left_out_notes, summary_line, validate, write_validation_csv
from .plot import plot_validation

VALIDATION_FILES = ("validation.csv", "validation.png")
# Enough of a hash to tell two scenarios apart in a message.
SHOWN_HASH_DIGITS = 12


@dataclasses.dataclass
class ValidationRun:
    """What `validate_run` did: the paths written, notes on what the comparison left out or
    could not check, and the summary line."""

    written: list
    notes: list
    summary: str


def records_path(directory):
    """The records of the run in `directory`: records.npz or records.nc, the one written last
    when both are there (an earlier run in the other format leaves its file behind)."""
    present = [directory / name for name in RECORD_FORMATS.values() if (directory / name).is_file()]
    if not present or not (directory / SCENARIO_FILE).is_file():
        missing = [] if present else [" or ".join(RECORD_FORMATS.values())]
        missing += [] if (directory / SCENARIO_FILE).is_file() else [SCENARIO_FILE]
        raise RunDirectoryError(
            f"{directory}: expected the output of 'velmora run' or 'velmora demo', missing {', '.join(missing)}"
        )
    return max(present, key=lambda path: path.stat().st_mtime_ns)


def check_writable(directory):
    """Refuse a directory that cannot take new files, before the comparison is made."""
    try:
        with tempfile.TemporaryFile(dir=directory, prefix=".velmora-probe-"):
            pass
    except OSError as error:
        raise RunDirectoryError(
            f"{directory}: expected a directory {' and '.join(VALIDATION_FILES)} can be written to: "
            f"{error.strerror or error}"
        ) from None


def check_same_scenario(records_file, records, scenario):
    """Refuse records written by a run of another scenario; notes when they record no hash to
    check."""
    scenario_file = records_file.with_name(SCENARIO_FILE)
    if records.provenance is None:
        return [
            f"note: {records_file} records no scenario sha256: it cannot be checked that {scenario_file} is their scenario"
        ]
    recorded, actual = records.provenance.scenario_sha256, scenario_sha256(scenario)
    if recorded != actual:
        raise RunDirectoryError(
            f"{records_file}: expected the records of the scenario in {scenario_file}, but they were written "
            f"by a run of another scenario (scenario sha256 {recorded[:SHOWN_HASH_DIGITS]}… in the records, "
            f"{actual[:SHOWN_HASH_DIGITS]}… of {SCENARIO_FILE})"
        )
    return []


def validate_run(directory):
    """Compare the run in `directory`; write validation.csv and validation.png there. Raises
    `RunDirectoryError` for a run that cannot be compared, and OSError, naming the file, when a
    file cannot be written."""
    directory = pathlib.Path(directory)
    records_file = records_path(directory)
    check_writable(directory)
    records = read_records(records_file)
    scenario = load_scenario(directory / SCENARIO_FILE)
    notes = check_same_scenario(records_file, records, scenario)
    try:
        result = validate(records, scenario)
    except NothingToCompare as error:
        raise RunDirectoryError(f"{records_file}: {error}; there is nothing to compare") from None
    csv_path, png_path = (directory / name for name in VALIDATION_FILES)
    _write(csv_path, write_validation_csv, result)
    _write(png_path, plot_validation, result, scenario.name)
    return ValidationRun(
        written=[csv_path, png_path], notes=notes + left_out_notes(result), summary=summary_line(result)
    )


def _write(path, write, *args):
    try:
        write(path, *args)
    except OSError as error:
        raise OSError(error.errno, error.strerror or str(error), str(path)) from error
