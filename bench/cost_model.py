"""Site-seconds per core: the CPU time the engine spends on one site (station), against the
record's length, the number of subfaults and the rays; the CPU time of measuring a site's
records; and the memory a site takes, kept as records or as measures only. The figures of the
cost model in README.md and docs/performance.md.

Every case changes one thing of the base case: the reference scenario (bench/reference.py) of
20 x 10 subfaults of 2 km, rays [1, 2], 100 s at 0.01 s, with eight sites 5 to 60 km north of
the fault. CPU time of this process (one thread), the least of --repeat runs, so that the
figures hold on a busy machine; a core of another machine scales them all alike.
Usage: python bench/cost_model.py [--repeat N]
"""

import argparse
import dataclasses
import time

import numpy as np
from reference import reference_scenario

from velmora.measures.spectra import STANDARD_PERIODS_S
from velmora.measures.station_measures import measure_arrays, measure_block
from velmora.run.engine import build_simulator, run_chunk, sampling_interval

SITES = 8


def with_subfaults(scenario, along_strike, down_dip):
    """The scenario with a fault of `along_strike` x `down_dip` subfaults of 2 km, the
    reference's slip pattern repeated over it and its hypocentre in the middle."""
    segment = scenario.segments[0]
    k = np.arange(along_strike * down_dip)

    def grid(values):
        return np.asarray(values, np.float32).reshape(down_dip, along_strike)

    return dataclasses.replace(
        scenario,
        segments=(
            dataclasses.replace(
                segment,
                slip=grid(100.0 + (k % 7) * 20.0),
                rise_time_s=grid(np.ones(k.size)),
                rupture_time_s=grid(np.float32(0.1) * (k % along_strike).astype(np.float32)),
                stress_drop_bars=grid(np.full(k.size, 50.0)),
                hypocentre_along_strike_km=float(along_strike),
                hypocentre_down_dip_km=float(down_dip),
            ),
        ),
    )


def cases():
    """(what changed, scenario) for every case."""
    base = reference_scenario(SITES)
    yield "base case", base
    for duration_s in (25.0, 50.0, 200.0):
        yield (
            f"record {duration_s:g} s",
            dataclasses.replace(base, record={**base.record, "duration_s": duration_s}),
        )
    yield "dt 0.005 s (200 Hz)", dataclasses.replace(base, record={**base.record, "dt": 0.005})
    for along, down in ((5, 2), (10, 5), (40, 20)):
        yield f"{along} x {down} subfaults ({along * down})", with_subfaults(base, along, down)
    for rayset in ([1], [1, 2, 3, 4]):
        yield f"rays {rayset}", dataclasses.replace(base, path={**base.path, "rayset": rayset})


def least_cpu_s(repeat, function, *arguments):
    """The least CPU time of `function(*arguments)` in `repeat` calls, and its result."""
    best = float("inf")
    for _ in range(repeat):
        started = time.process_time()
        result = function(*arguments)
        best = min(best, time.process_time() - started)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each case (default 3)")
    repeat = parser.parse_args().repeat
    print(f"CPU per site on one core, the least of {repeat} runs of {SITES} sites 5 to 60 km away")
    print(f"{'case':<32} {'engine':>10} {'measures':>10} {'records':>12} {'measures':>10}")
    print(f"{'':<32} {'s/site':>10} {'s/site':>10} {'KiB/site':>12} {'KiB/site':>10}")
    for label, scenario in cases():
        simulator = build_simulator(scenario)
        engine_s, block = least_cpu_s(repeat, run_chunk, simulator, scenario.stations)
        dt = sampling_interval(scenario)
        measure_s, measures = least_cpu_s(repeat, measure_block, block, dt, STANDARD_PERIODS_S)
        measure_bytes = sum(
            np.asarray(a).nbytes for name, a in measure_arrays(measures).items() if name != "periods_s"
        )
        print(
            f"{label:<32} {engine_s / SITES:10.4f} {measure_s / SITES:10.4f} "
            f"{block.nbytes / SITES / 1024:12.0f} {measure_bytes / SITES / 1024:10.2f}"
        )


if __name__ == "__main__":
    main()
