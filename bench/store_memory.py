"""Peak memory of a run into a store of measures only (no records kept), at 10^3, 10^4 and 10^5
sites, each in a process of its own on two local threads, and optionally on a local cluster of
two worker processes (the peak of the calling process and of each worker).

The scenario is the reference one (bench/reference.py) cut to one subfault and one ray, with
a short record (20 s at 0.02 s, 1000 samples), so that 10^5 sites run in minutes on two
cores: the memory of such a run follows the chunks in flight and the station table, not the
source. Usage: python bench/store_memory.py [--cluster] [--largest N]
"""

import argparse
import json
import subprocess
import sys
import tempfile
import textwrap

from local_cluster import loopback_cluster

RUN = textwrap.dedent(
    """
    import dataclasses, json, resource, sys, time
    import numpy as np
    sys.path.insert(0, {bench!r})
    from reference import reference_scenario
    import velmora

    def light(count):
        scenario = reference_scenario(count)
        segment = scenario.segments[0]
        first = {{
            name: np.ascontiguousarray(getattr(segment, name)[:1, :1])
            for name in ("slip", "rise_time_s", "rupture_time_s", "stress_drop_bars")
        }}
        return dataclasses.replace(
            scenario,
            segments=(dataclasses.replace(segment, **first),),
            path={{**scenario.path, "rayset": [1]}},
            record={{"duration_s": 20.0, "dt": 0.02}},
        )

    def peak_mib():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

    count, store, scheduler = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    scenario = light(count)
    running = dict(scheduler=scheduler) if scheduler else dict(threads=2)
    started = time.perf_counter()
    dataset = velmora.simulate_to_store(scenario, store, measures=True, keep_records=False, **running)
    seconds = time.perf_counter() - started
    peaks = {{}}
    if scheduler:
        from distributed import Client
        with Client(scheduler, set_as_default=False) as client:
            peaks = client.run(peak_mib)
    print(json.dumps(dict(
        seconds=seconds, peak_mib=peak_mib(), workers_mib=list(peaks.values()),
        chunk=int(dataset.pga_cm_s2.chunks[1][0]), stations=int(dataset.sizes["station"]),
    )))
    """
)


def run(count, scheduler, bench):
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(
            [sys.executable, "-c", RUN.format(bench=bench), str(count), f"{folder}/measures.zarr", scheduler],
            capture_output=True,
            text=True,
            check=True,
        )
    return json.loads(done.stdout.strip().splitlines()[-1])


def report(where, count, figures):
    workers = figures["workers_mib"]
    print(
        f"{where:<22} {count:7d} sites: peak {figures['peak_mib']:6.0f} MiB"
        + (f", workers {', '.join(f'{w:.0f}' for w in workers)} MiB" if workers else "")
        + f"; {figures['seconds']:6.1f} s, {figures['chunk']} sites a chunk"
    )


def main():
    import pathlib

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cluster", action="store_true", help="also run on a local cluster")
    parser.add_argument("--largest", type=int, default=10**5, help="the most sites (default 10^5)")
    args = parser.parse_args()
    bench = str(pathlib.Path(__file__).resolve().parent)
    counts = [n for n in (10**3, 10**4, 10**5) if n <= args.largest]
    print("measures-only store runs, 20 s records at 0.02 s, one subfault and one ray")
    for count in counts:
        report("two local threads", count, run(count, "", bench))
    if args.cluster:
        # Each worker's peak is its own since it started: a fresh cluster for every count.
        for count in counts:
            with loopback_cluster() as local:
                report("cluster, 2 x 1 thread", count, run(count, local.scheduler_address, bench))


if __name__ == "__main__":
    main()
