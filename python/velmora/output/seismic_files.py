"""MiniSEED and SAC files of a run, with the StationXML of their stations beside them and, when
station names do not fit station codes, `stations.csv` mapping codes to names."""

import io
import pathlib
import re

from ..files import replacing
from ..records import obspy_io
from ..records.labels import ORIENTATIONS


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


def _write_bytes(path, write):
    buffer = io.BytesIO()
    write(buffer)
    with replacing(path) as handle:
        handle.write(buffer.getvalue())
    return path


def write_station_files(directory, records):
    """stations.xml and, when a code differs from its station's name, stations.csv (code,
    name). Yields each path once written."""
    yield _write_bytes(
        directory / "stations.xml", lambda f: obspy_io.to_inventory(records).write(f, format="STATIONXML")
    )
    names = [str(n) for n in records.stations.name]
    codes = records.facts.station_codes
    if codes != names:
        import pandas as pd

        path = directory / "stations.csv"
        with replacing(path, "w") as handle:
            pd.DataFrame({"code": codes, "name": names}).to_csv(handle, index=False, lineterminator="\n")
        yield path


def write_mseed(directory, records):
    """mseed/NAME.mseed: one file per station holding its three traces (float32, cm/s²), and
    the station files. Yields each path once written."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    stream = obspy_io.to_stream(records)
    per_station = len(records.components)
    for i, stem in enumerate(file_stems(records.stations.name)):
        station = stream[per_station * i : per_station * (i + 1)]
        yield _write_bytes(
            directory / f"{stem}.mseed", lambda f, station=station: station.write(f, format="MSEED")
        )
    yield from write_station_files(directory, records)


def write_sac(directory, records):
    """sac/NAME.CHANNEL.sac: one file per trace with station, event and distance headers, and
    the station files. Yields each path once written."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    stream = obspy_io.to_stream(records)
    headers = obspy_io.sac_headers(records)
    for i, stem in enumerate(file_stems(records.stations.name)):
        for c, component in enumerate(records.components):
            trace = stream[len(records.components) * i + c]
            _, azimuth, dip = ORIENTATIONS[component]
            trace.stats.sac = dict(headers[i], cmpaz=azimuth, cmpinc=dip + 90.0)
            yield _write_bytes(
                directory / f"{stem}.{trace.stats.channel}.sac",
                lambda f, trace=trace: trace.write(f, format="SAC"),
            )
    yield from write_station_files(directory, records)
