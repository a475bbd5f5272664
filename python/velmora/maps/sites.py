"""The sites of a map: the nodes of a regular grid of longitudes and latitudes, from a bounding
box and a spacing or from a site file.

A grid from a box starts at its south-west corner and steps `spacing_km` north and east: the
latitude step is the spacing over the kilometres of a degree of latitude on the sphere of the
distances (6371 km), the longitude step that over the kilometres of a degree of longitude at the
box's middle latitude, so the spacing is exact along that latitude and in latitude everywhere.
A site file is a CSV file in the layout of a scenario's station file; its sites must fill such
a grid, in any order. Every site lies on the scenario's one crust; a grid from a box gives all
its sites one kappa and one Q exponent.
"""

import dataclasses

import numpy as np

from ..scenario.distance import EARTH_RADIUS_KM
from ..scenario.loading import _stations_from_csv
from ..scenario.reading import ScenarioError
from ..scenario.stations import StationTable

KM_PER_DEGREE = np.radians(EARTH_RADIUS_KM)
# A map runs every site as a station: a million sites is hours on a cluster; more is a typo.
MAX_SITES = 1_000_000
# Grid coordinates read from a file are 32-bit: a node may sit this fraction of a step off.
NODE_TOLERANCE = 1e-3


@dataclasses.dataclass(frozen=True, eq=False)
class SiteGrid:
    """Sites on the nodes of a regular grid: `longitude_deg` west to east, `latitude_deg` south
    to north (each at least two nodes, evenly spaced); `sites` row by row from the south-west,
    site k at row k // columns and column k % columns."""

    longitude_deg: np.ndarray
    latitude_deg: np.ndarray
    sites: StationTable

    @property
    def shape(self):
        """(rows, columns): latitudes by longitudes."""
        return len(self.latitude_deg), len(self.longitude_deg)

    @property
    def step_deg(self):
        """(longitude step, latitude step) in degrees."""
        return float(self.longitude_deg[1] - self.longitude_deg[0]), float(
            self.latitude_deg[1] - self.latitude_deg[0]
        )


class SiteError(ValueError):
    """Sites that cannot make a map: the message names the option or file and what was expected."""


def _node_count(start_deg, stop_deg, step_deg):
    """How many nodes from `start_deg` in steps of `step_deg` reach no further than `stop_deg`
    (reached when a whole number of steps away, within rounding)."""
    return int(np.floor((stop_deg - start_deg) / step_deg + 1e-9)) + 1


def _check_count(rows, columns, where):
    if rows < 2 or columns < 2:
        raise SiteError(
            f"{where}: expected at least two latitudes and two longitudes, got {rows} x {columns}"
        )
    if rows * columns > MAX_SITES:
        raise SiteError(f"{where}: expected at most {MAX_SITES} sites, got {rows} x {columns}")


def grid_from_box(west_deg, south_deg, east_deg, north_deg, spacing_km, kappa_s, q_frequency_exponent):
    """The `SiteGrid` of a bounding box and a spacing; sites named `r{row}c{column}`."""
    if not (-90.0 <= south_deg < north_deg <= 90.0):
        raise SiteError(
            f"--bbox: expected south < north, both from -90 to 90, got {south_deg:g} and {north_deg:g}"
        )
    if not (-360.0 <= west_deg < east_deg <= 360.0):
        raise SiteError(
            f"--bbox: expected west < east, both from -360 to 360, got {west_deg:g} and {east_deg:g}"
        )
    if not (spacing_km > 0 and np.isfinite(spacing_km)):
        raise SiteError(f"--spacing-km: expected a distance greater than 0, got {spacing_km:g}")
    latitude_step = spacing_km / KM_PER_DEGREE
    longitude_step = latitude_step / np.cos(np.radians(0.5 * (south_deg + north_deg)))
    rows = _node_count(south_deg, north_deg, latitude_step)
    columns = _node_count(west_deg, east_deg, longitude_step)
    # Counted before any array is made: a spacing of a millimetre would ask for terabytes.
    _check_count(rows, columns, f"--bbox with --spacing-km {spacing_km:g}")
    latitude = south_deg + latitude_step * np.arange(rows)
    longitude = west_deg + longitude_step * np.arange(columns)
    row, column = np.divmod(np.arange(rows * columns), columns)
    sites = StationTable.build(
        name=[f"r{r}c{c}" for r, c in zip(row, column)],
        latitude_deg=latitude[row],
        longitude_deg=longitude[column],
        kappa_s=np.full(rows * columns, kappa_s),
        q_frequency_exponent=np.full(rows * columns, q_frequency_exponent),
    )
    return SiteGrid(longitude_deg=longitude, latitude_deg=latitude, sites=sites)


def _regular_axis(values, name, file):
    """The evenly spaced axis through the distinct `values`, or SiteError."""
    distinct = np.unique(values)
    if len(distinct) < 2:
        return distinct
    step = (distinct[-1] - distinct[0]) / (len(distinct) - 1)
    axis = distinct[0] + step * np.arange(len(distinct))
    off = np.abs(distinct - axis) > NODE_TOLERANCE * step
    if np.any(off):
        raise SiteError(
            f"{file}: expected sites on a regular grid, but the {name}s are not evenly spaced "
            f"({distinct[np.argmax(off)]:g} is off the step of {step:g} from {distinct[0]:g})"
        )
    return axis


def grid_from_file(path):
    """The `SiteGrid` of a site file (a CSV file laid out as a scenario's station file), its
    sites reordered row by row; SiteError when they do not fill a regular grid once each."""
    try:
        stations = _stations_from_csv(path, "sites")
    except ScenarioError as error:
        raise SiteError(str(error)) from None
    latitude_f64 = np.asarray(stations.latitude_deg, np.float64)
    longitude_f64 = np.asarray(stations.longitude_deg, np.float64)
    latitude = _regular_axis(latitude_f64, "latitude", path)
    longitude = _regular_axis(longitude_f64, "longitude", path)
    _check_count(len(latitude), len(longitude), path)
    row = np.rint((latitude_f64 - latitude[0]) / (latitude[1] - latitude[0])).astype(np.int64)
    column = np.rint((longitude_f64 - longitude[0]) / (longitude[1] - longitude[0])).astype(np.int64)
    node = row * len(longitude) + column
    counts = np.bincount(node, minlength=len(latitude) * len(longitude))
    if np.any(counts != 1):
        empty, doubled = int(np.sum(counts == 0)), int(np.sum(counts > 1))
        raise SiteError(
            f"{path}: expected one site on every node of a {len(latitude)} x {len(longitude)} grid "
            f"(latitudes by longitudes), got {empty} node(s) without a site and {doubled} with several"
        )
    return SiteGrid(longitude_deg=longitude, latitude_deg=latitude, sites=stations.select(np.argsort(node)))


def uniform_site_value(scenario, name, given):
    """The value of the station column `name` for the sites of a grid: `given` when not None,
    else the scenario's stations' value when they all share it; SiteError otherwise."""
    if given is not None:
        return float(given)
    values = np.unique(getattr(scenario.stations, name))
    if len(values) != 1:
        option = "--" + name.replace("_", "-")
        raise SiteError(
            f"{option}: the scenario's stations differ in {name} ({values.min():g} to {values.max():g}); "
            f"give the value of the map's sites"
        )
    return float(values[0])
