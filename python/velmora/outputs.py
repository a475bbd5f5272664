"""Writing a run's results: records.npz, summary.csv and, optionally, MiniSEED files.

Each file is written under a temporary name and renamed into place, so an interrupted run
never leaves a half-written file under its final name.
"""

import contextlib
import csv
import io
import os
import pathlib
import re

import numpy as np


@contextlib.contextmanager
def replacing(path, mode="wb"):
    """Open a temporary file beside `path` and rename it to `path` once fully written."""
    path = pathlib.Path(path)
    partial = path.with_name(f".{path.name}.partial")
    try:
        with open(partial, mode, **({} if "b" in mode else {"newline": "", "encoding": "utf-8"})) as handle:
            yield handle
        os.replace(partial, path)
    finally:
        partial.unlink(missing_ok=True)


def write_records(path, records, rupture_distance_km):
    """records.npz: acceleration (component, station, sample) in cm/s², dt (s), component
    names, and the station table."""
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
    )
    with replacing(path) as handle:
        np.savez(handle, **arrays)


def period_label(period_s):
    return f"psa_{period_s:g}s_cm_s2"


def write_summary(path, records, summary):
    """summary.csv: one row per station and component."""
    stations = records.stations
    header = ["station", "component", "latitude_deg", "longitude_deg", "rupture_distance_km",
              "pga_cm_s2", "pgv_cm_s", *(period_label(p) for p in summary.periods_s)]
    with replacing(path, "w") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(header)
        for i, name in enumerate(stations.name):
            for c, component in enumerate(records.components):
                writer.writerow([
                    name, component, f"{stations.latitude_deg[i]:.5f}", f"{stations.longitude_deg[i]:.5f}",
                    f"{summary.rupture_distance_km[i]:.3f}", f"{summary.pga_cm_s2[c, i]:.6g}",
                    f"{summary.pgv_cm_s[c, i]:.6g}", *(f"{x:.6g}" for x in summary.psa_cm_s2[c, i]),
                ])


def mseed_available():
    try:
        import obspy  # noqa: F401
    except ImportError:
        return False
    return True


def file_stems(names):
    """A file name stem per station: its name with characters other than letters, digits,
    '.', '_' and '-' replaced by '_', and made unique by the station's index when needed."""
    stems, seen = [], set()
    for i, name in enumerate(names):
        stem = re.sub(r"[^A-Za-z0-9._-]", "_", str(name)).lstrip(".") or f"station{i}"
        if stem in seen:
            stem = f"{stem}_{i}"
        seen.add(stem)
        stems.append(stem)
    return stems


def _seed_codes(index, name, dt):
    """Station and channel codes: the name when it fits the five-character station code,
    else S and the index; the band code from the sampling rate and N for an accelerometer."""
    station = name.upper() if re.fullmatch(r"[A-Za-z0-9]{1,5}", name) else f"S{index:04d}"[-5:]
    rate = 1.0 / dt
    band = "H" if rate >= 80 else "B" if rate >= 10 else "L"
    return station, [f"{band}N{o}" for o in "ENZ"]


def write_mseed(directory, records):
    """One MiniSEED file per station (three traces, E N Z, float32 in cm/s², starting at
    1970-01-01T00:00:00, the record's time 0). Yields each path once written."""
    from obspy import Stream, Trace, UTCDateTime

    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for i, (name, stem) in enumerate(zip(records.stations.name, file_stems(records.stations.name))):
        station, channels = _seed_codes(i, str(name), records.dt)
        traces = [Trace(data=np.ascontiguousarray(records.acceleration[c, i]),
                        header=dict(network="XX", station=station, location="", channel=channels[c],
                                    delta=records.dt, starttime=UTCDateTime(0)))
                  for c in range(3)]
        buffer = io.BytesIO()
        Stream(traces).write(buffer, format="MSEED")
        path = directory / f"{stem}.mseed"
        with replacing(path) as handle:
            handle.write(buffer.getvalue())
        yield path


def write_all(directory, scenario, records, summary, mseed=False):
    """Every output of a run into `directory`; yields each path once it is complete."""
    from . import plots

    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / "records.npz"
    write_records(path, records, summary.rupture_distance_km)
    yield path
    path = directory / "summary.csv"
    write_summary(path, records, summary)
    yield path
    for name, plot in (("waveforms.png", plots.plot_waveforms), ("pga_distance.png", plots.plot_pga_distance),
                       ("psa_distance.png", plots.plot_psa_distance)):
        path = directory / name
        plot(path, records, summary, scenario.name)
        yield path
    if mseed:
        yield from write_mseed(directory / "mseed", records)
