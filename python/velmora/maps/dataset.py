"""A map as a labelled grid dataset, written as netCDF-4 or as a Zarr store.

The dataset follows the CF conventions: `latitude` and `longitude` are the grid's axes (south
to north, west to east, degrees north and east), and every gridded variable names the `crs`
variable that describes them (WGS 84 longitude and latitude). `simulated`, `model_median` and
`ratio` are laid out (measure, latitude, longitude); `measure` holds the measures' names and
`period_s` their oscillator periods (NaN for PGA).
"""

import numpy as np

from .georeference import CRS_WKT, INVERSE_FLATTENING, SEMI_MAJOR_AXIS_M
from .site_map import DISTANCE_LABELS, MODELS

GRID = ("latitude", "longitude")
MEASURE_GRID = ("measure", *GRID)


def _crs_variable():
    return (
        (),
        np.int32(0),
        {
            "grid_mapping_name": "latitude_longitude",
            "semi_major_axis": SEMI_MAJOR_AXIS_M,
            "inverse_flattening": INVERSE_FLATTENING,
            "crs_wkt": CRS_WKT,
        },
    )


def _attributes(site_map):
    scenario = site_map.scenario
    longitude, latitude = site_map.epicentre
    values = {
        "Conventions": "CF-1.8",
        "title": f"velmora ground-motion maps of scenario {scenario.name}",
        "description": site_map.description,
        "scenario_name": scenario.name,
        "moment_magnitude": site_map.magnitude,
        "epicentre_latitude_deg": latitude,
        "epicentre_longitude_deg": longitude,
        "vs30_m_s": site_map.vs30_m_s,
        "models": MODELS,
    }
    if site_map.outside_range:
        values["outside_model_range"] = "; ".join(site_map.outside_range)
    if site_map.provenance is not None:
        values.update(site_map.provenance.as_dict())
    return values


def to_dataset(site_map):
    """`site_map` as an `xarray.Dataset`."""
    import xarray as xr

    grid, sites = site_map.grid, site_map.grid.sites
    gridded = {"grid_mapping": "crs"}
    variables = {
        "simulated": (
            MEASURE_GRID,
            site_map.simulated,
            {"long_name": "RotD50 of the simulated horizontal motion", "units": site_map.units, **gridded},
        ),
        "model_median": (
            MEASURE_GRID,
            site_map.model_median,
            {"long_name": f"RotD50 predicted by {MODELS}", "units": site_map.units, **gridded},
        ),
        "ratio": (
            MEASURE_GRID,
            site_map.ratio,
            {"long_name": "simulated over model_median", "units": "1", **gridded},
        ),
        "crs": _crs_variable(),
    }
    for name, label in DISTANCE_LABELS.items():
        variables[name] = (GRID, site_map.distances_km[name], {"long_name": label, "units": "km", **gridded})
    coordinates = {
        "latitude": (
            "latitude",
            grid.latitude_deg,
            {"standard_name": "latitude", "long_name": "latitude", "units": "degrees_north", "axis": "Y"},
        ),
        "longitude": (
            "longitude",
            grid.longitude_deg,
            {"standard_name": "longitude", "long_name": "longitude", "units": "degrees_east", "axis": "X"},
        ),
        "measure": ("measure", np.array(site_map.names, object), {"long_name": "measure"}),
        "period_s": (
            "measure",
            np.array([np.nan, *site_map.periods_s]),
            {"long_name": "period of the 5 %-damped oscillator (NaN for PGA)", "units": "s"},
        ),
        "in_band": (
            "measure",
            np.array(site_map.in_band, np.int8),
            {"long_name": "1 where the measure lies in the band the method fills", "flag_values": [0, 1]},
        ),
        "site": (GRID, np.asarray(sites.name, object).reshape(grid.shape), {"long_name": "site name"}),
    }
    for name, long_name, units in (
        ("kappa_s", "high-frequency attenuation parameter kappa", "s"),
        ("q_frequency_exponent", "exponent of the frequency dependence of Q", "1"),
    ):
        values = np.asarray(getattr(sites, name), np.float64).reshape(grid.shape)
        coordinates[name] = (GRID, values, {"long_name": long_name, "units": units})
    return xr.Dataset(variables, coords=coordinates, attrs=_attributes(site_map))


def write_netcdf(path, site_map):
    """map.nc: the dataset as netCDF-4."""
    to_dataset(site_map).to_netcdf(path, engine="netcdf4")


def write_zarr(path, site_map):
    """map.zarr: the dataset as a Zarr store, its metadata consolidated."""
    import warnings

    with warnings.catch_warnings():
        # Consolidated metadata is not yet part of Zarr format 3; zarr-python and xarray read it.
        warnings.filterwarnings("ignore", "Consolidated metadata", UserWarning)
        to_dataset(site_map).to_zarr(path, mode="w", consolidated=True)
