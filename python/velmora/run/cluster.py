"""Running chunks of stations on the workers of a dask.distributed cluster.

The engine's `Simulator` cannot be pickled, so it never travels: the scenario does. Without
its station table, it is the result of a task of its own, which each worker fetches once for
the tasks of its chunks; each of those carries only its chunk of stations. A worker process
builds the simulator the first time one of its tasks needs it and keeps it for the following
chunks, keyed by a content hash of the scenario, so its threads share one simulator as the
local runner's do. dask and distributed are imported only here, and only when a cluster is
used.

A chunk's hand-over, from the task's submission to its records back in the calling process,
costs about 6 ms of CPU, and 0.3 to 0.6 ms per 100 KiB of its records on top
(bench/cluster_overhead.py), so a chunk is given at least a second of expected work: its
fixed hand-over then costs under 1 % of it. The records' part follows the records whatever
the chunks: 0.3 to 2.5 % of the engine's work on the benchmarks' scenarios.
"""

import collections
import concurrent.futures
import dataclasses
import hashlib
import math
import threading
import uuid

import numpy as np

from ..records.provenance import feed
from .engine import build_simulator, run_chunk, station_work

# Simulators kept per worker process: enough for a few scenarios interleaved on one cluster,
# few enough that a long series of scenarios does not pile up their memory.
CACHE_SIZE = 4

# Seconds to wait for a scheduler before giving up.
CONNECT_TIMEOUT_S = 30

# The least expected work of a chunk, in seconds of one core.
CHUNK_WORK_S = 1.0
# Seconds of one core per unit of `engine.station_work`: 29 to 33 ns on the reference, demo and
# strike-slip scenarios (bench/cluster_overhead.py, on a two-core machine of 2026). A faster
# machine gives a chunk less time, still several times its hand-over.
SECONDS_PER_WORK_UNIT = 30e-9
# The stations whose work stands for all of them: the estimate costs about half a millisecond a
# station, which a client of a large cluster would otherwise spend while the workers wait.
WORK_SAMPLE = 64
# The most bytes of records a chunk holds: memory holds a few chunks at a time in each thread,
# whatever the number of stations, and measuring a chunk takes several times its bytes
# (bench/store_memory.py).
CHUNK_BYTES = 8 * 2**20
# Today's stations per chunk when the work allows it: few enough for a steady progress bar and
# a prompt stop.
SHARE_LARGEST = 16

CacheStats = collections.namedtuple("CacheStats", "builds uses")


def scenario_digest(scenario):
    """A hex digest of everything the simulator is built from: the parameters, the segments and
    the crust, including every array's type, shape and bytes. The name and the stations do not
    count, so one simulator serves any station table of the same source and crust."""
    digest = hashlib.blake2b(digest_size=20)
    feed(
        digest,
        (scenario.source, scenario.path, scenario.site, scenario.record, scenario.segments, scenario.crust),
    )
    return digest.hexdigest()


class SimulatorCache:
    """The simulators of recent scenarios, shared by the threads of one process.

    A simulator is built outside the cache's lock, under a lock of its own key, so threads
    needing another scenario are not held up and two threads needing the same one build it
    once: the second waits and takes the first one's result.
    """

    def __init__(self, size=CACHE_SIZE):
        self._size = size
        self._lock = threading.Lock()
        self._simulators = collections.OrderedDict()
        self._key_locks = {}
        self._stats = {}

    def get(self, scenario):
        key = scenario_digest(scenario)
        with self._lock:
            simulator = self._take(key)
            if simulator is not None:
                return simulator
            key_lock = self._key_locks.setdefault(key, threading.Lock())
        with key_lock:
            with self._lock:
                simulator = self._take(key)
            if simulator is not None:
                return simulator
            simulator = build_simulator(scenario)
            with self._lock:
                self._simulators[key] = simulator
                while len(self._simulators) > self._size:
                    self._simulators.popitem(last=False)
                builds, uses = self._stats.get(key, (0, 0))
                self._stats[key] = CacheStats(builds + 1, uses + 1)
                self._key_locks.pop(key, None)
            return simulator

    def _take(self, key):
        simulator = self._simulators.get(key)
        if simulator is not None:
            self._simulators.move_to_end(key)
            builds, uses = self._stats[key]
            self._stats[key] = CacheStats(builds, uses + 1)
        return simulator

    def stats(self):
        """For each scenario digest, how often this cache built a simulator for it and how
        often one was asked for (a build counts as a use)."""
        with self._lock:
            return dict(self._stats)


