"""Writing a run's records (records.npz) and summary.csv, and what the optional outputs need;
`run_set` puts the whole set of a run together.

Each file is written under a temporary name and renamed into place (see `files`), so an
interrupted run never leaves a half-written file under its final name. Every file records the velmora
version, the scenario's hash and the command line of the run.
"""

import csv
import importlib.util

import numpy as np

from ..files import replacing

RECORD_FORMATS = {"npz": "records.npz", "netcdf": "records.nc"}
# The format of each optional output and the package it needs.
NEEDS = {"netcdf": ("xarray", "netCDF4"), "mseed": ("obspy",), "sac": ("obspy",)}


def missing_packages(*outputs):
    """The packages that the given outputs need and that are not installed."""
    needed = dict.fromkeys(package for output in outputs for package in NEEDS.get(output, ()))
    return [package for package in needed if importlib.util.find_spec(package) is None]


def write_records(path, records, rupture_distance_km):
    """records.npz: acceleration (component, station, sample) in cm/s², dt (s), the time of
    the first sample after the origin time (s), component names, the station table, what the
    records hold and cannot do (`description`) and the provenance as string scalars."""
    stations = records.stations
    arrays = dict(
        acceleration=records.acceleration,
        dt=np.float64(records.dt),
        components=np.array(records.components),
        station_name=stations.name,
        latitude_deg=stations.latitude_deg,
        longitude_deg=stations.longitude_deg,
        kappa_s=stations.kappa_s,
        q_frequency_exponent=stations.q_frequency_exponent,
        station_seed=stations.seed,
        rupture_distance_km=rupture_distance_km,
        start_time_s=np.float64(records.start_time_s),
        description=np.array(records.description),
    )
    if records.provenance is not None:
        arrays.update({name: np.array(value) for name, value in records.provenance.as_dict().items()})
    with replacing(path) as handle:
        np.savez(handle, **arrays)


def write_summary(path, records, summary):
    """summary.csv: one row per station and component (`Summary.to_dataframe`), after comment
    lines of provenance and of what the records hold and cannot do, which band came from which
    method included (read it with `pandas.read_csv(path, comment="#")`)."""
    frame = summary.to_dataframe()
    # Seven significant digits, the precision of the float32 records, as numbers: text in quotes
    # and numbers bare, so that a '#' in a station name does not start a comment for pandas.
    numbers = frame.select_dtypes("number").columns
    frame[numbers] = frame[numbers].map(lambda x: float(f"{x:.7g}"))
    with replacing(path, "w") as handle:
        if records.provenance is not None:
            handle.write(f"# {records.provenance.comment()}\n")
        handle.write(f"# {records.description}\n")
        frame.to_csv(handle, index=False, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n")
