"""A run's complete set of output files: records, summary, plots and, optionally, MiniSEED
and SAC files with their StationXML.

The set is written into a hidden staging directory of its own inside the output directory and
moved into place only once every file is complete, with Ctrl-C and SIGTERM put off during the
moves (a few renames). An output directory therefore holds either the earlier run's files or the
whole new set, never a mix of the two, whenever the writing stops.

Runs into one output directory at once each stage their own set and take turns at moving it
into place: the directory holds the whole set of the run that moved last. The turns are kept by
an advisory lock (flock) on the output directory itself, and each run holds one on its staging
directory while it uses it, which tells a live run's staging directory from one a killed run
left. The system releases both when a process ends however it ends, so no stale lock outlives
a run and no lock file is left behind.
"""

import contextlib
import dataclasses
import fcntl
import functools
import logging
import os
import pathlib
import shutil
import signal
import tempfile
import threading

from ..files import PARTIAL_SUFFIX
from ..measures.measures_file import MEASURES_FILE, write_measures
from ..records.records import STOCHASTIC
from . import plots
from .tables import RECORD_FORMATS, write_records, write_summary

SEISMIC_DIRECTORIES = ("mseed", "sac")
# The prefix of the staging directories' names.
STAGING = ".velmora-staging"
# The two records a scenario's broadband run merged, kept beside the merged ones: stem by source.
BROADBAND_PARTS = {"high": "records-high-frequency", "low": "records-low-frequency"}
# Every name a run may write in the output directory, a broadband run's own files included.
OUTPUT_NAMES = (
    *RECORD_FORMATS.values(),
    MEASURES_FILE,
    "summary.csv",
    "waveforms.png",
    "pga_distance.png",
    "psa_distance.png",
    *SEISMIC_DIRECTORIES,
    "broadband_spectra.png",
    "broadband.json",
    *(
        stem + pathlib.Path(name).suffix
        for stem in BROADBAND_PARTS.values()
        for name in RECORD_FORMATS.values()
    ),
    "scenario.toml",
    "scenario-inputs",
)

log = logging.getLogger(__name__)


@dataclasses.dataclass
class Writing:
    """How far a `write_staged` call got, for a caller whose writing stopped part way: the files
    complete in the staging directory, and whether the new set was moved into place."""

    prepared: list = dataclasses.field(default_factory=list)
    placed: bool = False


