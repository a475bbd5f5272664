"""Reading low-frequency records: any format ObsPy reads, or NPZ and netCDF files laid out like
records.npz.

Every component comes out as a `LowFrequencyTrace`: its samples in the unit of the file, its
sampling interval and `start_s`, the time of its first sample after the earthquake's origin
time. That time comes, per file, from
- the SAC header `o` when it is set (the origin time relative to the file's reference time:
  start_s = b − o);
- otherwise the trace's start time minus `origin_time` (default 1970-01-01T00:00:00, velmora's
  default origin time);
- for NPZ, the optional scalar `start_time_s` (as velmora's records.npz holds it) or
  `start_s` (default 0); for netCDF, the first value of the time coordinate, in seconds.
"""

import dataclasses
import pathlib
import warnings

import numpy as np

# Unit name: (time derivatives that turn the quantity into acceleration, factor to cm/s²).
UNITS = {
    "cm/s2": (0, 1.0),
    "m/s2": (0, 100.0),
    "g": (0, 980.665),
    "cm/s": (1, 1.0),
    "m/s": (1, 100.0),
    "cm": (2, 1.0),
    "m": (2, 100.0),
}
# velmora's component names and the orientation letters they stand for.
VELMORA_COMPONENTS = {"090": "E", "000": "N", "vertical": "Z"}
NETCDF_SUFFIXES = (".nc", ".nc4", ".netcdf")
# The keys of an NPZ file that may give the time of its first sample after the origin time.
NPZ_START_KEYS = ("start_time_s", "start_s")


class LowFrequencyError(ValueError):
    """Low-frequency records that cannot be read, matched or placed on the records' time axis."""


class UnreadableError(LowFrequencyError):
    """A file that ObsPy cannot read as records."""


class LowFrequencyWarning(UserWarning):
    """Low-frequency input that is usable but not all a merge would want."""


@dataclasses.dataclass(frozen=True, eq=False)
class LowFrequencyTrace:
    """One component of one station. `component` is an orientation letter (E, N, Z, R, T, or any
    other with `azimuth_deg` and `dip_deg`, SEED convention: clockwise from north, down from
    horizontal); `back_azimuth_deg` is from the station to the source, when the file gives it."""

    station: str
    component: str
    data: np.ndarray
    dt: float
    start_s: float
    unit: str
    source: str
    azimuth_deg: float | None = None
    dip_deg: float | None = None
    back_azimuth_deg: float | None = None


def check_unit(unit):
    if unit not in UNITS:
        raise LowFrequencyError(f"unknown unit {unit!r}: expected one of {', '.join(UNITS)}")


def read_low_frequency(path, unit="cm/s2", origin_time=None):
    """The traces of a file, or of every file in a directory (names starting with '.' skipped).
    Files of a directory that ObsPy cannot read, such as StationXML beside the waveforms, are
    skipped with a `LowFrequencyWarning`.

    `unit` (a key of UNITS) is the unit of files read through ObsPy; NPZ and netCDF files laid
    out like records.npz hold acceleration in cm/s². `origin_time` is anything
    `obspy.UTCDateTime` accepts.
    """
    check_unit(unit)
    path = pathlib.Path(path)
    if path.is_dir():
        files = sorted(p for p in path.iterdir() if p.is_file() and not p.name.startswith("."))
    elif path.is_file():
        files = [path]
    else:
        raise LowFrequencyError(f"{path}: no such file or directory")
    if not files:
        raise LowFrequencyError(f"{path}: the directory holds no files")
    traces, unreadable = [], []
    for file in files:
        if file.suffix.lower() == ".npz" or file.suffix.lower() in NETCDF_SUFFIXES:
            if unit != "cm/s2":
                raise LowFrequencyError(
                    f"{file}: files laid out like records.npz hold acceleration in "
                    f"cm/s2; the unit {unit!r} applies to other formats"
                )
            reader = _read_npz if file.suffix.lower() == ".npz" else _read_netcdf
            traces.extend(reader(file))
            continue
        try:
            traces.extend(_read_obspy(file, unit, origin_time))
        except UnreadableError:
            if not path.is_dir():
                raise
            unreadable.append(file.name)
    if unreadable:
        if not traces:
            raise LowFrequencyError(f"{path}: ObsPy reads none of its files")
        warnings.warn(
            f"skipped the files ObsPy cannot read as records: {', '.join(unreadable)}",
            LowFrequencyWarning,
            stacklevel=2,
        )
    return traces


