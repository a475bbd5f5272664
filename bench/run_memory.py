"""The peak memory of `velmora run` on the strike-slip example (examples/strike-slip) with its
stations replaced by a grid of --stations sites around the fault, keeping the records and with
--measures-only, beside the size of the records. Each run is a fresh process; its peak resident
memory (the largest it held at once) is read from the system when it ends.

The measures-only runs should stay flat in the number of sites but for the measures and the
summary themselves (about 1 KiB and 3 rows of summary.csv a site); a run keeping the records
should stay within 1.5 times the records plus 250 MiB. --duration shortens the records (the
example's are 60 s) so that runs of 10^5 sites take minutes, not hours.

Usage: python bench/run_memory.py [--stations N ...] [--duration S] [--threads N] [--measures-only-runs]
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

from site_grid import grid_positions

import velmora

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "strike-slip"
# Runs the command in this process and prints the largest resident memory it held (ru_maxrss is
# in KiB on Linux).
MEASURED = """
import resource, sys
from velmora.cli.command import main
status = main(sys.argv[1:])
print("peak_kib", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "status", status)
"""


def write_example(directory, count, duration_s):
    """The example with `count` sites on a square grid 80 km wide centred on its rupture and
    records of `duration_s` seconds (the example's own when None)."""
    shutil.copytree(EXAMPLE, directory, dirs_exist_ok=True)
    latitude_deg, longitude_deg = grid_positions(35.0 - 0.1, -117.5, count, 80.0)
    rows = [
        f"G{i:06d},{lat:.5f},{lon:.5f},0.025,0.6,"
        for i, (lat, lon) in enumerate(zip(latitude_deg, longitude_deg))
    ]
    (directory / "stations.csv").write_text(
        "name,latitude_deg,longitude_deg,kappa_s,q_frequency_exponent,seed\n" + "\n".join(rows) + "\n"
    )
    scenario = directory / "scenario.toml"
    if duration_s is not None:
        text = re.sub(r"duration_s = [\d.]+", f"duration_s = {duration_s}", scenario.read_text())
        scenario.write_text(text)
    return scenario


def peak_mib(scenario, output, threads, measures_only):
    """(peak resident MiB, wall seconds) of one `velmora run`."""
    command = [sys.executable, "-c", MEASURED, "run", str(scenario), "-o", str(output), "-q"]
    command += ["--threads", str(threads)] + (["--measures-only"] if measures_only else [])
    started = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    wall_s = time.perf_counter() - started
    found = re.search(r"peak_kib (\d+) status (\d+)", done.stdout)
    if found is None or found.group(2) != "0":
        raise RuntimeError(f"velmora run failed: {done.stderr}")
    return int(found.group(1)) / 1024, wall_s


def report(count, duration_s, threads, modes):
    with tempfile.TemporaryDirectory() as directory:
        directory = pathlib.Path(directory)
        scenario = write_example(directory / "scenario", count, duration_s)
        for measures_only in modes:
            peak, wall_s = peak_mib(scenario, directory / "out", threads, measures_only)
            records_mib = records_size_mib(scenario)
            label = "measures only" if measures_only else "records kept"
            print(
                f"{count:>7} sites, {duration_s or 60:g} s after the origin ({records_mib:.0f} MiB of records): {label:<13} "
                f"peak {peak:6.0f} MiB = 1.5 x records + {peak - 1.5 * records_mib:.0f} MiB "
                f"({wall_s:.0f} s wall)",
                flush=True,
            )
            shutil.rmtree(directory / "out")


def records_size_mib(scenario_path):
    """The size the records of a run of the scenario take in memory (float32, three components)."""
    scenario = velmora.load_scenario(scenario_path)
    # The loaded duration holds the time before the origin too.
    samples = round(scenario.record["duration_s"] / scenario.record["dt"])
    return 3 * len(scenario.stations) * samples * 4 / 2**20


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stations", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--duration", type=float, default=None, help="record length (s)")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--measures-only-runs", action="store_true", help="skip the runs keeping records")
    args = parser.parse_args()
    modes = (True,) if args.measures_only_runs else (False, True)
    for count in args.stations:
        report(count, args.duration, args.threads, modes)


if __name__ == "__main__":
    main()
