"""Running a scenario's stations on the engine.

`simulate` is the entry point: it builds one `Simulator` and runs the stations on a pool of
threads that share it (a station batch runs outside the interpreter lock), in chunks sized by
the stations' expected work, or hands the chunks to the workers of a dask cluster (see
`cluster`). Callers that distribute chunks themselves use `engine.build_simulator` and
`engine.run_chunk`; everything they take is a plain, picklable `Scenario` or `StationTable`.

`simulate_with_measures` also takes each chunk's intensity measures as the chunk finishes, on
the thread that ran it, and can drop the chunk's records once measured (`keep_records=False`):
memory then holds the measures and the chunks in flight only, whatever the number of stations.
"""

import concurrent.futures
import contextlib
import dataclasses
import math
import operator
import os

import numpy as np

from ..measures.spectra import STANDARD_PERIODS_S
from ..measures.station_measures import StationMeasures, concatenate_measures, measure_block
from ..records.provenance import Provenance
from ..records.records import Records
from ..scenario.stations import StationTable
from . import cluster
from .engine import build_simulator, run_chunk, sampling_interval, station_work


class NonFiniteRecords(RuntimeError):
    """Records holding NaN or infinite samples: some input overflowed the engine's 32-bit
    arithmetic. Such records are never returned."""


def default_chunk_size(station_count, threads):
    """Small enough for a steady progress bar and a prompt stop, large enough to keep every
    thread busy with few hand-overs."""
    return max(1, min(16, math.ceil(station_count / (4 * threads))))


def chunk_slices(count, chunk_size):
    """Consecutive slices of at most `chunk_size` stations covering `count` stations."""
    return [slice(start, min(start + chunk_size, count)) for start in range(0, count, chunk_size)]


def _stations_reaching(work, share):
    """How many of the leading stations of `work` a chunk takes: the fewest whose work reaches
    `share`, at least one; a later station heavier than the share itself is left to the next
    chunk rather than lumped with the lighter ones before it."""
    taken = 0.0
    for k, station in enumerate(work):
        if k > 0 and (taken >= share or station > share):
            return k
        taken += station
    return len(work)


def balanced_slices(work, threads, largest=16):
    """Consecutive slices covering the stations whose expected work is `work` (one value a
    station, as `engine.station_work` gives it), shrinking as the work left shrinks. Each takes
    the stations that a share 1 / (2 threads) of the count left gives, at least one and at most
    `largest`, or fewer where those reach a share 1 / (2 threads) of the work left sooner.

    Stations of one source differ in cost: 104 to 130 ms from 5 to 60 km on the reference
    scenario, as longer windows take longer transforms, and far less for a station whose
    arrivals come near or after the end of a short record. Chunks of heavy stations stay
    within their share of the work, where a share of the count could hand one thread most of
    the run (heavy near stations first). A chunk never takes more stations than the count's
    share: larger chunks of light stations would only save hand-overs, and on the reference
    scenario, whose costs rise by a quarter from its first station to its last, they left one
    thread idle longer at the end. Stations of equal work get the count's shares, and so do
    the stations left once no work is (they add nothing to their records).
    """
    work = np.asarray(work, np.float64)
    count = len(work)
    left = float(work.sum())
    slices, start = [], 0
    while start < count:
        stop = start + max(1, min(largest, math.ceil((count - start) / (2 * threads))))
        if left > 0:
            stop = start + _stations_reaching(work[start:stop], left / (2 * threads))
            left -= float(work[start:stop].sum())
        slices.append(slice(start, stop))
        start = stop
    return slices


def _whole_number(name, value, largest=None):
    """`value` as an int from 1 to `largest` (no bound when None): TypeError for what is no
    integer (a bool included), ValueError for an integer out of range."""
    if isinstance(value, bool):
        raise TypeError(f"{name}: expected a whole number, got {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: expected a whole number, got {value!r}") from None
    if number < 1 or largest is not None and number > largest:
        bounds = "of at least 1" if largest is None else f"from 1 to {largest}"
        raise ValueError(f"{name}: expected a whole number {bounds}, got {number}")
    return number


def thread_limit():
    """The most local threads a run may ask for: beyond four per processor threads only wait on
    one another, and a million would not even start."""
    return max(1024, 4 * (os.cpu_count() or 1))


def check_run_arguments(threads, chunk_size):
    """Refuse a `threads` or `chunk_size` other than None or a whole number of at least 1, and
    more threads than `thread_limit()`."""
    if threads is not None:
        _whole_number("threads", threads, thread_limit())
    if chunk_size is not None:
        _whole_number("chunk_size", chunk_size)


