"""The `velmora` command: run a scenario file, or the built-in demo, into an output directory."""

import argparse
import contextlib
import dataclasses
import importlib.resources
import logging
import pathlib
import signal
import sys
import time
import tomllib
import warnings

from ..measures.quality import check_records, flag_lines
from ..measures.summary import summary_of_measures
from ..merge.errors import BroadbandError
from ..output import run_set
from ..output.tables import RECORD_FORMATS, missing_packages
from ..records.labels import moment_magnitude
from ..records.provenance import Provenance, package_version
from ..run.runner import simulate, simulate_with_measures
from ..scenario.checks import ScenarioWarning
from ..scenario.loading import load_scenario, parse_scenario
from ..scenario.reading import ScenarioError
from ..scenario.run_copy import write_scenario
from . import broadband_command, logs, map_command
from .interrupts import Terminated, sigterm_as_interrupt

INTERRUPTED = 130
TERMINATED = 128 + signal.SIGTERM

log = logging.getLogger(__name__)


def demo_scenario(broadband=None):
    """The built-in scenario: a moderate reverse event under eight stations; `broadband`, the
    keys of a `[broadband]` section, merges its records with the low-frequency method's."""
    with importlib.resources.as_file(importlib.resources.files(__package__) / "demo.toml") as path:
        if broadband is None:
            return load_scenario(path)
        data = tomllib.loads(path.read_text(encoding="utf-8"))
        return parse_scenario({**data, "broadband": broadband}, path)


