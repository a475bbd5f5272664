"""measures.npz: the intensity measures of a run, with its stations and provenance.

A run directory keeps it beside (or, for a run that keeps no records, instead of) its records,
so that the comparison with ground-motion models and the maps read the measures rather than
computing them again. `read_measures` refuses, with a `MeasuresFileError` naming the file and
what was expected, anything that is not such a file.
"""

import dataclasses
import zipfile
import zlib

import numpy as np

from ..files import replacing
from ..records.provenance import Provenance
from ..scenario.stations import StationTable
from .station_measures import STATION_AXIS, measure_arrays, measures_from_arrays

MEASURES_FILE = "measures.npz"
STATION_ARRAYS = {
    "station_name": "name",
    "latitude_deg": "latitude_deg",
    "longitude_deg": "longitude_deg",
    "kappa_s": "kappa_s",
    "q_frequency_exponent": "q_frequency_exponent",
    "station_seed": "seed",
}
PROVENANCE_FIELDS = tuple(field.name for field in dataclasses.fields(Provenance))
# What a damaged NPZ archive raises: a zip without its directory, a member cut short or failing
# its checksum, an array header that does not parse, an object array.
NPZ_ERRORS = (OSError, ValueError, EOFError, zipfile.BadZipFile, zlib.error)


class MeasuresFileError(ValueError):
    """A file that is not the measures of a run."""


@dataclasses.dataclass(frozen=True, eq=False)
class MeasuresFile:
    """What measures.npz holds: the `StationMeasures`, their stations and, when recorded, the
    provenance of the run."""

    measures: object
    stations: StationTable
    provenance: Provenance | None


def write_measures(path, measures, stations, provenance=None):
    """Write `measures` of `stations` (a `StationTable` in the same order) to `path` as NPZ."""
    if len(stations) != measures.station_count:
        raise ValueError(f"expected {measures.station_count} stations for the measures, got {len(stations)}")
    arrays = measure_arrays(measures)
    arrays.update({key: getattr(stations, field) for key, field in STATION_ARRAYS.items()})
    if provenance is not None:
        arrays.update({name: np.array(value) for name, value in provenance.as_dict().items()})
    with replacing(path) as handle:
        np.savez(handle, **arrays)


def read_measures(path):
    """The `MeasuresFile` at `path`; `MeasuresFileError` for anything else."""
    try:
        archive = np.load(path)
    except NPZ_ERRORS as error:
        raise MeasuresFileError(f"{path}: cannot be read as NPZ: {error}") from None
    if not isinstance(archive, np.lib.npyio.NpzFile):
        raise MeasuresFileError(f"{path}: expected an NPZ archive of arrays, got a single array")
    with archive:
        try:
            arrays = {name: archive[name] for name in archive.files}
        except NPZ_ERRORS as error:
            raise MeasuresFileError(f"{path}: cannot be read as NPZ: {error}") from None
    missing = [name for name in STATION_ARRAYS if name not in arrays]
    try:
        measures = measures_from_arrays(arrays)
    except KeyError as error:
        missing.append(error.args[0])
    except (TypeError, ValueError) as error:
        raise MeasuresFileError(f"{path}: expected arrays of numbers: {error}") from None
    if missing:
        raise MeasuresFileError(f"{path}: expected the measures of a run, missing {'; '.join(missing)}")
    _check_shapes(path, measures, arrays)
    provenance = (
        Provenance(**{name: str(arrays[name]) for name in PROVENANCE_FIELDS})
        if all(name in arrays for name in PROVENANCE_FIELDS)
        else None
    )
    stations = StationTable.build(**{field: arrays[key] for key, field in STATION_ARRAYS.items()})
    return MeasuresFile(measures=measures, stations=stations, provenance=provenance)


def _check_shapes(path, measures, arrays):
    count = len(arrays["station_name"])
    for name, axis in STATION_AXIS.items():
        shape = getattr(measures, name).shape
        if len(shape) <= axis or shape[axis] != count:
            raise MeasuresFileError(
                f"{path}: {name}: expected one value per station on axis {axis} for {count} stations, "
                f"got shape {shape}"
            )
    for key in STATION_ARRAYS:
        if np.shape(arrays[key]) != (count,):
            raise MeasuresFileError(
                f"{path}: {key}: expected one value for each of the {count} stations, got shape "
                f"{np.shape(arrays[key])}"
            )
