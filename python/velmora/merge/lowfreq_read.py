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
  `start_s` (default 0); for netCDF, the first value of the time coordinate: seconds, or dates
  less `origin_time`.

A record with gaps is refused: ObsPy reads it as several pieces of one channel, or, merged
without filling, as a masked array; filling a gap is a choice about the ground motion that
only the user can make.
"""

import collections
import dataclasses
import math
import pathlib
import warnings
import zipfile
import zlib

import numpy as np

from .errors import LowFrequencyError, LowFrequencyWarning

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
# How far a step of a netCDF time coordinate may be from the usual (median) step, as a share of it:
# times stored as 32-bit floats are off by ~1e-7 of their value, a few 1e-4 of a step.
TIME_STEP_TOLERANCE = 1e-2
# The orientation fields of a trace and the SAC headers they come from.
ORIENTATION_HEADERS = {"azimuth_deg": "cmpaz", "dip_deg": "cmpinc", "back_azimuth_deg": "baz"}


class UnreadableError(LowFrequencyError):
    """A file that ObsPy cannot read as records."""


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


def check_trace(trace):
    """Refuse a trace that cannot be placed on a time axis: a sampling interval that is not
    positive, a start or an orientation that is not finite, no samples, or samples that are
    not finite (named by their time after the origin time)."""
    where = f"{trace.source}: station {trace.station} component {trace.component}"
    if not (math.isfinite(trace.dt) and trace.dt > 0.0):
        raise LowFrequencyError(f"{where}: expected a positive sampling interval, got {trace.dt!r} s")
    if not math.isfinite(trace.start_s):
        raise LowFrequencyError(
            f"{where}: expected a finite time of the first sample after the origin time, got {trace.start_s!r} s"
        )
    if trace.data.size == 0:
        raise LowFrequencyError(f"{where}: expected samples, the record holds none")
    bad = np.flatnonzero(~np.isfinite(trace.data))
    if bad.size:
        raise LowFrequencyError(
            f"{where}: expected finite samples, got {bad.size} that are not, the first "
            f"({trace.data[bad[0]]}) at {trace.start_s + bad[0] * trace.dt:.3f} s after the origin time"
        )
    for field, header in ORIENTATION_HEADERS.items():
        value = getattr(trace, field)
        if value is not None and not math.isfinite(value):
            raise LowFrequencyError(f"{where}: expected a finite {field} (SAC {header}), got {value!r}")


def origin_utc(origin_time, name="origin time"):
    """`origin_time` (anything `obspy.UTCDateTime` accepts; None: 1970-01-01T00:00:00) as a
    `UTCDateTime`; `name` names it in the message when it cannot be read."""
    from obspy import UTCDateTime

    try:
        return UTCDateTime(0 if origin_time is None else origin_time)
    except Exception as error:  # UTCDateTime raises TypeError or ValueError for text it cannot read
        raise LowFrequencyError(
            f"{name} {origin_time!r}: expected a UTC time such as 2020-01-01T00:00:00 ({error})"
        ) from None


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
            if file.suffix.lower() == ".npz":
                traces.extend(_read_npz(file))
            else:
                traces.extend(_read_netcdf(file, origin_time))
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
            starts = {key: _npz_number(arrays, key, file) for key in NPZ_START_KEYS if key in arrays}
            if len(set(starts.values())) > 1:
                raise LowFrequencyError(
                    f"{file}: the times of the first sample differ: "
                    + ", ".join(f"{key} {value:g} s" for key, value in starts.items())
                )
            return traces_from_layout(
                arrays["acceleration"],
                _npz_number(arrays, "dt", file),
                arrays["components"],
                arrays["station_name"],
                next(iter(starts.values()), 0.0),
                file,
            )
    except LowFrequencyError:
        raise
    except KeyError as error:
        raise LowFrequencyError(f"{file}: missing the array {error} of the layout of records.npz") from None
    # A truncated or damaged archive fails in the zip directory, in a member's decompression or
    # in its array header.
    except (OSError, ValueError, EOFError, zipfile.BadZipFile, zlib.error) as error:
        raise LowFrequencyError(f"{file}: cannot read it as NPZ: {error}") from None


def _npz_number(arrays, key, file):
    value = np.asarray(arrays[key])
    if value.ndim != 0 or value.dtype.kind not in "iuf":
        raise LowFrequencyError(
            f"{file}: {key}: expected one number, got an array of {value.dtype} shaped {value.shape}"
        )
    number = float(value)
    if not math.isfinite(number):
        raise LowFrequencyError(f"{file}: {key}: expected a finite number, got {number}")
    return number


def _read_netcdf(file, origin_time):
    """acceleration (component, station, time) with the coordinates `component`, `station` (names)
    and `time` (seconds after the origin time, or dates)."""
    import xarray

    try:
        with xarray.open_dataset(file) as data:
            acceleration = data["acceleration"].transpose("component", "station", "time")
            time_s = _seconds_after_origin(acceleration["time"].values, origin_time, file)
            return traces_from_layout(
                acceleration.values,
                _time_step_s(time_s, file),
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


def _seconds_after_origin(time, origin_time, file):
    """A time coordinate in seconds after the origin time: numbers are seconds already, dates
    are taken less `origin_time` (see `origin_utc`), durations converted."""
    if time.dtype.kind == "M":
        origin = np.datetime64(origin_utc(origin_time).ns, "ns")
        return (time - origin) / np.timedelta64(1, "s")
    if time.dtype.kind == "m":
        return time / np.timedelta64(1, "s")
    if time.dtype.kind in "iuf":
        return np.asarray(time, np.float64)
    raise LowFrequencyError(f"{file}: time: expected seconds or dates, got values of type {time.dtype}")


def _time_step_s(time_s, file):
    """The sampling interval of a time coordinate, which must be regular."""
    if time_s.size < 2:
        raise LowFrequencyError(f"{file}: the time coordinate needs at least two samples")
    steps = np.diff(time_s)
    usual = np.median(steps)
    off = np.flatnonzero(~(np.abs(steps - usual) <= TIME_STEP_TOLERANCE * abs(usual)))
    if off.size or not usual > 0.0:
        at = off[0] if off.size else 0
        raise LowFrequencyError(
            f"{file}: time: expected a regular time axis, rising, got a step of {steps[at]:g} s after "
            f"{time_s[at]:g} s where the usual step is {usual:g} s"
        )
    return (time_s[-1] - time_s[0]) / (time_s.size - 1)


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
    check_unit(unit)
    origin = origin_utc(origin_time)
    _refuse_gaps(stream, origin, source)
    return [_trace(trace, source, unit, origin) for trace in stream]


def _refuse_gaps(stream, origin, source):
    """Refuse a channel that comes in pieces or with masked samples, naming where it breaks."""
    pieces = collections.defaultdict(list)
    for trace in stream:
        pieces[trace.id].append(trace)
    for group in pieces.values():
        stats = group[0].stats
        where = f"{source}: station {stats.station} channel {stats.channel}"
        remedy = "fill its gaps first (for example with ObsPy's Stream.merge and a fill_value)"
        if len(group) > 1:
            group.sort(key=lambda t: t.stats.starttime)
            earlier, later = group[0], group[1]
            end_s = _start_s(earlier, origin, source) + (earlier.stats.npts - 1) * earlier.stats.delta
            raise LowFrequencyError(
                f"{where}: comes in {len(group)} pieces (a record with gaps or overlaps), the first "
                f"break between {end_s:.3f} s and {_start_s(later, origin, source):.3f} s after the origin "
                f"time; {remedy}"
            )
        masked = np.flatnonzero(np.ma.getmaskarray(group[0].data))
        if masked.size:
            first_s = _start_s(group[0], origin, source) + masked[0] * stats.delta
            raise LowFrequencyError(
                f"{where}: {masked.size} samples are masked (gaps of a merged record), the first at "
                f"{first_s:.3f} s after the origin time; {remedy}"
            )


def _start_s(trace, origin, source):
    """Time of a trace's first sample after the origin time (see the module's description)."""
    stats = trace.stats
    sac = stats.get("sac", {})
    if "o" not in sac:
        return float(stats.starttime - origin)
    reference, origin_s = float(sac.get("b", 0.0)), float(sac["o"])
    if not (math.isfinite(reference) and math.isfinite(origin_s)):
        raise LowFrequencyError(
            f"{source}: station {stats.station} channel {stats.channel}: expected finite SAC headers b and o "
            f"(the first sample and the origin time after the reference time), got {reference!r} and {origin_s!r}"
        )
    return reference - origin_s


def _trace(trace, source, unit, origin):
    stats = trace.stats
    sac = stats.get("sac", {})
    start_s = _start_s(trace, origin, source)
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
