"""What the work after the engine costs beside the engine itself, on the strike-slip example
(examples/strike-slip) with its stations replaced by a grid of --stations sites around the
fault: the CPU time (all threads) of `simulate`, then of what `velmora run` does once the
records exist: the intensity measures (`measure_block` on chunks of CHUNK stations, as the run
takes them on its threads), the summary built from them, and writing the run's files (records,
measures.npz, summary.csv and plots); then of `velmora validate` on the written directory
(reading measures.npz, comparing, writing validation.csv and its plot). Each is also given as a
fraction of the engine's CPU. For comparison, the summary and the comparison computed from the
records as before runs kept measures (`summarise`, `validate`). With --memory, the peak of the
memory the measures and the comparison allocate while they run (traced, so slower; run apart
from the timings), beside the size of the records.

Usage: python bench/post_processing.py [--stations N ...] [--threads N] [--memory]
"""

import argparse
import dataclasses
import pathlib
import resource
import tempfile
import time
import tracemalloc

from site_grid import site_grid

import velmora
from velmora.measures.station_measures import concatenate_measures
from velmora.measures.summary import summary_of_measures
from velmora.output.run_set import write_set
from velmora.run.runner import chunk_slices
from velmora.scenario.run_copy import write_scenario
from velmora.validation.run_directory import validate_run

# Stations a chunk of the run takes (the largest the local runner makes).
CHUNK = 16

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "strike-slip" / "scenario.toml"


def cpu_s():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def timed(stage):
    """(result of `stage()`, its CPU time in seconds over all threads, its wall time)."""
    start_cpu_s, start_wall_s = cpu_s(), time.perf_counter()
    result = stage()
    return result, cpu_s() - start_cpu_s, time.perf_counter() - start_wall_s


def measures_by_chunk(records):
    """The run's measures, taken chunk by chunk as `simulate_with_measures` takes them."""
    chunks = chunk_slices(len(records.stations), CHUNK)
    return concatenate_measures(velmora.measure_block(records.acceleration[:, c], records.dt) for c in chunks)


def write_run(directory, scenario, records, measures, summary):
    files = list(write_set(directory, scenario, records, summary, measures=measures))
    return files + list(write_scenario(directory, scenario))


def traced_peak_mib(stage):
    tracemalloc.start()
    try:
        stage()
        return tracemalloc.get_traced_memory()[1] / 2**20
    finally:
        tracemalloc.stop()


def report(count, threads, memory):
    # SciPy is imported on first use; imported here, its import is not counted in the first stage.
    import scipy.signal  # noqa: F401

    scenario = velmora.load_scenario(EXAMPLE)
    segment = scenario.segments[0]
    # A grid 80 km wide centred on the example's rupture.
    grid = site_grid(segment.latitude_deg - 0.1, segment.longitude_deg, count, 80.0, seed=range(count))
    scenario = dataclasses.replace(scenario, stations=grid)
    records, engine_cpu_s, engine_wall_s = timed(lambda: velmora.simulate(scenario, threads=threads))
    print(
        f"{count} sites, {records.acceleration.shape[-1]} samples: engine CPU {engine_cpu_s:.1f} s "
        f"(wall {engine_wall_s:.1f} s on {threads} threads), records {records.acceleration.nbytes / 2**20:.0f} MiB"
    )
    measures, measures_cpu_s, _ = timed(lambda: measures_by_chunk(records))
    summary, summary_cpu_s, _ = timed(
        lambda: summary_of_measures(measures, records.stations, scenario.segments)
    )
    with tempfile.TemporaryDirectory() as directory:
        _, writing_cpu_s, _ = timed(lambda: write_run(directory, scenario, records, measures, summary))
        _, validate_cpu_s, _ = timed(lambda: validate_run(directory))
    stages = (
        ("measures", measures_cpu_s),
        ("summary", summary_cpu_s),
        ("writing", writing_cpu_s),
        ("all after the engine", measures_cpu_s + summary_cpu_s + writing_cpu_s),
        ("velmora validate", validate_cpu_s),
    )
    for name, stage_cpu_s in stages:
        print(f"  {name:<21} CPU {stage_cpu_s:6.1f} s = {stage_cpu_s / engine_cpu_s:6.1%} of the engine's")
    _, summarise_cpu_s, _ = timed(lambda: velmora.summarise(records, scenario.segments))
    _, validation_cpu_s, _ = timed(lambda: velmora.validate(records, scenario))
    for name, stage_cpu_s in (
        ("summarise(records)", summarise_cpu_s),
        ("validate(records)", validation_cpu_s),
    ):
        print(
            f"  from the records: {name:<19} CPU {stage_cpu_s:6.1f} s = {stage_cpu_s / engine_cpu_s:6.1%} of the engine's"
        )
    if memory:
        for name, stage in (
            ("measures", lambda: measures_by_chunk(records)),
            ("validate(records)", lambda: velmora.validate(records, scenario)),
        ):
            print(f"  {name:<21} peak allocated while it runs: {traced_peak_mib(stage):.0f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stations", type=int, nargs="+", default=[256, 1024])
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--memory", action="store_true")
    args = parser.parse_args()
    for count in args.stations:
        report(count, args.threads, args.memory)


if __name__ == "__main__":
    main()
