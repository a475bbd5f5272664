"""`velmora map`: a scenario's ground motion over a grid of sites, as maps.

The sites, the packages the files need and the output directory are checked before the
simulation. The sites run into a store of their measures in the output directory (`STORE`,
see `run.store`), written chunk by chunk in place, so that a run stopped however it stops
leaves the chunks it completed and the same command computes only those left. The maps are
built from the store and written as a set (see `output.run_set`), so the directory holds the
earlier set or the whole new one. The maps' modules are imported when the command runs, so
that the other commands and `velmora --version` do not wait for them.
"""

import argparse
import contextlib
import importlib.util
import logging
import pathlib
import time

from ..maps.measures import DEFAULT_PERIODS_S
from ..measures.quality import flag_lines
from ..output import run_set
from ..output.tables import write_records
from ..records.provenance import Provenance
from ..run.store import StoreError, lock_file
from ..scenario.reading import ScenarioError
from ..scenario.run_copy import write_scenario

log = logging.getLogger(__name__)

# What the map's files and its models need beyond the package itself.
NEEDED = ("xarray", "netCDF4", "rasterio", "plotly", "contourpy", "pygmm")
# The outputs a map writes only when asked: one left by an earlier map is named, not taken for this one's.
OPTIONAL_OUTPUTS = ("map.zarr", "records.npz")
# The store the sites run into: their measures, and their records with --records.
STORE = "run.zarr"


def _box(text):
    """The four numbers of `--bbox`."""
    try:
        values = [float(part) for part in text.split(",")]
    except ValueError:
        values = []
    if len(values) != 4:
        raise argparse.ArgumentTypeError(f"expected WEST,SOUTH,EAST,NORTH in degrees, got {text!r}")
    return values


def _periods(text):
    """The periods of `--periods`, sorted, each once."""
    try:
        values = [float(part) for part in text.split(",") if part.strip()]
    except ValueError:
        values = None
    if values is None or not all(0.0 < value < 100.0 for value in values):
        raise argparse.ArgumentTypeError(
            f"expected periods in seconds between 0 and 100, comma-separated, got {text!r}"
        )
    return sorted(set(values))


def add_arguments(command, positive):
    """The options of `velmora map`; `positive` parses a whole number of at least 1."""
    command.add_argument("scenario", type=pathlib.Path, help="scenario file (TOML); its stations are not run")
    command.add_argument("-o", "--output", type=pathlib.Path, required=True, help="output directory")
    sites = command.add_mutually_exclusive_group(required=True)
    sites.add_argument(
        "--bbox",
        type=_box,
        metavar="WEST,SOUTH,EAST,NORTH",
        help="sites on a grid over this box (degrees), from its south-west corner; needs --spacing-km",
    )
    sites.add_argument(
        "--sites",
        type=pathlib.Path,
        metavar="FILE",
        help="sites from a CSV file laid out as a scenario's station file, filling a regular grid of "
        "longitudes and latitudes",
    )
    command.add_argument("--spacing-km", type=float, help="grid spacing of --bbox (km)")
    for name, what in (("kappa-s", "kappa (s)"), ("q-frequency-exponent", "Q exponent")):
        command.add_argument(
            f"--{name}",
            type=float,
            default=None,
            help=f"{what} of every site of --bbox (default: that of the scenario's stations, when they share one)",
        )
    command.add_argument(
        "--periods",
        type=_periods,
        default=list(DEFAULT_PERIODS_S),
        metavar="T1,T2,...",
        help=f"PSA periods to map (s; default {','.join(f'{p:g}' for p in DEFAULT_PERIODS_S)}); "
        "the method's band ends at about 0.5 s",
    )
    command.add_argument("--zarr", action="store_true", help="also write the map dataset as map.zarr")
    command.add_argument("--records", action="store_true", help="also write the sites' records (records.npz)")
    where = command.add_mutually_exclusive_group()
    where.add_argument(
        "--threads",
        type=positive,
        default=None,
        help="threads running sites (default: the number of processors)",
    )
    where.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        default=None,
        help="run the sites on the workers of the dask scheduler at ADDRESS (needs velmora[cluster])",
    )
    command.add_argument("--chunk-size", type=positive, default=None, help="sites per engine call")
    chatter = command.add_mutually_exclusive_group()
    chatter.add_argument(
        "-v", "--verbose", action="store_const", const=1, default=0, dest="verbosity", help="say more"
    )
    chatter.add_argument(
        "-q",
        "--quiet",
        action="store_const",
        const=-1,
        dest="verbosity",
        help="say less: warnings and errors only",
    )


def _grid(args, scenario):
    """The `SiteGrid` the options ask for; SiteError naming the option at fault."""
    from ..maps.sites import SiteError, grid_from_box, grid_from_file, uniform_site_value

    if args.sites is not None:
        for option, value in (
            ("--spacing-km", args.spacing_km),
            ("--kappa-s", args.kappa_s),
            ("--q-frequency-exponent", args.q_frequency_exponent),
        ):
            if value is not None:
                raise SiteError(f"{option}: expected only with --bbox; --sites gives each site's values")
        return grid_from_file(args.sites)
    if args.spacing_km is None:
        raise SiteError("--bbox: expected --spacing-km too")
    kappa = uniform_site_value(scenario, "kappa_s", args.kappa_s)
    q_exponent = uniform_site_value(scenario, "q_frequency_exponent", args.q_frequency_exponent)
    if kappa < 0:
        raise SiteError(f"--kappa-s: expected a number of at least 0, got {kappa:g}")
    return grid_from_box(*args.bbox, args.spacing_km, kappa, q_exponent)