def _parser():
    parser = argparse.ArgumentParser(
        prog="velmora",
        description="Stochastic high-frequency ground motion for a scenario earthquake at a set of stations.",
    )
    parser.add_argument("--version", action="version", version=f"velmora {package_version()}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    run = commands.add_parser("run", help="run a scenario file", description="Run a scenario file.")
    run.add_argument("scenario", type=pathlib.Path, help="scenario file (TOML)")
    demo = commands.add_parser(
        "demo",
        help="run the built-in demo scenario",
        description="Run the built-in demo scenario (no input files needed).",
    )
    broadband = commands.add_parser(
        "broadband",
        help="run a scenario file and merge it with low-frequency records",
        description="Run a scenario file and merge its records with low-frequency "
        "records into broadband records.",
    )
    broadband_command.add_arguments(broadband, demo)
    for command in (run, demo):
        command.add_argument(
            "--measures-only",
            action="store_true",
            help="keep the intensity measures (measures.npz, summary.csv and the plots against "
            "distance) and drop each chunk's records once measured: memory stays flat in the number "
            "of stations; no records, waveforms or seismic files are written",
        )
    for command in (run, demo, broadband):
        command.add_argument("-o", "--output", type=pathlib.Path, required=True, help="output directory")
        where = command.add_mutually_exclusive_group()
        where.add_argument(
            "--threads",
            type=_positive,
            default=None,
            help="threads running stations (default: the number of processors)",
        )
        where.add_argument(
            "--scheduler",
            metavar="ADDRESS",
            default=None,
            help="run the stations on the workers of the dask scheduler at ADDRESS "
            "(host:port or tcp://host:port; needs velmora[cluster])",
        )
        command.add_argument(
            "--chunk-size",
            type=_positive,
            default=None,
            help="stations per engine call (default on local threads: shrinking chunks sized by the "
            "stations' expected work; on a cluster: chosen from its thread count)",
        )
        command.add_argument(
            "--format",
            choices=RECORD_FORMATS,
            default="npz",
            dest="records_format",
            help="the records file: records.npz (default) or records.nc (netCDF; needs velmora[xarray])",
        )
        command.add_argument(
            "--mseed",
            action="store_true",
            help="also write one MiniSEED file per station, with StationXML (needs velmora[obspy])",
        )
        command.add_argument(
            "--sac",
            action="store_true",
            help="also write one SAC file per trace, with StationXML (needs velmora[obspy])",
        )
        chatter = command.add_mutually_exclusive_group()
        chatter.add_argument(
            "-v",
            "--verbose",
            action="store_const",
            const=1,
            default=0,
            dest="verbosity",
            help="say more: debugging detail",
        )
        chatter.add_argument(
            "-q",
            "--quiet",
            action="store_const",
            const=-1,
            dest="verbosity",
            help="say less: warnings and errors only, and no progress bar",
        )
    check = commands.add_parser(
        "validate",
        help="compare a finished run with published ground-motion models",
        description="Compare the horizontal motions of a finished run (records.npz and scenario.toml in "
        "OUTDIR) with BSSA14, ASK14 and CY14; write validation.csv and validation.png there. "
        "Needs velmora[validate].",
    )
    check.add_argument("outdir", type=pathlib.Path, help="output directory of a run or demo")
    maps = commands.add_parser(
        "map",
        help="run a scenario over a grid of sites and map its ground motion",
        description="Run a scenario over a grid of sites; write map.nc, map.html, and per measure a "
        "GeoTIFF, GeoJSON contours and a PNG, beside the same maps of the ground-motion models' "
        "median and the ratio. Needs velmora[map].",
    )
    map_command.add_arguments(maps, _positive)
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
    subfaults = sum(s.slip.size for s in scenario.segments)
    record = scenario.record
    return (
        f"{scenario.name}: Mw {moment_magnitude(scenario):.2f}, {len(scenario.segments)} segment(s), "
        f"{subfaults} subfaults, {len(scenario.stations)} stations, "
        f"{record['duration_s']:g} s at {record['dt']:g} s from {-scenario.pre_event_s:g} s "
        f"(time 0 is the origin time)"
    )


def _count(n, noun):
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def _connect(address):
    """A client of the scheduler at `address` and 0, or None and the exit status after saying
    why there is none."""
    try:
        from ..run.cluster import connect

        return connect(address), 0
    except ImportError:
        log.error(
            "--scheduler needs dask.distributed, which is not installed (pip install '.[cluster]' "
            "from velmora's source tree)"
        )
        return None, 2
    except ValueError as error:
        log.error(f"--scheduler: {error}")
        return None, 2
    except OSError as error:
        log.error(f"cannot reach the scheduler at {address}: {error}")
        return None, 1


def _load(args):
    """The scenario of a run or the demo; warnings about its settings are logged."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", ScenarioWarning)
        scenario = _demo(args) if args.command == "demo" else load_scenario(args.scenario)
    for warning in caught:
        if issubclass(warning.category, ScenarioWarning):
            log.warning(f"warning: {warning.message}")
        else:
            warnings.showwarning(warning.message, warning.category, warning.filename, warning.lineno)
    return scenario


def _demo(args):
    if not args.broadband:
        return demo_scenario()
    given = dict(crossover_hz=args.crossover_hz, order=args.order)
    return demo_scenario({key: value for key, value in given.items() if value is not None})


def _validate(directory):
    from ..validation.run_directory import RunDirectoryError, validate_run

    try:
        outcome = validate_run(directory)
    except (ImportError, ScenarioError, RunDirectoryError) as error:
        log.error(error)
        return 2
    except OSError as error:
        log.error(f"cannot write {error.filename}: {error.strerror}")
        return 1
    for path in outcome.written:
        log.info(f"wrote {path}")
    for note in outcome.notes:
        log.warning(note)
    log.info(outcome.summary)
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    args = _parser().parse_args(argv)
    logs.configure(0 if args.command == "validate" else args.verbosity)
    with sigterm_as_interrupt():
        try:
            if args.command == "map":
                return map_command.run(args, argv, _load)
            return _validate(args.outdir) if args.command == "validate" else _main(args, argv)
        except KeyboardInterrupt as stop:
            # Stopped outside the simulation and the writing, which say what they leave.
            log.error(_stopped(stop))
            return _stop_status(stop)


def _main(args, argv):
    try:
        scenario = _load(args)
    except ScenarioError as error:
        log.error(error)
        return 2
    asked = [
        name
        for name, wanted in (
            ("netcdf", args.records_format == "netcdf"),
            ("mseed", args.mseed),
            ("sac", args.sac),
        )
        if wanted
    ]
    records_options = [
        option
        for option, wanted in (
            ("--format netcdf", "netcdf" in asked),
            ("--mseed", args.mseed),
            ("--sac", args.sac),
        )
        if wanted
    ]
    if getattr(args, "measures_only", False) and records_options:
        log.error(
            f"--measures-only keeps no records to write: it cannot go with {' and '.join(records_options)}"
        )
        return 2
    missing = missing_packages(*asked)
    if missing:
        log.error(
            f"{' and '.join(missing)} not installed, needed for the {', '.join(asked)} output "
            f"(pip install '.[obspy,xarray]' from velmora's source tree)"
        )
        return 2
    if args.output.exists() and not args.output.is_dir():
        log.error(f"{args.output}: expected a directory, found a file")
        return 2
    plan = broadband_command.prepare(args, scenario) if broadband_command.wanted(args, scenario) else None
    if isinstance(plan, int):
        return plan
    created = not args.output.exists()
    try:
        return _prepare_and_run(args, scenario, argv, plan)
    finally:
        if created:
            _remove_if_empty(args.output)


def _prepare_and_run(args, scenario, argv, plan):
    try:
        run_set.prepare(args.output)
    except OSError as error:
        log.error(
            f"{args.output}: expected a directory the results can be written to: {error.strerror or error}"
        )
        return 2
    log.info(_describe(scenario))
    provenance = Provenance.of(scenario, ["velmora", *argv])
    with contextlib.ExitStack() as stack:
        client = None
        if args.scheduler is not None:
            client, status = _connect(args.scheduler)
            if client is None:
                return status
            stack.callback(client.close)
            workers = client.nthreads()
            log.info(
                f"running on {_count(len(workers), 'worker')} with {_count(sum(workers.values()), 'thread')} "
                f"at {args.scheduler}"
            )
        return _run(args, scenario, client, provenance, plan)


def _remove_if_empty(directory):
    """Take back a directory this run made when the run leaves nothing in it."""
    with contextlib.suppress(OSError):
        directory.rmdir()


def _run(args, scenario, client, provenance, plan=None):
    from tqdm import tqdm

    done = 0
    started = time.perf_counter()
    # The bar shows on a terminal only (tqdm's `disable=None`), and never when asked to be quiet.
    with tqdm(
        total=len(scenario.stations),
        unit="station",
        desc="simulating",
        disable=None if args.verbosity >= 0 else True,
    ) as bar:

        def advance(count):
            nonlocal done
            done += count
            bar.update(count)

        running = dict(threads=args.threads, chunk_size=args.chunk_size, on_chunk=advance, client=client)
        try:
            if plan is not None:
                records, measured = simulate(scenario, **running), None
            else:
                measured = simulate_with_measures(
                    scenario, keep_records=not getattr(args, "measures_only", False), **running
                )
                records = measured.records
        except KeyboardInterrupt as stop:
            bar.close()
            log.error(
                f"{_stopped(stop)} after {done} of {len(scenario.stations)} stations; "
                f"nothing was written to {args.output}"
            )
            return _stop_status(stop)
        except (RuntimeError, MemoryError) as error:
            bar.close()
            log.error(
                f"the simulation failed after {done} of {len(scenario.stations)} stations: "
                f"{error or type(error).__name__}; nothing was written to {args.output}"
            )
            return 1
    log.info(f"simulated {len(scenario.stations)} stations in {time.perf_counter() - started:.1f} s")
    if records is not None:
        records = dataclasses.replace(records, provenance=provenance)

    earlier = run_set.earlier_outputs(args.output)
    writing = run_set.Writing()
    options = dict(records_format=args.records_format, mseed=args.mseed, sac=args.sac)

    # The records the set holds, which the closing checks are about: a broadband run's merged ones.
    written_records = records
    if plan is not None:
        try:
            low, written_records = plan.merge(records)
        except KeyboardInterrupt as stop:
            log.error(
                f"{_stopped(stop)} while making the broadband records; {_not_written(args.output, writing, earlier)}"
            )
            return _stop_status(stop)
        except BroadbandError as error:
            log.error(f"{error}; {_not_written(args.output, writing, earlier)}")
            return 1

    def write(folder):
        if plan is not None:
            yield from plan.outputs(folder, scenario, records, low, written_records, **options)
        else:
            summary = summary_of_measures(measured.measures, measured.stations, scenario.segments)
            yield from run_set.write_set(
                folder,
                scenario,
                records,
                summary,
                measures=measured.measures,
                provenance=provenance,
                **options,
            )
        yield from write_scenario(folder, scenario)

    try:
        written = run_set.write_staged(args.output, write, writing)
    except KeyboardInterrupt as stop:
        if writing.placed:
            log.error(
                f"{_stopped(stop)} as the last outputs were moved into place; {args.output} holds every one"
            )
        else:
            log.error(
                f"{_stopped(stop)} while writing the outputs; {_not_written(args.output, writing, earlier)}"
            )
        return _stop_status(stop)
    except OSError as error:
        where = run_set.final_path(args.output, error.filename) if error.filename else args.output
        log.error(
            f"cannot write {where}: {error.strerror or error}; {_not_written(args.output, writing, earlier)}"
        )
        return 1
    for path in written:
        log.debug(f"wrote {path}")
    log.info(f"wrote {len(written)} files to {args.output}:")
    for path in written:
        log.info(f"  {path}  ({path.stat().st_size / 1024:.0f} KiB)")
    new = {path.relative_to(args.output).parts[0] for path in written}
    left = [path.name for path in earlier if path.name not in new]
    if left:
        log.warning(f"note: {', '.join(left)} in {args.output} are from an earlier run")
    if measured is None:
        checks = check_records(written_records.acceleration, written_records.dt)
        names = written_records.stations.name
    else:
        checks, names = measured.measures.flags, measured.stations.name
    for line in flag_lines(checks, names):
        log.warning(line)
    return 0


def _stopped(stop):
    return "terminated" if isinstance(stop, Terminated) else "interrupted"


def _stop_status(stop):
    return TERMINATED if isinstance(stop, Terminated) else INTERRUPTED


def _not_written(directory, writing, earlier):
    """What a run whose writing stopped left in `directory`: none of its own files."""
    ready = ""
    if writing.prepared:
        ready = f" ({', '.join(writing.prepared)} had been written but are discarded with the rest)"
    if earlier:
        return f"no output of this run was kept{ready}; {directory} still holds the earlier run's files unchanged"
    return f"nothing was written to {directory}{ready}"
