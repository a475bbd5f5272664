"""Reading the records a run wrote, records.npz or records.nc, as `Records`.

Anything that is not the records of a run is refused with a `RunDirectoryError` whose
message starts with the file and says what was expected and what was found: a file that
cannot be read, a missing array, acceleration that is not (component, station, sample) over
at least one station and two samples, a sampling interval that is not a positive number,
station positions that are not finite.
"""

import numpy as np

from ..files import NPZ_ERRORS
from ..records.provenance import Provenance
from ..records.records import Records
from ..scenario.stations import STATION_ARRAYS, StationTable
from .tables import missing_packages

NPZ_ARRAYS = ("acceleration", "dt", *STATION_ARRAYS)
PROVENANCE_FIELDS = ("velmora_version", "scenario_sha256", "command_line")


class RunDirectoryError(ValueError):
    """An output directory whose run cannot be compared: its files are missing, unreadable or
    not those of one run."""


def read_records(path):
    """The `Records` of the records.npz or records.nc at `path`, with their provenance when the
    file records it."""
    fields = _read_netcdf(path) if path.suffix == ".nc" else _read_npz(path)
    return _checked(path, **fields)


def _read_npz(path):
    try:
        archive = np.load(path)
    except NPZ_ERRORS as error:
        raise RunDirectoryError(f"{path}: cannot be read as NPZ: {error}") from None
    if not isinstance(archive, np.lib.npyio.NpzFile):
        raise RunDirectoryError(f"{path}: expected an NPZ archive of arrays, got a single array")
    with archive:
        missing = [name for name in NPZ_ARRAYS if name not in archive.files]
        if missing:
            raise RunDirectoryError(
                f"{path}: missing the array(s) {', '.join(missing)}; expected the records of 'velmora run'"
            )
        try:
            arrays = {name: archive[name] for name in archive.files}
        except NPZ_ERRORS as error:
            raise RunDirectoryError(f"{path}: cannot be read as NPZ: {error}") from None
    return dict(
        acceleration=arrays["acceleration"],
        dt=arrays["dt"],
        stations={name: arrays[name] for name in STATION_ARRAYS},
        start_time_s=arrays.get("start_time_s", np.float64(0.0)),
        provenance={name: arrays[name] for name in PROVENANCE_FIELDS if name in arrays},
    )


def _read_netcdf(path):
    """acceleration (component, station, time) with the station coordinates, `time` in seconds
    after the origin and the attributes `dt_s` and the provenance, as `xarray_io` writes them."""
    missing = missing_packages("netcdf")
    if missing:
        raise ImportError(f"{path}: reading it needs {' and '.join(missing)}: pip install 'velmora[xarray]'")
    import xarray

    try:
        data = xarray.open_dataset(path, engine="netcdf4")
    except (OSError, ValueError) as error:
        raise RunDirectoryError(f"{path}: cannot be read as netCDF: {error}") from None
    with data:
        if "dt_s" not in data.attrs:
            raise RunDirectoryError(
                f"{path}: missing the attribute dt_s; expected the records of 'velmora run'"
            )
        try:
            acceleration = data["acceleration"].transpose("component", "station", "time")
            coordinates = {
                name: acceleration["station" if name == "station_name" else name].values
                for name in STATION_ARRAYS
            }
            time_s = np.asarray(acceleration["time"].values, np.float64)
            values = acceleration.values
        except (KeyError, ValueError) as error:
            raise RunDirectoryError(
                f"{path}: expected the variable acceleration (component, station, time) with the "
                f"coordinates time, station and {', '.join(list(STATION_ARRAYS)[1:])}: {error}"
            ) from None
        except (OSError, RuntimeError) as error:
            raise RunDirectoryError(f"{path}: cannot be read as netCDF: {error}") from None
        # dt_s is the interval as the scenario gives it (0.01); the engine sampled the records
        # at its 32-bit value, which records.npz holds, and which the measures must use too.
        return dict(
            acceleration=values,
            dt=_engine_interval(data.attrs["dt_s"]),
            stations=coordinates,
            start_time_s=time_s[0] if time_s.size else np.float64(0.0),
            provenance={name: data.attrs[name] for name in PROVENANCE_FIELDS if name in data.attrs},
        )


def _engine_interval(dt_s):
    """The 32-bit interval the engine sampled at, for the interval as given; anything that is
    no number is passed on for the checks to refuse."""
    try:
        return float(np.float32(dt_s))
    except (TypeError, ValueError):
        return dt_s


def _checked(path, acceleration, dt, stations, start_time_s, provenance):
    acceleration = np.asarray(acceleration)
    if acceleration.dtype.kind not in "fiu" or acceleration.ndim != 3 or acceleration.shape[0] < 2:
        raise RunDirectoryError(
            f"{path}: acceleration: expected real numbers shaped (component, station, sample) "
            f"with the two horizontal components first, got {acceleration.dtype} shaped {acceleration.shape}"
        )
    count, samples = acceleration.shape[1:]
    if count == 0:
        raise RunDirectoryError(f"{path}: holds no stations; there is nothing to compare")
    if samples < 2:
        raise RunDirectoryError(f"{path}: acceleration: expected at least two samples, got {samples}")
    has_provenance = all(name in provenance for name in PROVENANCE_FIELDS)
    return Records(
        acceleration=acceleration,
        dt=_number(path, "dt", dt, positive=True),
        stations=_station_table(path, stations, count),
        start_time_s=_number(path, "start_time_s", start_time_s),
        provenance=Provenance(**{name: str(provenance[name]) for name in PROVENANCE_FIELDS})
        if has_provenance
        else None,
    )


def _station_table(path, stations, count):
    arrays = {}
    for name, values in stations.items():
        values = np.asarray(values)
        if values.shape != (count,):
            raise RunDirectoryError(
                f"{path}: {name}: expected one value for each of the {count} stations, got shape {values.shape}"
            )
        if name != "station_name" and values.dtype.kind not in "fiu":
            raise RunDirectoryError(f"{path}: {name}: expected numbers, got {values.dtype}")
        arrays[STATION_ARRAYS[name]] = values.astype(str) if name == "station_name" else values
    for name in ("latitude_deg", "longitude_deg"):
        if not np.all(np.isfinite(arrays[name])):
            raise RunDirectoryError(f"{path}: {name}: expected finite station positions")
    # records.nc holds the positions as given (35.02); the engine, and records.npz, at 32 bits.
    return StationTable.build(**arrays)


def _number(path, name, value, positive=False):
    """A scalar that must be a finite number, and above 0 when `positive`."""
    value = np.asarray(value)
    number = float(value) if value.shape == () and value.dtype.kind in "fiu" else None
    if number is None or not np.isfinite(number) or (positive and number <= 0):
        wanted = "a finite number above 0" if positive else "a finite number"
        got = number if number is not None else f"{value.dtype} shaped {value.shape}"
        raise RunDirectoryError(f"{path}: {name}: expected {wanted}, got {got}")
    return number
