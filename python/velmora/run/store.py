"""Runs too large for memory: a Zarr store written chunk by chunk as the stations finish.

The store holds the dataset of `Records.to_xarray`: one array, `acceleration` (component,
station, time) in cm/s², chunked by station, beside the station and time coordinates and the
attributes (provenance, origin, source); with the intensity measures of each station beside
the records or instead of them (`store_layout`). Chunks are written in the calling process as
they finish, locally or on a dask cluster, so the workers need no shared file system and
memory holds a few chunks at a time, whatever the number of stations. Stations not yet
written read as NaN; the attribute `complete` turns true once every station is in.
`xarray.open_zarr` reads the store lazily.

One run at a time writes a store, under a lock on a hidden file beside it. A run over an
earlier store writes its own under a hidden name beside it and swaps the two once its own is
complete, so the earlier records stay whole until then.

A run that stops, however it stops, can be resumed: the group `progress` of the store marks
each chunk complete (`chunk_complete`, one flag a chunk of `stations_per_chunk` stations) once
its arrays are written, and a run of the same scenario, stations, chunking, contents and
velmora version (the `run_key` of `progress`) over an unfinished store computes only the chunks not
marked. Zarr writes each of its chunk files whole under a temporary name, and a resumed run
reads back every marked chunk, so that records lost with a machine are computed again.
"""

import contextlib
import functools
import hashlib
import json
import logging
import os
import pathlib
import shutil
import warnings

import numpy as np

from ..measures.spectra import STANDARD_PERIODS_S
from ..measures.station_measures import measure_block
from ..records.provenance import Provenance, feed, package_version
from .cluster import chunk_of_work
from .engine import sampling_interval
from .runner import check_run_arguments, chunk_slices, finished_chunks
from .store_layout import PROGRESS, Contents, create, reads_back, write_chunk

log = logging.getLogger(__name__)

# What reading a store or a chunk of it that a killed run or a lost machine left raises.
_UNREADABLE = (OSError, KeyError, ValueError, RuntimeError)


class StoreError(Exception):
    """A store that does not hold a complete run, or that a run may not write."""


def store_chunk_size(scenario, stations):
    """The stations per chunk of a store whose run names none: `cluster.chunk_of_work`, which
    depends on the scenario and the stations only, so that a run resumed on other machines or
    with other threads finds the same chunks."""
    return min(len(stations), chunk_of_work(scenario, stations))


def run_key(scenario, stations, stations_per_chunk, contents):
    """A hex digest of what a store's arrays follow from: the velmora version, the scenario,
    the stations run, their chunking and what the store holds (a `store_layout.Contents`). A
    run resumes only a store of its own key."""
    digest = hashlib.sha256()
    feed(digest, ("velmora store", package_version(), scenario, stations, stations_per_chunk, contents))
    return digest.hexdigest()


def _beside(path, role):
    """The hidden name beside the store at `path` that a run gives its `role`: lock, new, earlier."""
    return path.with_name(f".{path.name}.{role}")


def lock_file(path):
    """The file beside the store at `path` whose lock its writer holds; it stays after the run."""
    return _beside(pathlib.Path(path), "lock")


@contextlib.contextmanager
def _writing(path):
    """Held while a run writes the store at `path`: an advisory lock on a file beside it, which
    the system lets go when the writer ends however it ends, so a killed run never leaves the
    store locked. A second writer of the same store is refused at once."""
    # POSIX only: imported here so that the package still imports where it is missing.
    import fcntl

    path.parent.mkdir(parents=True, exist_ok=True)
    with open(_beside(path, "lock"), "a") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise StoreError(f"{path}: another run is writing this store; not writing it") from None
        yield