def run(args, argv, load):
    """`velmora map`: the exit status. `load(args)` reads the scenario, logging its warnings."""
    from ..maps.sites import SiteError

    try:
        scenario = load(args)
        grid = _grid(args, scenario)
    except (ScenarioError, SiteError) as error:
        log.error(error)
        return 2
    missing = [name for name in NEEDED if importlib.util.find_spec(name) is None]
    if missing:
        log.error(
            f"{' and '.join(missing)} not installed, needed for the map's files "
            f"(pip install '.[map]' from velmora's source tree)"
        )
        return 2
    if args.output.exists() and not args.output.is_dir():
        log.error(f"{args.output}: expected a directory, found a file")
        return 2
    created = not args.output.exists()
    try:
        run_set.prepare(args.output)
    except OSError as error:
        log.error(
            f"{args.output}: expected a directory the maps can be written to: {error.strerror or error}"
        )
        return 2
    try:
        return _map(args, argv, scenario, grid)
    finally:
        if created:
            _remove_if_empty(args.output)


def _remove_if_empty(directory):
    """Take back a directory this command made when it leaves nothing in it but the store's
    lock file, which a run that failed before its first chunk leaves."""
    with contextlib.suppress(OSError):
        if [entry.name for entry in directory.iterdir()] == [lock_file(directory / STORE).name]:
            lock_file(directory / STORE).unlink()
        directory.rmdir()


def _cluster_failure(address, error):
    """The exit status of a scheduler that could not be used, after saying why."""
    if isinstance(error, ImportError):
        log.error("--scheduler needs dask.distributed, which is not installed (pip install '.[cluster]')")
        return 2
    if isinstance(error, ValueError):
        log.error(f"--scheduler: {error}")
        return 2
    log.error(f"cannot reach the scheduler at {address}: {error}")
    return 1


def _measure(args, scenario, grid, provenance):
    """The sites' `SiteMeasures`, or the exit status after saying why there are none."""
    from tqdm import tqdm

    from ..maps.measures import site_measures

    sites = grid.sites
    store = args.output / STORE
    rows, columns = grid.shape
    log.info(f"{scenario.name}: {len(sites)} sites on a {rows} x {columns} grid")
    started = time.perf_counter()
    with tqdm(
        total=len(sites), unit="site", desc="simulating", disable=None if args.verbosity >= 0 else True
    ) as bar:
        try:
            measures = site_measures(
                scenario,
                sites,
                args.periods,
                store,
                keep_records=args.records,
                threads=args.threads,
                scheduler=args.scheduler,
                chunk_size=args.chunk_size,
                on_chunk=bar.update,
                provenance=provenance,
            )
        except StoreError as error:
            bar.close()
            log.error(f"{error}; no map was written")
            return 1
        except OSError as error:
            bar.close()
            if error.filename is None and args.scheduler is not None:
                return _cluster_failure(args.scheduler, error)
            log.error(
                f"cannot write {error.filename or store}: {error.strerror or error}; no map was written"
            )
            return 1
        except (ImportError, ValueError) as error:
            if args.scheduler is None:
                raise
            bar.close()
            return _cluster_failure(args.scheduler, error)
        except (RuntimeError, MemoryError) as error:
            bar.close()
            log.error(
                f"the simulation failed: {error or type(error).__name__}; no map was written; "
                f"{_resumable(store)}"
            )
            return 1
        except KeyboardInterrupt:
            bar.close()
            log.warning(f"note: no map was written; {_resumable(store)}")
            raise
    log.info(f"simulated {len(sites)} sites in {time.perf_counter() - started:.1f} s")
    return measures


def _resumable(store):
    """What a run that stopped leaves in its store."""
    return f"the chunks complete stay in {store}, and the same command computes only those left"


def _map(args, argv, scenario, grid):
    from ..maps.files import write_map
    from ..maps.models import model_medians
    from ..maps.site_map import assemble

    provenance = Provenance.of(scenario, ["velmora", *argv])
    measures = _measure(args, scenario, grid, provenance)
    if isinstance(measures, int):
        return measures
    models = model_medians(scenario, grid.sites, measures.periods_s)
    site_map = assemble(scenario, grid, measures, models, provenance)

    def write(folder):
        yield from write_map(folder, site_map, zarr=args.zarr)
        if args.records:
            path = folder / "records.npz"
            write_records(path, measures.records, site_map.distances_km["rupture_distance_km"].ravel())
            yield path
        yield from write_scenario(folder, scenario)

    earlier = [name for name in OPTIONAL_OUTPUTS if (args.output / name).exists()]
    try:
        written = run_set.write_staged(args.output, write)
    except OSError as error:
        where = run_set.final_path(args.output, error.filename) if error.filename else args.output
        log.error(f"cannot write {where}: {error.strerror or error}; no map was written")
        return 1
    log.info(f"wrote {len(written)} files to {args.output}")
    new = {path.relative_to(args.output).parts[0] for path in written}
    left = [name for name in earlier if name not in new]
    if left:
        log.warning(f"note: {', '.join(left)} in {args.output} are from an earlier run")
    for note in models.outside_range:
        log.warning(f"note: outside a model's range: {note}")
    for line in flag_lines(measures.flags, grid.sites.name):
        log.warning(line)
    return 0
