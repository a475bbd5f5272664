"""Records too large for memory: a Zarr store written chunk by chunk as the stations finish.

The store holds the dataset of `Records.to_xarray`: one array, `acceleration` (component,
station, time) in cm/s², chunked by station, beside the station and time coordinates and the
attributes (provenance, origin, source). Chunks are written in the calling process as they
finish, locally or on a dask cluster, so the workers need no shared file system and memory
holds one chunk at a time. Stations not yet written read as NaN; the attribute `complete`
turns true once every station is in. `xarray.open_zarr` reads the store lazily.

One run at a time writes a store, under a lock on a hidden file beside it. A run over an
earlier store writes its own under a hidden name beside it and swaps the two once its own is
complete, so the earlier records stay whole until then.
"""

import contextlib
import json
import logging
import os
import pathlib
import shutil
import warnings

import numpy as np

from ..records.facts import run_facts
from ..records.provenance import Provenance
from ..records.records import COMPONENTS, STOCHASTIC
from .engine import sampling_interval
from .runner import finished_chunks

log = logging.getLogger(__name__)


class StoreError(Exception):
    """A store that does not hold a complete run, or that a run may not write."""


def _beside(path, role):
    """The hidden name beside the store at `path` that a run gives its `role`: lock, new, earlier."""
    return path.with_name(f".{path.name}.{role}")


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


def _clear_leftovers(path):
    """Remove what a killed run left beside the store: its new store, never finished, and the
    earlier store it was replacing, put back when the run was killed between the two renames."""
    shutil.rmtree(_beside(path, "new"), ignore_errors=True)
    earlier = _beside(path, "earlier")
    if earlier.exists() and not path.exists():
        os.replace(earlier, path)
    shutil.rmtree(earlier, ignore_errors=True)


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


def _create(path, scenario, stations, provenance, dt, sample_count, stations_per_chunk):
    """The store with its coordinates and attributes, and the empty `acceleration` array."""
    import xarray as xr
    import zarr

    from ..records import xarray_io

    facts = run_facts(scenario, stations, dt, COMPONENTS)
    coordinates = xarray_io.station_coordinates(stations, facts)
    coordinates["component"] = ("component", np.array(COMPONENTS, object))
    coordinates["time"] = xarray_io.time_coordinate(-scenario.pre_event_s, facts.interval_s, sample_count)
    # Variable-length strings: Zarr has no settled encoding of fixed-width ones.
    for name in ("station", "station_code"):
        dims, values, attrs = coordinates[name]
        coordinates[name] = (dims, values.astype(object), attrs)
    attributes = dict(xarray_io.attributes(facts, provenance, STOCHASTIC), complete=False)
    xr.Dataset(coords=coordinates, attrs=attributes).to_zarr(path, mode="w", consolidated=False)
    group = zarr.open_group(path, mode="r+")
    return group, group.create_array(
        "acceleration",
        shape=(len(COMPONENTS), len(stations), sample_count),
        chunks=(len(COMPONENTS), stations_per_chunk, sample_count),
        dtype=np.float32,
        fill_value=np.nan,
        dimension_names=("component", "station", "time"),
        attributes=xarray_io.acceleration_attributes(),
    )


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
):
    """Run `stations` (default: the scenario's) as `simulate` does, but write each chunk to
    the Zarr store at `path` as it finishes instead of holding every record, and return the
    store opened lazily as an `xarray.Dataset`. The store's chunks along `station` are the
    run's chunks.

    An earlier store at `path` is replaced once the new one is whole: the run writes beside it,
    so a run that stops, however it stops, leaves the earlier store as it was. Where there was
    none, an interrupted run leaves a store whose `complete` attribute is false. A run is
    refused (StoreError) while another writes the same store.
    """
    stations = scenario.stations if stations is None else stations
    if len(stations) == 0:
        raise ValueError("a run into a store needs at least one station")
    path = pathlib.Path(path).resolve()
    provenance = Provenance.of(scenario) if provenance is None else provenance
    running = dict(threads=threads, chunk_size=chunk_size, client=client, scheduler=scheduler)
    with _writing(path):
        _clear_leftovers(path)
        target = _beside(path, "new") if _holds_a_store(path) else path
        try:
            _write(target, scenario, stations, provenance, on_chunk, running)
        except BaseException:
            if target != path:
                shutil.rmtree(target, ignore_errors=True)
            raise
        if target != path:
            _swap(target, path)
        return open_store(path)


def _write(path, scenario, stations, provenance, on_chunk, running):
    """Run the stations into a new store at `path` and mark it complete; `running` holds the
    keyword arguments of `finished_chunks`."""
    dt = sampling_interval(scenario)
    chunk_size = running["chunk_size"]
    group = array = None
    with finished_chunks(scenario, stations, **running) as finished:
        for chunk, block in finished:
            if array is None:
                group, array = _create(
                    path, scenario, stations, provenance, dt, block.shape[-1], chunk_size or block.shape[1]
                )
            array[:, chunk, :] = block
            log.debug(f"stored stations {chunk.start} to {chunk.stop - 1}")
            if on_chunk is not None:
                on_chunk(chunk.stop - chunk.start)
    _finish(path, group)


def open_store(path):
    """The records of a finished store as an `xarray.Dataset`, read lazily; raises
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
        raise StoreError(f"{path}: the run writing this store did not finish")
    return dataset
