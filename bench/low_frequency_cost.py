"""What the low-frequency finite-fault synthesis costs beside the stochastic run of the same
stations, on the demo scenario (python/velmora/cli/demo.toml) with its stations replaced by a
grid of --stations sites 100 km wide around the fault, all in one run: the CPU time (all
threads) of `velmora.simulate`, of `velmora.simulate_low_frequency` with an empty table cache
(the table of Green's functions computed and written), of the same again with the table on
disk, and of one station with the table on disk (the fixed cost of reading it), from which the
cost per station once the table exists follows. Each is printed with its ratio.

Usage: python bench/low_frequency_cost.py [--stations N] [--threads N] [--fmax-hz F]
"""

import argparse
import dataclasses
import pathlib
import tempfile
import time

from site_grid import site_grid

import velmora

DEMO = pathlib.Path(velmora.__file__).resolve().parent / "cli" / "demo.toml"


def cpu_s(call):
    start = time.process_time()
    call()
    return time.process_time() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stations", type=int, default=500)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--fmax-hz", type=float, default=1.0)
    arguments = parser.parse_args()
    demo = velmora.load_scenario(DEMO)
    segment = demo.segments[0]
    # A grid 100 km wide centred on the demo's fault.
    grid = site_grid(segment.latitude_deg - 0.03, segment.longitude_deg, arguments.stations, 100.0)
    scenario = dataclasses.replace(demo, stations=grid)
    threads, fmax_hz = arguments.threads, arguments.fmax_hz
    high = cpu_s(lambda: velmora.simulate(scenario, threads=threads))
    with tempfile.TemporaryDirectory() as cache:

        def low(stations=None):
            return velmora.simulate_low_frequency(
                scenario, stations, fmax_hz=fmax_hz, threads=threads, cache_dir=cache
            )

        first = cpu_s(low)
        again = cpu_s(low)
        one = cpu_s(lambda: low(scenario.stations.select([0])))
        table_mib = sum(f.stat().st_size for f in pathlib.Path(cache).iterdir()) / 2**20
    n = len(scenario.stations)
    per_station_low = (again - one) / (n - 1)
    per_station_high = high / n
    print(f"{n} stations, fmax {fmax_hz:g} Hz, {threads} threads; table on disk {table_mib:.0f} MiB")
    print(f"stochastic run                          {high:8.1f} s CPU")
    print(
        f"low frequency, table computed           {first:8.1f} s CPU  {first / high:6.2f} of the stochastic run"
    )
    print(f"low frequency, table on disk            {again:8.1f} s CPU  {again / first:6.3f} of the first")
    print(f"  of which reading the table            {one:8.1f} s CPU")
    print(
        f"per station, table on disk              {1e3 * per_station_low:8.1f} ms     "
        f"{per_station_low / per_station_high:6.3f} of the stochastic run's {1e3 * per_station_high:.1f} ms"
    )


if __name__ == "__main__":
    main()
