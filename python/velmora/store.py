"""Records too large for memory: one NPZ file per chunk of stations and a manifest.

Each chunk file holds the same arrays as a run's records.npz (acceleration, dt, components,
the chunk's station table and rupture distances), so it opens with `numpy.load` like any
records file, and chunks can be written in whatever order they finish. `manifest.json` lists
the chunks in station order and is written last: a directory without it holds an unfinished
run.
"""

import dataclasses
import json
import pathlib

import numpy as np

from .distance import rupture_distance_km
from .outputs import replacing, write_records
from .runner import COMPONENTS, Records, finished_chunks, sampling_interval
from .stations import StationTable

MANIFEST = "manifest.json"
FORMAT = "velmora chunked records"
VERSION = 1
CHUNK_GLOB = "stations-*.npz"


class StoreError(Exception):
    """A directory that does not hold a complete chunked run."""


def chunk_name(chunk, station_count):
    """The file of the stations in `chunk` (a slice): their first and last index, padded so
    that names sort in station order."""
    width = max(5, len(str(station_count - 1)))
    return f"stations-{chunk.start:0{width}d}-{chunk.stop - 1:0{width}d}.npz"


@dataclasses.dataclass(frozen=True)
class ChunkStore:
    """A complete chunked run: `chunks` holds (file name, first station, end station) in
    station order."""

    directory: pathlib.Path
    dt: float
    station_count: int
    sample_count: int
    chunks: tuple

    @classmethod
    def open(cls, directory):
        directory = pathlib.Path(directory)
        path = directory / MANIFEST
        try:
            manifest = json.loads(path.read_text(encoding="utf-8"))
        except FileNotFoundError:
            raise StoreError(f"{directory}: no {MANIFEST}; the run writing there did not finish") from None
        except (OSError, ValueError) as error:
            raise StoreError(f"{path}: cannot be read: {error}") from None
        if manifest.get("format") != FORMAT or manifest.get("version") != VERSION:
            raise StoreError(f"{path}: expected a manifest of {FORMAT} version {VERSION}")
        chunks = tuple((c["file"], c["start"], c["stop"]) for c in manifest["chunks"])
        return cls(directory=directory, dt=manifest["dt"], station_count=manifest["station_count"],
                   sample_count=manifest["sample_count"], chunks=chunks)

    def __len__(self):
        return len(self.chunks)

    def read(self, index):
        """The `Records` of chunk `index`."""
        with np.load(self.directory / self.chunks[index][0]) as data:
            stations = StationTable(name=data["station_name"], latitude_deg=data["latitude_deg"],
                                    longitude_deg=data["longitude_deg"], kappa_s=data["kappa_s"],
                                    q_frequency_exponent=data["q_frequency_exponent"], seed=data["station_seed"])
            return Records(acceleration=data["acceleration"], dt=float(data["dt"]), stations=stations)

    def __iter__(self):
        return (self.read(i) for i in range(len(self)))

    def load(self):
        """Every chunk in one `Records` (only when it fits in memory)."""
        parts = list(self)
        columns = {f.name: np.concatenate([getattr(p.stations, f.name) for p in parts])
                   for f in dataclasses.fields(StationTable)}
        return Records(acceleration=np.concatenate([p.acceleration for p in parts], axis=1), dt=self.dt,
                       stations=StationTable(**columns))


def simulate_to_store(scenario, directory, stations=None, *, threads=None, chunk_size=None, on_chunk=None,
                      client=None, scheduler=None):
    """Run `stations` (default: the scenario's) as `simulate` does, but write each chunk to
    `directory` as it finishes instead of holding every record, and return the `ChunkStore`.

    Chunk files and the manifest of an earlier run in `directory` are removed first (the
    manifest before anything else), so the directory never mixes two runs under a manifest.
    An interrupted run leaves its finished chunks and no manifest.
    """
    stations = scenario.stations if stations is None else stations
    if len(stations) == 0:
        raise ValueError("a chunked run needs at least one station")
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    (directory / MANIFEST).unlink(missing_ok=True)
    for stale in directory.glob(CHUNK_GLOB):
        stale.unlink()

    dt = sampling_interval(scenario)
    chunks = []
    sample_count = None
    with finished_chunks(scenario, stations, threads=threads, chunk_size=chunk_size, client=client,
                         scheduler=scheduler) as finished:
        for chunk, block in finished:
            part = stations.select(chunk)
            distance = rupture_distance_km(scenario.segments, part.latitude_deg, part.longitude_deg)
            name = chunk_name(chunk, len(stations))
            write_records(directory / name, Records(acceleration=block, dt=dt, stations=part), distance)
            chunks.append({"file": name, "start": chunk.start, "stop": chunk.stop})
            sample_count = block.shape[-1]
            if on_chunk is not None:
                on_chunk(chunk.stop - chunk.start)

    manifest = dict(format=FORMAT, version=VERSION, dt=dt, components=list(COMPONENTS),
                    station_count=len(stations), sample_count=sample_count,
                    chunks=sorted(chunks, key=lambda c: c["start"]))
    with replacing(directory / MANIFEST, "w") as handle:
        json.dump(manifest, handle, indent=1)
    return ChunkStore.open(directory)
