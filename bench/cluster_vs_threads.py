"""Wall time of 64 stations of the reference scenario: two local threads sharing one simulator
against a local dask cluster of two worker processes of one thread each.

The reference scenario is the one of bench/reference.py: one segment of 20 x 10 subfaults of
2 km, ray set [1, 2], 100 s at 0.01 s, stations 5 to 60 km north of the fault. Every run
includes building the simulator (the threads' run builds it each time; a cluster run only
when its workers have not seen the scenario yet, so its first run is reported apart, as is
the cluster's start-up). Usage: python bench/cluster_vs_threads.py [--repeat N]
"""

import argparse
import statistics
import time

import numpy as np
from local_cluster import loopback_cluster
from reference import reference_scenario

import velmora

STATIONS = 64


def timed(run):
    started = time.perf_counter()
    result = run()
    return time.perf_counter() - started, result


def report(label, seconds):
    print(
        f"{label:<34} {min(seconds):7.2f} s best, {statistics.median(seconds):7.2f} s median "
        f"({STATIONS / min(seconds):.1f} stations/s at best); runs: {', '.join(f'{t:.2f}' for t in seconds)}"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each kind (default 3)")
    repeat = parser.parse_args().repeat
    from distributed import Client

    scenario = reference_scenario(STATIONS)
    start, cluster = timed(lambda: loopback_cluster())
    with cluster, Client(cluster, set_as_default=False) as client:
        first = timed(lambda: velmora.simulate(scenario, client=client))
        # Interleaved, so that a change in the machine's load falls on both alike.
        threads, warm = [], []
        for _ in range(repeat):
            threads.append(timed(lambda: velmora.simulate(scenario, threads=2)))
            warm.append(timed(lambda: velmora.simulate(scenario, client=client)))
    reference = threads[0][1].acceleration
    for _, records in (first, *threads, *warm):
        assert np.array_equal(records.acceleration, reference), (
            "cluster records differ from the threads' records"
        )

    print(f"{STATIONS} stations, 20 x 10 subfaults, 100 s at 0.01 s; records identical on both paths")
    report("2 local threads", [t for t, _ in threads])
    report("cluster, 2 processes x 1 thread", [t for t, _ in warm])
    print(f"{'cluster start-up':<34} {start:7.2f} s")
    print(f"{'cluster, first run (builds)':<34} {first[0]:7.2f} s")


if __name__ == "__main__":
    main()
