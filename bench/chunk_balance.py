"""How well chunks sized by expected work share stations between two threads, against chunks of
a share of the station count, on the reference scenario (bench/reference.py) and on the same
scenario with a 20 s record, whose far stations lose most of their arrivals past the end:

- each of the eight distances' CPU time alone (median and least of --repeat runs) beside its
  expected work (`Simulator._station_work`), with the correlation of the two and the largest
  error once one scale factor is fitted, and the estimate's own cost (least of --repeat runs);
- for 8 and 32 stations, the idle time of each split as a thread pool runs it (each thread takes
  the next chunk when it is free), from the least station times: the fraction of the run that
  the thread finishing first waits for the other;
- the wall time of `velmora.simulate` on one thread over that on two, with either split (median
  of --repeat rounds).

The reference scenario cycles through its distances; the short record's stations are ordered by
distance, nearest (and costliest) first.

Usage: python bench/chunk_balance.py [--repeat N]
"""

import argparse
import dataclasses
import statistics
import time

import numpy as np
from reference import reference_scenario

import velmora
import velmora.run.runner as runner
from velmora.run.engine import build_simulator, run_chunk, station_work

THREADS = 2


def short_record(count):
    """The reference scenario with a 20 s record and its stations nearest first."""
    scenario = reference_scenario(count)
    distance = scenario.stations.latitude_deg
    return dataclasses.replace(
        scenario,
        record={"duration_s": 20.0, "dt": 0.01},
        stations=scenario.stations.select(np.argsort(distance, kind="stable")),
    )


def cpu_seconds(run):
    started = time.thread_time()
    run()
    return time.thread_time() - started


def station_seconds(simulator, stations, repeat):
    """The median and the least CPU time of each station run alone, over `repeat` rounds that
    each take the stations in a new order. Other work on a shared machine only lengthens a run,
    so the least is the steadier figure of the two."""
    times = np.empty((repeat, len(stations)))
    order = np.random.default_rng(0)
    for r in range(repeat):
        for k in order.permutation(len(stations)):
            one = stations.select(slice(k, k + 1))
            started = time.thread_time()
            run_chunk(simulator, one)
            times[r, k] = time.thread_time() - started
    return np.median(times, axis=0), times.min(axis=0)


def fit(seconds, work):
    """The correlation of the times with the work, and the largest error of the times predicted
    from the work by one least-squares scale factor."""
    scale = float(seconds @ work / (work @ work))
    return np.corrcoef(seconds, work)[0, 1], np.max(np.abs(scale * work - seconds) / seconds)


def idle_fraction(seconds, chunks, threads):
    """The time the thread finishing first waits for the last one, over the run's length, each
    thread taking the next chunk as soon as it is free."""
    free = [0.0] * threads
    for chunk in chunks:
        first = free.index(min(free))
        free[first] += float(seconds[chunk].sum())
    return (max(free) - min(free)) / max(free)


def sizes(chunks):
    return [chunk.stop - chunk.start for chunk in chunks]


def wall_seconds(scenario, threads, by_work):
    """Wall time of `velmora.simulate`, with chunks by expected work or by station count."""
    slicing = runner.balanced_slices
    if not by_work:
        runner.balanced_slices = lambda work, threads: slicing(np.ones(len(work)), threads)
    try:
        started = time.perf_counter()
        velmora.simulate(scenario, threads=threads)
        return time.perf_counter() - started
    finally:
        runner.balanced_slices = slicing


def wall_ratios(scenario, repeat):
    """Medians over rounds of one thread's wall time over two threads', by count and by work;
    each round times all three runs, so that a change of load falls on each."""
    by_count, by_work = [], []
    for _ in range(repeat):
        one = wall_seconds(scenario, 1, True)
        by_count.append(one / wall_seconds(scenario, THREADS, False))
        by_work.append(one / wall_seconds(scenario, THREADS, True))
    return statistics.median(by_count), statistics.median(by_work)


def report(name, make_scenario, repeat):
    scenario = make_scenario(8)  # one station at each distance
    simulator = build_simulator(scenario)
    work = station_work(simulator, scenario.stations)
    estimate_s = min(
        cpu_seconds(lambda: station_work(simulator, scenario.stations)) for _ in range(repeat)
    ) / len(work)
    median_s, least_s = station_seconds(simulator, scenario.stations, repeat)
    km = (scenario.stations.latitude_deg - 34.0) * 111.0
    print(f"== {name}\nstation  km  median ms  least ms  expected work")
    for k in range(len(work)):
        print(f"{k:7d} {km[k]:3.0f} {1e3 * median_s[k]:10.1f} {1e3 * least_s[k]:9.1f} {work[k]:14.0f}")
    for times, seconds in (("median", median_s), ("least", least_s)):
        correlation, error = fit(seconds, work)
        print(
            f"{times} times: correlation with the work {correlation:.3f}, largest error after one scale {error:.1%}"
        )
    print(
        f"the estimate costs {1e3 * estimate_s:.2f} ms a station ({estimate_s / np.mean(least_s):.2%} of a run)"
    )

    cost_at = dict(zip(np.round(km, 3), least_s))
    for count in (8, 32):
        scenario = make_scenario(count)
        stations_km = np.round((scenario.stations.latitude_deg - 34.0) * 111.0, 3)
        seconds = np.array([cost_at[d] for d in stations_km])
        by_count = runner.balanced_slices(np.ones(count), THREADS)
        by_work = runner.balanced_slices(station_work(simulator, scenario.stations), THREADS)
        wall_by_count, wall_by_work = wall_ratios(scenario, repeat)
        print(
            f"{count} stations on {THREADS} threads: idle fraction by count "
            f"{idle_fraction(seconds, by_count, THREADS):.1%} (chunks {sizes(by_count)}), by work "
            f"{idle_fraction(seconds, by_work, THREADS):.1%} (chunks {sizes(by_work)}); wall time on 1 thread "
            f"over {THREADS} (median of {repeat} rounds) by count {wall_by_count:.2f}, by work {wall_by_work:.2f}"
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=5, help="timed runs of each kind (default 5)")
    args = parser.parse_args()
    report("reference scenario", reference_scenario, args.repeat)
    report("reference scenario with a 20 s record, nearest stations first", short_record, args.repeat)


if __name__ == "__main__":
    main()
