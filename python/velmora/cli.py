"""The `velmora` command: run a scenario file, or the built-in demo, into an output directory."""

import argparse
import contextlib
import importlib.resources
import pathlib
import sys
import time

from tqdm import tqdm

from .outputs import mseed_available, write_all
from .reading import ScenarioError
from .runner import simulate
from .scenario import load_scenario
from .slip import magnitude_from_moment, segment_moment
from .summary import summarise

INTERRUPTED = 130


def demo_scenario():
    """The built-in scenario: a moderate reverse event under eight stations."""
    with importlib.resources.as_file(importlib.resources.files(__package__) / "demo.toml") as path:
        return load_scenario(path)


def _parser():
    parser = argparse.ArgumentParser(prog="velmora", description="Stochastic high-frequency ground motion "
                                     "for a scenario earthquake at a set of stations.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    run = commands.add_parser("run", help="run a scenario file", description="Run a scenario file.")
    run.add_argument("scenario", type=pathlib.Path, help="scenario file (TOML)")
    demo = commands.add_parser("demo", help="run the built-in demo scenario",
                               description="Run the built-in demo scenario (no input files needed).")
    for command in (run, demo):
        command.add_argument("-o", "--output", type=pathlib.Path, required=True, help="output directory")
        where = command.add_mutually_exclusive_group()
        where.add_argument("--threads", type=_positive, default=None,
                           help="threads running stations (default: the number of processors)")
        where.add_argument("--scheduler", metavar="ADDRESS", default=None,
                           help="run the stations on the workers of the dask scheduler at ADDRESS "
                           "(host:port or tcp://host:port; needs velmora[cluster])")
        command.add_argument("--chunk-size", type=_positive, default=None,
                             help="stations per engine call (default: chosen from stations and threads)")
        command.add_argument("--mseed", action="store_true", help="also write one MiniSEED file per station (needs ObsPy)")
    return parser


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of at least 1, got {text!r}")
    return value


def _describe(scenario):
    moment = sum(segment_moment(s, scenario.crust) for s in scenario.segments)
    subfaults = sum(s.slip.size for s in scenario.segments)
    record = scenario.record
    return (f"{scenario.name}: Mw {magnitude_from_moment(moment):.2f}, {len(scenario.segments)} segment(s), "
            f"{subfaults} subfaults, {len(scenario.stations)} stations, "
            f"{record['duration_s']:g} s at {record['dt']:g} s")


def _count(n, noun):
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def _connect(address):
    """A client of the scheduler at `address` and 0, or None and the exit status after saying
    why there is none."""
    try:
        from .cluster import connect
        return connect(address), 0
    except ImportError:
        print("velmora: --scheduler needs dask.distributed, which is not installed "
              "(pip install 'velmora[cluster]')", file=sys.stderr)
        return None, 2
    except ValueError as error:
        print(f"velmora: --scheduler: {error}", file=sys.stderr)
        return None, 2
    except OSError as error:
        print(f"velmora: cannot reach the scheduler at {address}: {error}", file=sys.stderr)
        return None, 1


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        scenario = demo_scenario() if args.command == "demo" else load_scenario(args.scenario)
    except ScenarioError as error:
        print(f"velmora: {error}", file=sys.stderr)
        return 2
    if args.mseed and not mseed_available():
        print("velmora: --mseed needs ObsPy, which is not installed (pip install obspy)", file=sys.stderr)
        return 2
    if args.output.exists() and not args.output.is_dir():
        print(f"velmora: {args.output}: expected a directory, found a file", file=sys.stderr)
        return 2
    print(_describe(scenario))
    with contextlib.ExitStack() as stack:
        client = None
        if args.scheduler is not None:
            client, status = _connect(args.scheduler)
            if client is None:
                return status
            stack.callback(client.close)
            workers = client.nthreads()
            print(f"running on {_count(len(workers), 'worker')} with {_count(sum(workers.values()), 'thread')} "
                  f"at {args.scheduler}")
        return _run(args, scenario, client)


def _run(args, scenario, client):
    done = 0
    started = time.perf_counter()
    with tqdm(total=len(scenario.stations), unit="station", desc="simulating", disable=None) as bar:
        def advance(count):
            nonlocal done
            done += count
            bar.update(count)
        try:
            records = simulate(scenario, threads=args.threads, chunk_size=args.chunk_size, on_chunk=advance,
                               client=client)
        except KeyboardInterrupt:
            bar.close()
            print(f"velmora: interrupted after {done} of {len(scenario.stations)} stations; "
                  f"nothing was written to {args.output}", file=sys.stderr)
            return INTERRUPTED
        except (RuntimeError, MemoryError) as error:
            bar.close()
            print(f"velmora: the simulation failed after {done} of {len(scenario.stations)} stations: "
                  f"{error or type(error).__name__}; nothing was written to {args.output}", file=sys.stderr)
            return 1
    print(f"simulated {len(scenario.stations)} stations in {time.perf_counter() - started:.1f} s")

    written = []
    try:
        summary = summarise(records, scenario.segments)
        for path in write_all(args.output, scenario, records, summary, mseed=args.mseed):
            written.append(path)
    except KeyboardInterrupt:
        complete = ", ".join(str(p) for p in written) or "none"
        print(f"velmora: interrupted while writing the outputs; complete files: {complete}", file=sys.stderr)
        return INTERRUPTED
    print(f"wrote {len(written)} files to {args.output}:")
    for path in written:
        print(f"  {path}  ({path.stat().st_size / 1024:.0f} KiB)")
    return 0
