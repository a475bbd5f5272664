"""Records as an xarray Dataset, the layout of the netCDF file and the Zarr store a run writes.

`acceleration` is float32 (component, station, time) in cm/s²; the coordinates are the
component names, the station table (name, position, site parameters, seed), the distances of
each station from the source, and the time after the origin. The attributes carry the
provenance, the origin, the source and the records' description of what they hold and cannot do.
"""

import numpy as np
import xarray as xr

from ..files import replacing
from .labels import (
    UNITS,
    as_given,
)

# The units and descriptions of the coordinates taken from the station table, as the scenario
# gives them rather than as the engine's 32-bit floats hold them.
STATION_COORDINATES = {
    "latitude_deg": ("latitude", "degrees_north"),
    "longitude_deg": ("longitude", "degrees_east"),
    "kappa_s": ("high-frequency attenuation parameter kappa", "s"),
    "q_frequency_exponent": ("exponent of the frequency dependence of Q", "1"),
}
DISTANCES = {
    "rupture_distance_km": "distance to the nearest subfault centre",
    "hypocentral_distance_km": "distance to the hypocentre",
    "epicentral_distance_km": "distance along the surface to the epicentre",
}


def station_coordinates(stations, facts):
    """The coordinates along `station`, for the stations of one run (`facts` is its `RunFacts`)."""
    coordinates = {
        "station": ("station", np.asarray(stations.name, str), {"long_name": "station name"}),
        "station_code": (
            "station",
            np.array(facts.station_codes, str),
            {"long_name": "station code of the MiniSEED, SAC and StationXML files"},
        ),
        "station_seed": (
            "station",
            np.asarray(stations.seed, np.uint64),
            {"long_name": "seed of the station's random draws"},
        ),
    }
    for name, (long_name, units) in STATION_COORDINATES.items():
        coordinates[name] = (
            "station",
            np.array([as_given(value) for value in getattr(stations, name)], np.float64),
            {"long_name": long_name, "units": units},
        )
    for name, long_name in DISTANCES.items():
        coordinates[name] = (
            "station",
            np.asarray(facts.station_distances_km[name]),
            {"long_name": long_name, "units": "km"},
        )
    return coordinates


def attributes(facts, provenance, description):
    """The dataset's attributes: what it is and cannot do (`description`), where it came from,
    the origin and the source (`facts`, the run's `RunFacts`)."""
    scenario, centre = facts.scenario, facts.hypocentre
    values = {
        "title": f"velmora synthetic records of scenario {scenario.name}",
        "description": description,
        "scenario_name": scenario.name,
        "network": scenario.network,
        "channels": " ".join(facts.channel_codes),
        "origin_time": scenario.origin_time.isoformat(),
        "hypocentre_latitude_deg": centre.latitude_deg,
        "hypocentre_longitude_deg": centre.longitude_deg,
        "hypocentre_depth_km": centre.depth_km,
        "moment_magnitude": facts.moment_magnitude,
        "dt_s": facts.interval_s,
    }
    if provenance is not None:
        values.update(provenance.as_dict())
    return values


def acceleration_attributes():
    return {
        "long_name": "ground acceleration",
        "units": UNITS,
        "components": "090: east, 000: north, vertical: up",
    }


def time_coordinate(start_s, interval_s, sample_count):
    """Times after the origin time in steps of the interval as given, so that the axis and
    `dt_s` agree (0.01 s steps, not the engine's 32-bit 0.009999999776 s)."""
    time_s = start_s + np.arange(sample_count) * interval_s
    return ("time", time_s, {"long_name": "time after the origin time", "units": "s"})


def to_dataset(records):
    """`records` as an `xarray.Dataset`."""
    facts = records.facts
    coordinates = station_coordinates(records.stations, facts)
    coordinates["component"] = ("component", np.array(records.components, str))
    coordinates["time"] = time_coordinate(
        records.start_time_s, facts.interval_s, records.acceleration.shape[-1]
    )
    return xr.Dataset(
        {"acceleration": (("component", "station", "time"), records.acceleration, acceleration_attributes())},
        coords=coordinates,
        attrs=attributes(facts, records.provenance, records.description),
    )


def write_netcdf(path, records):
    """records.nc: the dataset of `to_dataset` as netCDF-4."""
    with replacing(path) as handle:
        # The netCDF library writes to a name, not an open file: the temporary one.
        handle.close()
        to_dataset(records).to_netcdf(handle.name, engine="netcdf4")
