"""What handing chunks of stations to a dask cluster costs, against the work of the chunks at
the default chunk size.

- The engine's CPU time per unit of expected work (`velmora.station_work`) on the reference,
  demo and strike-slip scenarios, from which `cluster.SECONDS_PER_WORK_UNIT` is set.
- The hand-over of one chunk: the CPU of a local cluster (two worker processes of one thread,
  the scheduler and the client) running stations that cost the engine almost nothing, less
  the CPU of the same run on a local thread, per chunk; chunks of 1 and 16 stations, records
  of 100 s at 0.01 s. And the CPU the idle cluster spends a second on its own housekeeping.
- The default chunk size on a cluster (`cluster.default_chunk_size`) for each scenario at
  several station and thread counts, the CPU time of such a chunk, and the shares of it that
  the chunk's fixed hand-over and the transfer of its records take. The first is what the
  chunk size sets; the second follows the records, whatever the chunks.
- The reference scenario's 64 stations on the cluster with the default chunks: all its CPU over
  that of the same run on two local threads.

CPU times, not wall times: the machine is shared, and the CPU a chunk's hand-over takes is
what it costs on any cluster (a network adds latency, which the workers' queues hide).
Usage: python bench/cluster_overhead.py [--repeat N]
"""

import argparse
import dataclasses
import pathlib
import statistics
import time

import numpy as np
from local_cluster import loopback_cluster
from reference import reference_scenario

import velmora
import velmora.run.cluster as cluster
from velmora.cli.command import demo_scenario
from velmora.run.engine import build_simulator, run_chunk, station_work

STRIKE_SLIP = pathlib.Path(__file__).resolve().parent.parent / "examples" / "strike-slip" / "scenario.toml"
CHEAP_STATIONS = 128


def scenarios():
    """(name, scenario with 16 stations or so) of the kinds a user runs."""
    return [
        ("reference (20 x 10 subfaults, 100 s)", reference_scenario(16)),
        ("demo", demo_scenario()),
        ("strike-slip example", velmora.load_scenario(STRIKE_SLIP)),
    ]


def cheap_scenario(count):
    """The reference scenario with one subfault and one ray: the engine's work nearly nil, the
    records as long (100 s at 0.01 s), so that a run costs about its hand-overs."""
    scenario = reference_scenario(count)
    segment = scenario.segments[0]
    first = {
        name: np.ascontiguousarray(getattr(segment, name)[:1, :1])
        for name in ("slip", "rise_time_s", "rupture_time_s", "stress_drop_bars")
    }
    return dataclasses.replace(
        scenario, segments=(dataclasses.replace(segment, **first),), path={**scenario.path, "rayset": [1]}
    )


def local_cpu_s(scenario, threads, chunk_size):
    """The least CPU time of this process running the scenario on local threads."""
    best = float("inf")
    for _ in range(3):
        started = time.process_time()
        velmora.simulate(scenario, threads=threads, chunk_size=chunk_size)
        best = min(best, time.process_time() - started)
    return best


def engine_cpu_s(scenario, repeat):
    """The least CPU time of the engine running the scenario's stations in one call."""
    simulator = build_simulator(scenario)
    best = float("inf")
    for _ in range(repeat):
        started = time.process_time()
        run_chunk(simulator, scenario.stations)
        best = min(best, time.process_time() - started)
    return best


def cluster_cpu_s(client):
    """The CPU time so far of the workers and of this process (scheduler and client)."""
    return sum(client.run(time.process_time).values()) + time.process_time()


def run_cpu_s(client, scenario, chunk_size=None):
    before = cluster_cpu_s(client)
    velmora.simulate(scenario, client=client, chunk_size=chunk_size)
    return cluster_cpu_s(client) - before


