"""Running a scenario's stations on the engine.

`simulate` is the entry point: it builds one `Simulator` and runs the stations in chunks on a
pool of threads that share it (a station batch runs outside the interpreter lock). Each piece
is usable on its own: `build_simulator` and `run_chunk` serve callers that distribute chunks
themselves; everything they take is a plain, picklable `Scenario` or `StationTable`.
"""

import concurrent.futures
import dataclasses
import math
import os

import numpy as np

import _velmora

from .stations import StationTable

COMPONENTS = ("090", "000", "vertical")


@dataclasses.dataclass(frozen=True, eq=False)
class Records:
    """Acceleration (cm/s²) shaped (component, station, sample), components in the order of
    `components` (east, north, vertical); `dt` in seconds; `stations` in the row order."""

    acceleration: np.ndarray
    dt: float
    stations: StationTable
    components: tuple = COMPONENTS

    @property
    def time_s(self):
        return np.arange(self.acceleration.shape[-1]) * self.dt


def build_simulator(scenario):
    """The engine's `Simulator` for a scenario (built once; safe to share between threads)."""
    config = _velmora.HfConfig(
        source=_velmora.SourceParameters(**scenario.source),
        path=_velmora.PathParameters(**scenario.path),
        site=_velmora.SiteParameters(**scenario.site),
        record=_velmora.RecordParameters(**scenario.record),
    )
    slip_model = _velmora.SlipModel([_velmora.FaultSegment(**s.keywords()) for s in scenario.segments])
    return _velmora.Simulator(config, slip_model, _velmora.VelocityModel1D(**scenario.crust.keywords()))


def sampling_interval(scenario):
    """The record's dt as the engine holds it (a 32-bit float), in seconds."""
    return float(np.float32(scenario.record["dt"]))


def run_chunk(simulator, stations):
    """Acceleration (3, len(stations), n_time) for one chunk of stations."""
    return simulator.run_stations(**stations.run_arguments())


def default_chunk_size(station_count, threads):
    """Small enough for a steady progress bar and a prompt stop, large enough to keep every
    thread busy with few hand-overs."""
    return max(1, min(16, math.ceil(station_count / (4 * threads))))


def simulate(scenario, stations=None, *, threads=None, chunk_size=None, on_chunk=None):
    """Run `stations` (default: the scenario's) and return their `Records`.

    `threads` defaults to the number of processors. `on_chunk(n)` is called in the calling
    thread after each finished chunk of n stations. If the calling thread is interrupted
    (KeyboardInterrupt, or an exception from `on_chunk`), chunks not yet started are
    cancelled, those running are allowed to finish, and the exception propagates: no partial
    records are returned.
    """
    stations = scenario.stations if stations is None else stations
    threads = max(1, threads or os.cpu_count() or 1)
    chunk_size = chunk_size or default_chunk_size(len(stations), threads)
    simulator = build_simulator(scenario)
    n = len(stations)
    chunks = [slice(start, min(start + chunk_size, n)) for start in range(0, n, chunk_size)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads, thread_name_prefix="velmora") as pool:
        futures = {pool.submit(run_chunk, simulator, stations.select(chunk)): chunk for chunk in chunks}
        try:
            acceleration = None
            for future in concurrent.futures.as_completed(futures):
                block = future.result()
                if acceleration is None:
                    acceleration = np.empty((3, n, block.shape[-1]), np.float32)
                chunk = futures[future]
                acceleration[:, chunk, :] = block
                if on_chunk is not None:
                    on_chunk(chunk.stop - chunk.start)
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    if acceleration is None:
        acceleration = run_chunk(simulator, stations)
    return Records(acceleration=acceleration, dt=sampling_interval(scenario), stations=stations)