def _refuse_non_finite(block, stations):
    """Raise `NonFiniteRecords` when a station's records in `block` (3, station, sample) hold
    NaN or infinity."""
    bad = ~np.all(np.isfinite(block), axis=(0, 2))
    if np.any(bad):
        names = ", ".join(str(name) for name in stations.name[bad][:5])
        raise NonFiniteRecords(
            f"the records of {int(bad.sum())} station(s) in a chunk ({names}) hold NaN or infinite "
            f"samples: an input overflowed the engine's 32-bit arithmetic; check the stress "
            f"parameters, slip and source constants against their ranges (README)"
        )


def _finite(finished, stations, measure):
    """The (chunk, block) pairs of `finished`, each refused when its records are not finite,
    with the block's measures when `measure` is given."""
    for chunk, block in finished:
        _refuse_non_finite(block, stations.select(chunk))
        yield (chunk, block) if measure is None else (chunk, block, measure(block))


def _checked_chunk(simulator, stations, measure):
    """A chunk's block, refused when not finite, and its measures when `measure` is given: the
    job of a local thread. A list, which `_take` empties."""
    block = run_chunk(simulator, stations)
    _refuse_non_finite(block, stations)
    return [block] if measure is None else [block, measure(block)]


def _take(future):
    """The result of a `_checked_chunk` future as a tuple, leaving the future an empty list:
    the loop that waits on the futures holds the last one until the next finishes, and would
    hold its block with it."""
    result = future.result()
    taken = tuple(result)
    result.clear()
    return taken


def _work_on_threads(pool, simulator, stations, threads):
    """Each station's expected work, in one part of the stations per thread: the estimate takes
    a fraction of a percent of a run, which is seconds before the first chunk for many
    thousands of stations on one thread."""
    parts = chunk_slices(len(stations), max(1, math.ceil(len(stations) / threads)))
    works = pool.map(lambda part: station_work(simulator, stations.select(part)), parts)
    return np.concatenate([np.empty(0), *works])


