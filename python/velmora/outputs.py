"""Writing a run's results: the records (records.npz or records.nc), summary.csv, the plots
and, optionally, MiniSEED and SAC files with their StationXML.

Each file is written under a temporary name and renamed into place, so an interrupted run
never leaves a half-written file under its final name. Every file records the velmora
version, the scenario's hash and the command line of the run.
"""

import csv
import importlib.util
import pathlib

import numpy as np

from .files import replacing

RECORD_FORMATS = {"npz": "records.npz", "netcdf": "records.nc"}
# The format of each optional output and the package it needs.
NEEDS = {"netcdf": ("xarray", "netCDF4"), "mseed": ("obspy",), "sac": ("obspy",)}


def missing_packages(*outputs):
    """The packages that the given outputs need and that are not installed."""
    needed = dict.fromkeys(package for output in outputs for package in NEEDS.get(output, ()))
    return [package for package in needed if importlib.util.find_spec(package) is None]


def write_records(path, records, rupture_distance_km):
    """records.npz: acceleration (component, station, sample) in cm/s², dt (s), the time of
    the first sample after the origin time (s), component names, the station table, and the
    provenance as string scalars."""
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
    )
    if records.provenance is not None:
        arrays.update({name: np.array(value) for name, value in records.provenance.as_dict().items()})
    with replacing(path) as handle:
        np.savez(handle, **arrays)


def write_summary(path, records, summary):
    """summary.csv: one row per station and component (`Summary.to_dataframe`), after a
    comment line of provenance (read it with `pandas.read_csv(path, comment="#")`)."""
    frame = summary.to_dataframe()
    # Seven significant digits, the precision of the float32 records, as numbers: text in quotes
    # and numbers bare, so that a '#' in a station name does not start a comment for pandas.
    numbers = frame.select_dtypes("number").columns
    frame[numbers] = frame[numbers].map(lambda x: float(f"{x:.7g}"))
    with replacing(path, "w") as handle:
        if records.provenance is not None:
            handle.write(f"# {records.provenance.comment()}\n")
        frame.to_csv(handle, index=False, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n")


def write_all(directory, scenario, records, summary, *, records_format="npz", mseed=False, sac=False,
              crossover_hz=None, title=None):
    """Every output of a run into `directory`; yields each path once it is complete. Broadband
    records give their `crossover_hz`, which the plot of PSA marks; `title` (default: the
    scenario's name) titles the plots."""
    import functools

    from . import plots

    title = scenario.name if title is None else title

    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / RECORD_FORMATS[records_format]
    if records_format == "netcdf":
        from .exports import xarray_io
        xarray_io.write_netcdf(path, records)
    else:
        write_records(path, records, summary.rupture_distance_km)
    yield path
    path = directory / "summary.csv"
    write_summary(path, records, summary)
    yield path
    psa_plot = functools.partial(plots.plot_psa_distance, crossover_hz=crossover_hz)
    for name, plot in (("waveforms.png", plots.plot_waveforms), ("pga_distance.png", plots.plot_pga_distance),
                       ("psa_distance.png", psa_plot)):
        path = directory / name
        plot(path, records, summary, title)
        yield path
    if mseed or sac:
        from .exports import seismic_files
        if mseed:
            yield from seismic_files.write_mseed(directory / "mseed", records)
        if sac:
            yield from seismic_files.write_sac(directory / "sac", records)