def _holds_a_store(path):
    """Whether `path` holds an earlier store, which a run must keep until its own is whole; false
    when nothing or an empty directory is there. Raises StoreError for anything else, which a
    run must not replace."""
    if not path.exists() or path.is_dir() and not any(path.iterdir()):
        return False
    try:
        attributes = json.loads((path / "zarr.json").read_text(encoding="utf-8")).get("attributes", {})
    except (OSError, ValueError):
        attributes = {}
    if "scenario_sha256" not in attributes:
        raise StoreError(f"{path}: exists and is not a store of velmora records; not replacing it")
    return True


def _of_run(path, key):
    """Whether the store at `path` is complete (True) or not (False) when it is a store of the
    run whose key is `key`; None when it is not, or not readable as one."""
    import zarr

    try:
        group = zarr.open_group(path, mode="r")
        if group[PROGRESS].attrs.get("run_key") != key:
            return None
        return group.attrs.get("complete") is True
    except _UNREADABLE:
        return None


def _clear_leftovers(path, key):
    """Tidy what a killed run left beside the store: put back the earlier store when the run
    was killed between the two renames of a swap, and remove a new store of another run. A new
    store of the run whose key is `key` stays, for the run to resume."""
    earlier = _beside(path, "earlier")
    if earlier.exists() and not path.exists():
        os.replace(earlier, path)
    shutil.rmtree(earlier, ignore_errors=True)
    new = _beside(path, "new")
    if new.exists() and _of_run(new, key) is None:
        shutil.rmtree(new)


def _swap(new, path):
    """Put the finished store `new` in the place of the earlier store at `path`."""
    earlier = _beside(path, "earlier")
    os.replace(path, earlier)
    try:
        os.replace(new, path)
    except BaseException:
        os.replace(earlier, path)
        raise
    shutil.rmtree(earlier)


def _finish(path, group):
    import zarr

    group.attrs["complete"] = True
    with warnings.catch_warnings():
        # Consolidated metadata is not yet part of Zarr format 3; zarr-python and xarray read it.
        warnings.filterwarnings("ignore", "Consolidated metadata", UserWarning)
        zarr.consolidate_metadata(path)


def simulate_to_store(
    scenario,
    path,
    stations=None,
    *,
    threads=None,
    chunk_size=None,
    on_chunk=None,
    client=None,
    scheduler=None,
    provenance=None,
    measures=False,
    periods_s=STANDARD_PERIODS_S,
    keep_records=True,
    reuse=False,
):
    """Run `stations` (default: the scenario's) as `simulate` does, but write each chunk to
    the Zarr store at `path` as it finishes instead of holding every record, and return the
    store opened lazily as an `xarray.Dataset`. The store's chunks along `station` are the
    run's chunks: `chunk_size` stations, by default `store_chunk_size`, a second of work or more.

    With `measures`, the store also holds each station's intensity measures (those of
    `simulate_with_measures`, PSA at `periods_s`), taken from each chunk as it finishes; with
    `keep_records=False` as well, it holds the measures only and each chunk's records are
    dropped once measured, so that neither memory nor the store grow with the records.

    An earlier store at `path` is replaced once the new one is whole: the run writes beside it,
    so a run that stops, however it stops, leaves the earlier store as it was. Where there was
    none, an interrupted run leaves a store whose `complete` attribute is false. Run again with
    the same scenario, stations, `chunk_size` and contents, a run that stopped resumes its
    unfinished store and computes only the chunks not yet complete; any other run starts over.
    With `reuse`, a finished store of the same run is returned as it is, nothing computed;
    otherwise it is replaced as any earlier store is. A run is refused (StoreError) while
    another writes the same store.
    """
    check_run_arguments(threads, chunk_size)
    stations = scenario.stations if stations is None else stations
    if len(stations) == 0:
        raise ValueError("a run into a store needs at least one station")
    if not keep_records and not measures:
        raise ValueError("a store that keeps no records needs measures=True: it would hold nothing")
    path = pathlib.Path(path).resolve()
    provenance = Provenance.of(scenario) if provenance is None else provenance
    contents = Contents(
        records=bool(keep_records), periods_s=tuple(float(p) for p in periods_s) if measures else None
    )
    stations_per_chunk = chunk_size or store_chunk_size(scenario, stations)
    key = run_key(scenario, stations, stations_per_chunk, contents)
    running = dict(threads=threads, chunk_size=stations_per_chunk, client=client, scheduler=scheduler)
    with _writing(path):
        _clear_leftovers(path, key)
        if reuse and _of_run(path, key) is True:
            log.info(f"{path} holds this run finished: nothing to compute")
            return open_store(path)
        target = path
        if _holds_a_store(path) and _of_run(path, key) is not False:
            target = _beside(path, "new")
        resume = _of_run(target, key) is not None
        _write(target, scenario, stations, provenance, on_chunk, running, (key, contents), resume)
        if target != path:
            _swap(target, path)
        return open_store(path)