def work_units(repeat):
    print(
        "engine CPU per unit of expected work (cluster.SECONDS_PER_WORK_UNIT = "
        f"{cluster.SECONDS_PER_WORK_UNIT * 1e9:.0f} ns)"
    )
    station_cpu = {}
    for name, scenario in scenarios():
        units = station_work(build_simulator(scenario), scenario.stations)
        cpu = engine_cpu_s(scenario, repeat)
        station_cpu[name] = (scenario, cpu / len(scenario.stations))
        print(
            f"  {name:<38} {cpu / units.sum() * 1e9:5.1f} ns, {1000 * cpu / len(scenario.stations):6.1f} ms a station"
        )
    return station_cpu


def hand_over(client, repeat):
    scenario = cheap_scenario(CHEAP_STATIONS)
    run_cpu_s(client, scenario, CHEAP_STATIONS)
    per_chunk = {}
    for chunk_size in (1, 16):
        local = local_cpu_s(scenario, 1, chunk_size)
        chunks = -(-CHEAP_STATIONS // chunk_size)
        costs = [(run_cpu_s(client, scenario, chunk_size) - local) / chunks for _ in range(repeat)]
        per_chunk[chunk_size] = statistics.median(costs)
        print(
            f"  hand-over of a chunk of {chunk_size:2d} station(s): {1000 * per_chunk[chunk_size]:.1f} ms of CPU "
            f"(median; runs: {', '.join(f'{1000 * c:.1f}' for c in costs)})"
        )
    before = cluster_cpu_s(client)
    time.sleep(2.0)
    print(
        f"  the idle cluster's housekeeping: {1000 * (cluster_cpu_s(client) - before) / 2.0:.0f} ms of CPU a second"
    )
    # A chunk's fixed cost, and the cost of each byte of its records on top (from 1 to 16 stations).
    station_bytes = 3 * 4 * scenario.record["duration_s"] / scenario.record["dt"]
    per_byte = max(0.0, (per_chunk[16] - per_chunk[1]) / (15 * station_bytes))
    print(
        f"  so: {1000 * per_chunk[1]:.1f} ms a chunk and {1000 * per_byte * 102400:.2f} ms per 100 KiB of records"
    )
    return per_chunk[1], per_byte


def default_chunks(station_cpu, fixed_s, per_byte_s):
    print(
        "default chunks on a cluster: a chunk's fixed hand-over, and its records' transfer, against its work"
    )
    for name, (scenario, station_s) in station_cpu.items():
        station_bytes = 3 * 4 * scenario.record["duration_s"] / scenario.record["dt"]
        for count, threads in ((64, 2), (1024, 2), (1024, 64), (10**5, 256)):
            stations = scenario.stations.select(np.arange(count) % len(scenario.stations))
            size = cluster.default_chunk_size(scenario, stations, threads)
            work_s = size * station_s
            print(
                f"  {name:<38} {count:6d} stations, {threads:3d} threads: {size:4d} a chunk, "
                f"{work_s:5.2f} s of CPU; fixed {100 * fixed_s / work_s:4.1f} %, "
                f"records {100 * per_byte_s * size * station_bytes / work_s:4.1f} %"
            )


def whole_run(client, repeat):
    scenario = reference_scenario(64)
    local = local_cpu_s(scenario, 2, None)
    run_cpu_s(client, scenario)
    used = [run_cpu_s(client, scenario) for _ in range(repeat)]
    print(
        f"reference, 64 stations, default chunks: cluster CPU over two local threads' "
        f"{statistics.median(used) / local - 1:+.1%} (median; runs {', '.join(f'{u / local - 1:+.1%}' for u in used)}); "
        "it includes the housekeeping of the workers and the scheduler while the run lasts"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each kind (default 3)")
    repeat = parser.parse_args().repeat
    from distributed import Client

    station_cpu = work_units(repeat)
    with (
        loopback_cluster() as local,
        Client(local, set_as_default=False) as client,
    ):
        default_chunks(station_cpu, *hand_over(client, repeat))
        whole_run(client, repeat)


if __name__ == "__main__":
    main()