_worker_cache = SimulatorCache()


def simulator_cache_stats():
    """The build and use counts of this process's simulators by scenario digest: run it on
    every worker with `client.run(simulator_cache_stats)`."""
    return _worker_cache.stats()


def run_on_worker(scenario, stations, measure=None):
    """A worker's task: [acceleration (3, len(stations), n_time)] from this process's simulator
    for the scenario, and its `measure(acceleration)` after it when `measure` is given, so that
    the workers take the measures rather than the calling process alone."""
    block = run_chunk(_worker_cache.get(scenario), stations)
    return [block] if measure is None else [block, measure(block)]


def connect(address):
    """A `distributed.Client` of the scheduler at `address` (close it when done). Raises
    ImportError without distributed, ValueError for an address of the wrong form and OSError
    if the scheduler cannot be reached."""
    from distributed import Client
    from distributed.comm import resolve_address

    # Checked first: a client refused for its address would stall and complain when collected.
    resolve_address(address)
    return Client(address, timeout=CONNECT_TIMEOUT_S, set_as_default=False)


def chunk_of_work(scenario, stations):
    """The fewest stations whose expected work reaches `CHUNK_WORK_S`, judged from an even sample
    of `stations` (at least one), and no more than `CHUNK_BYTES` of records hold. It depends on
    the scenario and the stations only."""
    count = len(stations)
    sample = stations.select(np.unique(np.linspace(0, count - 1, min(count, WORK_SAMPLE)).astype(np.int64)))
    station_s = SECONDS_PER_WORK_UNIT * float(np.mean(station_work(build_simulator(scenario), sample)))
    samples = math.ceil(scenario.record["duration_s"] / scenario.record["dt"])
    largest = max(1, CHUNK_BYTES // (3 * 4 * samples))
    if station_s * largest <= CHUNK_WORK_S:
        return largest
    return max(1, math.ceil(CHUNK_WORK_S / station_s))


def default_chunk_size(scenario, stations, threads):
    """The stations per chunk of a run on `threads` threads of a cluster that names none: a
    1/(4 threads) share of the stations up to `SHARE_LARGEST`, or more where that holds less
    than `chunk_of_work`. A run of less than a second of work a thread leaves threads idle
    rather than lose more to the hand-overs."""
    share = min(SHARE_LARGEST, math.ceil(len(stations) / (4 * threads)))
    return max(1, min(len(stations), max(share, chunk_of_work(scenario, stations))))


def thread_count(client):
    """The number of threads of the cluster's workers together (at least 1)."""
    return max(1, sum(client.nthreads().values()))


def without_stations(scenario):
    """The scenario with an empty station table: what the workers need to build a simulator."""
    return dataclasses.replace(scenario, stations=scenario.stations.select(slice(0, 0)))


def scenario_on_worker(scenario):
    """A worker's task that holds the scenario for the tasks of the chunks."""
    return scenario


def cluster_chunks(client, scenario, stations, chunks, measure=None):
    """(chunk, block) as chunks finish on the cluster's workers, and the block's measures after
    it, taken on the worker, when `measure` (a picklable function of a block) is given.
    Closing the generator cancels the chunks not yet finished. A chunk whose worker died or
    that the cluster cancelled raises RuntimeError naming its stations; an error of the engine
    arrives as raised there."""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    # A task rather than data scattered to every worker: a worker that dies as the scenario
    # reaches it failed the scatter or left it waiting for good, while the scheduler runs a
    # lost task again elsewhere.
    run = uuid.uuid4().hex[:12]
    shared = client.submit(
        scenario_on_worker, without_stations(scenario), pure=False, key=f"velmora-{run}-scenario"
    )
    futures = {
        client.submit(
            run_on_worker,
            shared,
            stations.select(chunk),
            measure,
            pure=False,
            key=f"velmora-{run}-stations-{chunk.start}-{chunk.stop}",
        ): chunk
        for chunk in chunks
    }
    try:
        for future in as_completed(list(futures), loop=client.loop):
            chunk = futures.pop(future)
            try:
                taken = future.result()
            except (KilledWorker, concurrent.futures.CancelledError) as error:
                what = (
                    "a worker died" if isinstance(error, KilledWorker) else "the cluster cancelled the work"
                )
                raise RuntimeError(
                    f"{what} while running stations {chunk.start} to {chunk.stop - 1}: {error}"
                ) from error
            yield chunk, *taken
    finally:
        if futures:
            client.cancel(list(futures))