def _stored(group, index, chunk, contents):
    try:
        return reads_back(group, index, chunk, contents)
    except _UNREADABLE:
        return False


def _write(path, scenario, stations, provenance, on_chunk, running, identity, resume):
    """Run into the store at `path` the chunks of `stations` that it does not hold complete,
    a new store unless `resume`, and mark it complete. `running` holds the keyword arguments
    of `finished_chunks`, `identity` the run's key and `Contents`."""
    import zarr

    key, contents = identity
    stations_per_chunk = running["chunk_size"]
    dt = sampling_interval(scenario)
    measure = None
    if contents.periods_s is not None:
        measure = functools.partial(measure_block, dt=dt, periods_s=np.array(contents.periods_s))
    chunks = chunk_slices(len(stations), stations_per_chunk)
    group = zarr.open_group(path, mode="r+") if resume else None
    missing = [k for k, chunk in enumerate(chunks) if group is None or not _stored(group, k, chunk, contents)]
    if resume:
        log.info(
            f"resuming the unfinished store {path}: {len(chunks) - len(missing)} of {len(chunks)} "
            f"chunks were complete, computing the {len(missing)} left"
        )
    if missing:
        # The chunks left, one after the other: every one but the store's last is full, so the
        # chunks of this table are the chunks left, in order.
        left = stations.select(np.concatenate([np.arange(chunks[k].start, chunks[k].stop) for k in missing]))
        with finished_chunks(scenario, left, measure=measure, **running) as finished:
            for part, block, *measured in finished:
                taken = measured[0] if measured else None
                if group is None:
                    group = create(
                        path,
                        scenario,
                        stations,
                        provenance,
                        dt,
                        block.shape[-1],
                        stations_per_chunk,
                        key,
                        contents,
                        taken,
                    )
                index = missing[part.start // stations_per_chunk]
                write_chunk(group, index, chunks[index], block, taken, contents)
                del block, taken
                log.debug(f"stored stations {chunks[index].start} to {chunks[index].stop - 1}")
                if on_chunk is not None:
                    on_chunk(part.stop - part.start)
    _finish(path, group)


def _chunk_count(path):
    """`(complete, all)` chunks of the store at `path`, or None when it does not say."""
    import zarr

    try:
        flags = zarr.open_group(path, mode="r")[PROGRESS]["chunk_complete"][:]
    except _UNREADABLE:
        return None
    return int(flags.sum()), len(flags)


def open_store(path):
    """The records and measures of a finished store as an `xarray.Dataset`, read lazily; raises
    `StoreError` when there is no store at `path` or its run did not finish."""
    import xarray as xr

    # Only a finished run consolidates the store's metadata.
    try:
        dataset = xr.open_zarr(path, consolidated=True)
    except FileNotFoundError:
        raise StoreError(f"{path}: no store there") from None
    except ValueError:
        dataset = None
    if dataset is None or dataset.attrs.get("complete") is not True:
        count = _chunk_count(path)
        held = (
            "" if count is None else f" ({count[0]} of {count[1]} chunks complete; the same run resumes it)"
        )
        raise StoreError(f"{path}: the run writing this store did not finish{held}")
    return dataset