def prepare(directory):
    """Create `directory` if needed and make sure files can be written there, before anything
    is simulated; remove what interrupted earlier runs left behind (their staging directories and
    hidden partial files). Raises OSError when the directory cannot be used."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryFile(dir=directory, prefix=".velmora-probe-") as probe:
        probe.write(b"velmora")
        probe.flush()
    with _locked(directory):
        for staging in directory.glob(f"{STAGING}*"):
            if _abandoned(staging):
                shutil.rmtree(staging, ignore_errors=True)
        for folder in (directory, *(directory / name for name in SEISMIC_DIRECTORIES)):
            for stale in folder.glob(f".*{PARTIAL_SUFFIX}"):
                stale.unlink(missing_ok=True)


def earlier_outputs(directory):
    """The outputs of earlier runs in `directory`."""
    directory = pathlib.Path(directory)
    return [directory / name for name in OUTPUT_NAMES if (directory / name).exists()]


def final_path(directory, path):
    """Where `path`, perhaps a file of a staging directory, belongs in the output directory."""
    directory, path = pathlib.Path(directory), pathlib.Path(path)
    if not path.is_relative_to(directory):
        return path
    staging, *inside = path.relative_to(directory).parts
    return directory.joinpath(*inside) if staging.startswith(STAGING) else path


def write_staged(directory, write, writing=None):
    """Call `write(folder)`, a generator that writes a set of outputs into `folder` and yields
    each path once complete, on a staging directory of this call's own, then move the set into
    `directory`; returns the paths there. `writing`, a `Writing`, follows the progress. On an
    error or an interrupt the staging directory is removed and the directory keeps its earlier
    files."""
    directory = pathlib.Path(directory)
    writing = Writing() if writing is None else writing
    # Another run that made the directory and then failed with nothing written takes it back,
    # perhaps while this one was simulating.
    directory.mkdir(parents=True, exist_ok=True)
    with _staging(directory) as staging:
        for path in write(staging):
            writing.prepared.append(str(pathlib.Path(path).relative_to(staging)))
        names = sorted(entry.name for entry in staging.iterdir())
        with _locked(directory), _signals_held():
            for name in names:
                _replace(staging / name, directory / name, staging)
            writing.placed = True
    return [directory / name for name in writing.prepared]


@contextlib.contextmanager
def _locked(directory):
    """Hold the lock of `directory` for the block, waiting, with a note, while another run holds it."""
    handle = os.open(directory, os.O_RDONLY)
    try:
        if not _try_lock(handle):
            log.warning(f"note: another velmora run is writing to {directory}; waiting until it is done")
            fcntl.flock(handle, fcntl.LOCK_EX)
        yield
    finally:
        os.close(handle)


def _try_lock(handle):
    """Take the lock of the open file `handle` if it is free; whether it was."""
    try:
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    return True


def _abandoned(staging):
    """Whether `staging` is a staging directory no live run holds."""
    try:
        handle = os.open(staging, os.O_RDONLY)
    except OSError:
        return False
    try:
        return _try_lock(handle)
    finally:
        os.close(handle)


@contextlib.contextmanager
def _staging(directory):
    """A new staging directory in `directory`, held for the block and removed after it. It is
    made under the directory's lock, so `prepare` in another run never takes it for abandoned
    in the moment before it is held."""
    with _locked(directory):
        staging = pathlib.Path(tempfile.mkdtemp(prefix=f"{STAGING}-", dir=directory))
        handle = os.open(staging, os.O_RDONLY)
        fcntl.flock(handle, fcntl.LOCK_EX)
    try:
        yield staging
    finally:
        shutil.rmtree(staging, ignore_errors=True)
        os.close(handle)


def write_set(
    directory,
    scenario,
    records,
    summary,
    *,
    records_format="npz",
    mseed=False,
    sac=False,
    crossover_hz=None,
    title=None,
    measures=None,
    provenance=None,
):
    """Write the outputs of a run into `directory` as they are, yielding each path once it is
    complete. Broadband records give their `crossover_hz`, which the plot of PSA marks; `title`
    (default: the scenario's name) titles the plots. Given the run's `measures` (a
    `StationMeasures` of the summary's stations), measures.npz is written after the records;
    a run that kept no records (`records` None) writes its measures, summary and the plots
    against distance only. `provenance` defaults to the records'."""
    title = scenario.name if title is None else title
    provenance = records.provenance if provenance is None and records is not None else provenance
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    if records is not None:
        path = directory / RECORD_FORMATS[records_format]
        write_records_file(path, records, summary.rupture_distance_km, records_format)
        yield path
    if measures is not None:
        # After the records: `velmora validate` reads the newer of the two.
        path = directory / MEASURES_FILE
        write_measures(path, measures, summary.stations, provenance)
        yield path
    path = directory / "summary.csv"
    write_summary(path, provenance, summary, STOCHASTIC if records is None else records.description)
    yield path
    psa_plot = functools.partial(plots.plot_psa_distance, crossover_hz=crossover_hz)
    for name, plot in (
        ("waveforms.png", plots.plot_waveforms),
        ("pga_distance.png", plots.plot_pga_distance),
        ("psa_distance.png", psa_plot),
    ):
        if records is None and plot is plots.plot_waveforms:
            continue
        path = directory / name
        plot(path, records, summary, title)
        yield path
    if records is not None and (mseed or sac):
        from . import seismic_files

        if mseed:
            yield from seismic_files.write_mseed(directory / "mseed", records)
        if sac:
            yield from seismic_files.write_sac(directory / "sac", records)


def write_records_file(path, records, rupture_distance_km, records_format="npz"):
    """`records` at `path` in `records_format` (a key of RECORD_FORMATS)."""
    if records_format == "netcdf":
        from ..records import xarray_io

        xarray_io.write_netcdf(path, records)
    else:
        write_records(path, records, rupture_distance_km)


def _replace(new, old, staging):
    """Put `new` in the place of `old`; a directory replaces the earlier one whole."""
    if new.is_dir() and old.exists():
        os.replace(old, staging / f"earlier-{old.name}")
    os.replace(new, old)


@contextlib.contextmanager
def _signals_held():
    """Put off SIGINT and SIGTERM until the block is done, then act on the first that came as
    the handler in place would have. Handlers run in the main thread whichever thread the
    signal reaches, so elsewhere there is nothing to put off."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    caught = []
    previous = {
        number: signal.signal(number, lambda received, frame: caught.append(received))
        for number in (signal.SIGINT, signal.SIGTERM)
    }
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        if caught:
            handler = previous[caught[0]]
            if callable(handler):
                handler(caught[0], None)
            elif handler == signal.SIG_DFL:
                signal.raise_signal(caught[0])