def traces_from_layout(acceleration, dt, components, station_names, start_s, source):
    """Traces of arrays laid out like records.npz: acceleration (component, station, sample)."""
    components = [str(c) for c in components]
    unknown = [c for c in components if c not in VELMORA_COMPONENTS]
    if unknown or len(components) != 3:
        raise LowFrequencyError(
            f"{source}: expected the components {', '.join(VELMORA_COMPONENTS)}, got {', '.join(components)}"
        )
    acceleration = np.asarray(acceleration, np.float64)
    if acceleration.ndim != 3 or acceleration.shape[:2] != (3, len(station_names)):
        raise LowFrequencyError(
            f"{source}: expected acceleration shaped (3, {len(station_names)}, samples), "
            f"got {acceleration.shape}"
        )
    return [
        LowFrequencyTrace(
            station=str(name),
            component=VELMORA_COMPONENTS[component],
            data=acceleration[c, i],
            dt=float(dt),
            start_s=float(start_s),
            unit="cm/s2",
            source=str(source),
        )
        for i, name in enumerate(station_names)
        for c, component in enumerate(components)
    ]


def _read_npz(file):
    try:
        with np.load(file) as arrays:
            starts = {key: float(arrays[key]) for key in NPZ_START_KEYS if key in arrays}
            if len(set(starts.values())) > 1:
                raise LowFrequencyError(
                    f"{file}: the times of the first sample differ: "
                    + ", ".join(f"{key} {value:g} s" for key, value in starts.items())
                )
            return traces_from_layout(
                arrays["acceleration"],
                float(arrays["dt"]),
                arrays["components"],
                arrays["station_name"],
                next(iter(starts.values()), 0.0),
                file,
            )
    except LowFrequencyError:
        raise
    except KeyError as error:
        raise LowFrequencyError(f"{file}: missing the array {error} of the layout of records.npz") from None
    except (OSError, ValueError) as error:
        raise LowFrequencyError(f"{file}: cannot read it as NPZ: {error}") from None


def _read_netcdf(file):
    """acceleration (component, station, time) with the coordinates `component`, `station` (names)
    and `time` (seconds after the origin time)."""
    import xarray

    try:
        with xarray.open_dataset(file) as data:
            acceleration = data["acceleration"].transpose("component", "station", "time")
            time_s = np.asarray(acceleration["time"].values, np.float64)
            if time_s.size < 2:
                raise LowFrequencyError(f"{file}: the time coordinate needs at least two samples")
            return traces_from_layout(
                acceleration.values,
                time_s[1] - time_s[0],
                acceleration["component"].values,
                acceleration["station"].values,
                time_s[0],
                file,
            )
    except LowFrequencyError:
        raise
    except (KeyError, ValueError) as error:
        raise LowFrequencyError(
            f"{file}: expected the variable acceleration (component, station, time) "
            f"with those coordinates: {error}"
        ) from None
    except OSError as error:
        raise LowFrequencyError(f"{file}: cannot read it as netCDF: {error}") from None


def _read_obspy(file, unit, origin_time):
    try:
        import obspy
    except ImportError:
        raise LowFrequencyError("reading low-frequency records needs ObsPy (pip install obspy)") from None
    try:
        stream = obspy.read(str(file))
    except Exception as error:  # ObsPy raises TypeError for unknown formats and others for broken files
        raise UnreadableError(f"{file}: ObsPy cannot read it: {error}") from None
    return traces_from_stream(stream, unit, origin_time, file)


def traces_from_stream(stream, unit, origin_time, source):
    """Traces of an ObsPy Stream; `source` names it in messages."""
    from obspy import UTCDateTime

    check_unit(unit)
    origin = UTCDateTime(0 if origin_time is None else origin_time)
    return [_trace(trace, source, unit, origin) for trace in stream]


def _trace(trace, source, unit, origin):
    stats = trace.stats
    sac = stats.get("sac", {})
    if "o" in sac:
        start_s = float(sac.get("b", 0.0)) - float(sac["o"])
    else:
        start_s = float(stats.starttime - origin)
    component = (stats.channel[-1:] or stats.component).upper()
    has_orientation = "cmpaz" in sac and "cmpinc" in sac
    return LowFrequencyTrace(
        station=stats.station,
        component=component,
        data=np.asarray(trace.data, np.float64),
        dt=float(stats.delta),
        start_s=start_s,
        unit=unit,
        source=str(source),
        # SAC gives the incidence from the upward vertical; SEED dips are down from horizontal.
        azimuth_deg=float(sac["cmpaz"]) if has_orientation else None,
        dip_deg=float(sac["cmpinc"]) - 90.0 if has_orientation else None,
        back_azimuth_deg=float(sac["baz"]) if "baz" in sac else None,
    )
