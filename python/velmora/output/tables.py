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
from ..measures.summary import select_stations

RECORD_FORMATS = {"npz": "records.npz", "netcdf": "records.nc"}
# Stations whose rows of summary.csv are made at once: 3 × 4096 rows of some 35 columns.
SUMMARY_STATIONS = 4096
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


def write_summary(path, provenance, summary, description):
    """summary.csv: one row per station and component (`Summary.to_dataframe`), after comment
    lines of the run's `provenance` (when there is one) and of `description`, what the records
    hold and cannot do, which band came from which method included (read it with
    `pandas.read_csv(path, comment="#")`). The rows are made SUMMARY_STATIONS stations at a
    time, so that a run of many stations holds no table of them all."""
    count = len(summary.stations)
    with replacing(path, "w") as handle:
        if provenance is not None:
            handle.write(f"# {provenance.comment()}\n")
        handle.write(f"# {description}\n")
        for start in range(0, max(count, 1), SUMMARY_STATIONS):
            frame = select_stations(summary, slice(start, start + SUMMARY_STATIONS)).to_dataframe()
            # Seven significant digits, the precision of the float32 records, as numbers: text in
            # quotes and numbers bare, so that a '#' in a station name does not start a comment
            # for pandas.
            numbers = frame.select_dtypes("number").columns
            frame[numbers] = frame[numbers].map(lambda x: float(f"{x:.7g}"))
            frame.to_csv(
                handle, index=False, header=start == 0, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n"
            )