def _thread_chunks(simulator, stations, chunk_size, threads, measure):
    """(chunk, block[, measures]) as chunks finish on `threads` threads sharing `simulator`:
    chunks of `chunk_size` stations, or balanced by the stations' expected work when it is
    None. A chunk is let go once handed over, so finished chunks are held only by the caller.
    Closing the generator cancels the chunks not yet started and waits for those running."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads, thread_name_prefix="velmora") as pool:
        chunks = (
            chunk_slices(len(stations), chunk_size)
            if chunk_size
            else balanced_slices(_work_on_threads(pool, simulator, stations, threads), threads)
        )
        futures = {
            pool.submit(_checked_chunk, simulator, stations.select(chunk), measure): chunk for chunk in chunks
        }
        try:
            for future in concurrent.futures.as_completed(futures):
                yield futures.pop(future), *_take(future)
        finally:
            for future in futures:
                future.cancel()


@contextlib.contextmanager
def finished_chunks(
    scenario, stations, *, threads=None, chunk_size=None, client=None, scheduler=None, measure=None
):
    """An iterator of (chunk, block) pairs in the order the chunks finish: `chunk` is a slice of
    `stations`, `block` its acceleration (3, chunk length, n_time). Given `measure`, a function
    of a block, the items are (chunk, block, measure(block)), measured on the local thread that
    ran the chunk (in the calling thread for a cluster's chunks).

    Chunks run on local threads sharing one simulator, or with `client` (a
    `distributed.Client`) or `scheduler` (the address of a dask scheduler) on that cluster's
    workers. Leaving the context early cancels the chunks not yet started. A chunk whose
    records hold NaN or infinity raises `NonFiniteRecords` when it is reached.
    """
    check_run_arguments(threads, chunk_size)
    if client is not None and scheduler is not None:
        raise ValueError("give either a client or a scheduler address, not both")
    if client is None and scheduler is None:
        threads = max(1, threads or os.cpu_count() or 1)
        simulator = build_simulator(scenario)
        with contextlib.closing(
            _thread_chunks(simulator, stations, chunk_size, threads, measure)
        ) as finished:
            yield finished
        return
    with contextlib.ExitStack() as stack:
        if client is None:
            client = stack.enter_context(cluster.connect(scheduler))
        chunk_size = chunk_size or default_chunk_size(len(stations), cluster.thread_count(client))
        chunks = chunk_slices(len(stations), chunk_size)
        yield _finite(
            stack.enter_context(
                contextlib.closing(cluster.cluster_chunks(client, scenario, stations, chunks))
            ),
            stations,
            measure,
        )


def _gather(scenario, stations, keep_records, measure, on_chunk, running):
    """(acceleration or None, measures in station order or None) of `stations`: the records
    kept when `keep_records`, the measures taken when `measure` is given. `running` holds the
    keyword arguments of `finished_chunks`."""
    n = len(stations)
    if n == 0:
        block = run_chunk(build_simulator(scenario), stations)
        return block, None if measure is None else measure(block)
    acceleration, parts = None, []
    with finished_chunks(scenario, stations, measure=measure, **running) as finished:
        for chunk, block, *measured in finished:
            if keep_records:
                if acceleration is None:
                    acceleration = np.empty((3, n, block.shape[-1]), np.float32)
                acceleration[:, chunk, :] = block
            parts.extend((chunk.start, part) for part in measured)
            del block
            if on_chunk is not None:
                on_chunk(chunk.stop - chunk.start)
    parts.sort(key=lambda part: part[0])
    return acceleration, None if measure is None else concatenate_measures(part for _, part in parts)


def _records(scenario, stations, acceleration):
    return Records(
        acceleration=acceleration,
        dt=sampling_interval(scenario),
        stations=stations.read_only_copy(),
        scenario=scenario,
        provenance=Provenance.of(scenario),
        start_time_s=-scenario.pre_event_s,
    )


def simulate(
    scenario, stations=None, *, threads=None, chunk_size=None, on_chunk=None, client=None, scheduler=None
):
    """Run `stations` (default: the scenario's) and return their `Records`.

    Locally, `threads` (default: the number of processors) share one simulator. Given `client`
    (a `distributed.Client`) or `scheduler` (a scheduler address), chunks of stations run on
    that cluster's workers instead and are gathered here in station order; the records are the
    same either way. `on_chunk(n)` is called in the calling thread after each finished chunk
    of n stations. If the calling thread is interrupted (KeyboardInterrupt, or an exception
    from `on_chunk`), chunks not yet started are cancelled, those running locally are allowed
    to finish, and the exception propagates: no partial records are returned. Records holding
    NaN or infinity raise `NonFiniteRecords` (a RuntimeError) the same way. `threads` and
    `chunk_size` are None or whole numbers of at least 1 (TypeError, ValueError otherwise).
    The records carry the scenario, a read-only copy of the stations and their provenance,
    with this process's command line.
    """
    check_run_arguments(threads, chunk_size)
    stations = scenario.stations if stations is None else stations
    running = dict(threads=threads, chunk_size=chunk_size, client=client, scheduler=scheduler)
    acceleration, _ = _gather(scenario, stations, True, None, on_chunk, running)
    return _records(scenario, stations, acceleration)


@dataclasses.dataclass(frozen=True, eq=False)
class MeasuredRun:
    """What `simulate_with_measures` gives: the `measures` of every station in the order of
    `stations` (a read-only copy), the `records` (None when they were not kept), the sampling
    interval `dt` (s) and the run's `provenance`."""

    measures: StationMeasures
    records: Records | None
    stations: StationTable
    dt: float
    provenance: Provenance


def simulate_with_measures(
    scenario,
    stations=None,
    *,
    periods_s=STANDARD_PERIODS_S,
    keep_records=True,
    threads=None,
    chunk_size=None,
    on_chunk=None,
    client=None,
    scheduler=None,
):
    """Run `stations` as `simulate` does and take their intensity measures (see
    `measures.station_measures`, PSA at `periods_s`) chunk by chunk as the chunks finish, on the
    local thread that ran each; a `MeasuredRun`. With `keep_records=False` each chunk's
    records are dropped once measured and the run keeps the measures only, so its memory does
    not grow with the records. The other arguments, the interruptions and the errors are those
    of `simulate`."""
    check_run_arguments(threads, chunk_size)
    stations = scenario.stations if stations is None else stations
    periods = np.asarray(periods_s, np.float64)
    dt = sampling_interval(scenario)

    def measure(block):
        return measure_block(block, dt, periods)

    running = dict(threads=threads, chunk_size=chunk_size, client=client, scheduler=scheduler)
    acceleration, measures = _gather(scenario, stations, keep_records, measure, on_chunk, running)
    records = _records(scenario, stations, acceleration) if keep_records else None
    return MeasuredRun(
        measures=measures,
        records=records,
        stations=stations.read_only_copy() if records is None else records.stations,
        dt=dt,
        provenance=Provenance.of(scenario) if records is None else records.provenance,
    )
