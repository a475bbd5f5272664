"""`velmora validate OUTDIR`: read a finished run, compare it, write what the comparison found.

The comparison reads the run's intensity measures (measures.npz) when they are its latest
output and hold the periods compared; a run that kept no records leaves nothing else. The
measures of a run written before runs kept them are taken from its records.

The run is refused, with a `RunDirectoryError`, before anything is compared when OUTDIR lacks
its measures and records or its scenario.toml, when they cannot be read (see
`output.run_records` and `measures.measures_file`), when they were written by a run of another
scenario than the one in scenario.toml, when no station has records to compare, or when OUTDIR
cannot take the files the comparison writes.
"""

import dataclasses
import pathlib
import tempfile

from ..measures.measures_file import MEASURES_FILE, MeasuresFileError, read_measures
from ..output.run_records import RunDirectoryError, read_records
from ..output.tables import RECORD_FORMATS
from ..records.provenance import scenario_sha256
from ..scenario.loading import load_scenario
from ..scenario.run_copy import SCENARIO_FILE
from .comparison import (
    VALIDATION_PERIODS_S,
    MissingPeriods,
    NothingToCompare,
    left_out_notes,
    period_columns,
    summary_line,
    validate,
    validate_measures,
    write_validation_csv,
)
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


def run_outputs(directory):
    """The files of the run in `directory` to compare, newest first: measures.npz, records.npz
    and records.nc as present (an earlier run in another format or mode leaves its file
    behind; a run writes its measures after its records)."""
    names = (MEASURES_FILE, *RECORD_FORMATS.values())
    present = [directory / name for name in names if (directory / name).is_file()]
    if not present or not (directory / SCENARIO_FILE).is_file():
        missing = [] if present else [f"{' or '.join(RECORD_FORMATS.values())} (or {MEASURES_FILE})"]
        missing += [] if (directory / SCENARIO_FILE).is_file() else [SCENARIO_FILE]
        raise RunDirectoryError(
            f"{directory}: expected the output of 'velmora run' or 'velmora demo', missing {', '.join(missing)}"
        )
    return sorted(present, key=lambda path: path.stat().st_mtime_ns, reverse=True)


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


def check_same_scenario(run_file, provenance, scenario, what="records"):
    """Refuse `what` (records or measures) written by a run of another scenario; notes when
    they record no hash to check."""
    scenario_file = run_file.with_name(SCENARIO_FILE)
    if provenance is None:
        return [
            f"note: {run_file} records no scenario sha256: it cannot be checked that {scenario_file} is their scenario"
        ]
    recorded, actual = provenance.scenario_sha256, scenario_sha256(scenario)
    if recorded != actual:
        raise RunDirectoryError(
            f"{run_file}: expected the {what} of the scenario in {scenario_file}, but they were written "
            f"by a run of another scenario (scenario sha256 {recorded[:SHOWN_HASH_DIGITS]}… in the records, "
            f"{actual[:SHOWN_HASH_DIGITS]}… of {SCENARIO_FILE})"
        )
    return []


def validate_run(directory):
    """Compare the run in `directory`; write validation.csv and validation.png there. Raises
    `RunDirectoryError` for a run that cannot be compared, and OSError, naming the file, when a
    file cannot be written."""
    directory = pathlib.Path(directory)
    outputs = run_outputs(directory)
    check_writable(directory)
    scenario = load_scenario(directory / SCENARIO_FILE)
    run_file, compare = _comparison(outputs, scenario)
    notes = compare.notes
    try:
        result = compare.validate()
    except NothingToCompare as error:
        raise RunDirectoryError(f"{run_file}: {error}; there is nothing to compare") from None
    csv_path, png_path = (directory / name for name in VALIDATION_FILES)
    _write(csv_path, write_validation_csv, result)
    _write(png_path, plot_validation, result, scenario.name)
    return ValidationRun(
        written=[csv_path, png_path], notes=notes + left_out_notes(result), summary=summary_line(result)
    )


@dataclasses.dataclass
class _Comparison:
    """A comparison ready to run on what a file held, and the notes on reading it."""

    validate: object
    notes: list


def _comparison(outputs, scenario):
    """(the file compared, its `_Comparison`): the newest of `outputs`, the measures unless
    they lack a period compared and records are there to measure."""
    newest = outputs[0]
    if newest.name != MEASURES_FILE:
        return newest, _of_records(newest, scenario)
    try:
        kept = read_measures(newest)
    except MeasuresFileError as error:
        raise RunDirectoryError(str(error)) from None
    notes = check_same_scenario(newest, kept.provenance, scenario, "measures")
    try:
        period_columns(kept.measures.periods_s, VALIDATION_PERIODS_S)
    except MissingPeriods as error:
        if len(outputs) == 1:
            raise RunDirectoryError(f"{newest}: {error}, and the run kept no records to measure") from None
        return outputs[1], _of_records(outputs[1], scenario)
    return newest, _Comparison(lambda: validate_measures(kept.measures, kept.stations, scenario), notes)


def _of_records(records_file, scenario):
    records = read_records(records_file)
    notes = check_same_scenario(records_file, records.provenance, scenario)
    return _Comparison(lambda: validate(records, scenario), notes)


def _write(path, write, *args):
    try:
        write(path, *args)
    except OSError as error:
        raise OSError(error.errno, error.strerror or str(error), str(path)) from error
