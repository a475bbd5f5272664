"""A run's complete set of output files: records, summary, plots and, optionally, MiniSEED
and SAC files with their StationXML."""

import functools
import pathlib

from . import plots
from .outputs import RECORD_FORMATS, write_records, write_summary


def write_all(directory, scenario, records, summary, *, records_format="npz", mseed=False, sac=False,
              crossover_hz=None, title=None):
    """Every output of a run into `directory`; yields each path once it is complete. Broadband
    records give their `crossover_hz`, which the plot of PSA marks; `title` (default: the
    scenario's name) titles the plots."""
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
