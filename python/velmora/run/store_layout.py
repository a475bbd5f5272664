"""The arrays of a store of a run: its records, its intensity measures, or both, chunked by
station as the run's chunks, and the group `progress` that marks each chunk complete.

`acceleration` is the (component, station, time) array of `Records.to_xarray`. The measures
are those of `measures.station_measures`, one array each under the same name: per component
(component, station), the horizontal pairs' RotD values (station), PSA with a `period` axis
last, and the checks of each record as `flag_<name>` (station). The coordinates along
`station` and the attributes are those of the records' dataset.
"""

import dataclasses

import numpy as np

from ..measures.quality import FLAGS
from ..measures.station_measures import STATION_AXIS
from ..records.facts import run_facts
from ..records.labels import UNITS
from ..records.records import COMPONENTS, STOCHASTIC

# The group of a store that records its run and which of its chunks are complete.
PROGRESS = "progress"

# The units of the measures, by the end of their names.
MEASURE_UNITS = (("_cm_s2", UNITS), ("_cm_s", "cm/s"), ("_cm", "cm"), ("_m_s", "m/s"), ("_s", "s"))


@dataclasses.dataclass(frozen=True)
class Contents:
    """What a store holds: the records when `records`, the measures at `periods_s` (s) unless
    it is None."""

    records: bool
    periods_s: tuple | None


def _units(name):
    return next(units for suffix, units in MEASURE_UNITS if name.endswith(suffix))


def _measure_arrays(measures):
    """{name: (dimension names, array, attributes)} of a chunk's `StationMeasures`."""
    arrays = {}
    for name, axis in STATION_AXIS.items():
        values = getattr(measures, name)
        dims = ("component", "station") if axis == 1 else ("station",)
        arrays[name] = (dims + ("period",) * (values.ndim - len(dims)), values, {"units": _units(name)})
    for flag in FLAGS:
        arrays[f"flag_{flag}"] = (
            ("station",),
            getattr(measures.flags, flag),
            {"long_name": f"record {flag}"},
        )
    return arrays


def create(
    path, scenario, stations, provenance, dt, sample_count, stations_per_chunk, key, contents, measures
):
    """The store at `path` with its coordinates and attributes, its empty arrays (measures shaped
    as `measures`, the first chunk's, when the store holds them) and the group `progress`,
    made last: a store without it was never ready to take a chunk. Returns the zarr group."""
    import xarray as xr
    import zarr

    from ..records import xarray_io

    facts = run_facts(scenario, stations, dt, COMPONENTS)
    coordinates = xarray_io.station_coordinates(stations, facts)
    coordinates["component"] = ("component", np.array(COMPONENTS, object))
    coordinates["time"] = xarray_io.time_coordinate(-scenario.pre_event_s, facts.interval_s, sample_count)
    if contents.periods_s is not None:
        coordinates["period"] = (
            "period",
            np.array(contents.periods_s),
            {"long_name": "PSA period", "units": "s"},
        )
    # Variable-length strings: Zarr has no settled encoding of fixed-width ones.
    for name in ("station", "station_code"):
        dims, values, attrs = coordinates[name]
        coordinates[name] = (dims, values.astype(object), attrs)
    attributes = dict(xarray_io.attributes(facts, provenance, STOCHASTIC), complete=False)
    xr.Dataset(coords=coordinates, attrs=attributes).to_zarr(path, mode="w", consolidated=False)
    group = zarr.open_group(path, mode="r+")
    count = len(stations)
    if contents.records:
        group.create_array(
            "acceleration",
            shape=(len(COMPONENTS), count, sample_count),
            chunks=(len(COMPONENTS), stations_per_chunk, sample_count),
            dtype=np.float32,
            fill_value=np.nan,
            dimension_names=("component", "station", "time"),
            attributes=xarray_io.acceleration_attributes(),
        )
    if measures is not None:
        for name, (dims, values, attrs) in _measure_arrays(measures).items():
            shape = tuple(count if dim == "station" else size for dim, size in zip(dims, values.shape))
            chunks = tuple(
                stations_per_chunk if dim == "station" else size for dim, size in zip(dims, values.shape)
            )
            group.create_array(
                name,
                shape=shape,
                chunks=chunks,
                dtype=values.dtype,
                fill_value=False if values.dtype == bool else np.nan,
                dimension_names=dims,
                attributes=attrs,
            )
    progress = group.create_group(
        PROGRESS, attributes={"run_key": key, "stations_per_chunk": stations_per_chunk}
    )
    progress.create_array(
        "chunk_complete",
        shape=(-(-count // stations_per_chunk),),
        chunks=(1,),
        dtype=bool,
        fill_value=False,
        attributes={"long_name": "whether every array of the chunk's stations is written"},
    )
    return group


def _station_slice(dims, chunk):
    return tuple(chunk if dim == "station" else slice(None) for dim in dims)


def write_chunk(group, index, chunk, block, measures, contents):
    """Write chunk `index` (the stations `chunk`): its records `block` when the store keeps
    records, its `measures` when it holds them, then its mark."""
    if contents.records:
        group["acceleration"][:, chunk, :] = block
    if measures is not None:
        for name, (dims, values, _) in _measure_arrays(measures).items():
            group[name][_station_slice(dims, chunk)] = values
    group[PROGRESS]["chunk_complete"][index] = True


def reads_back(group, index, chunk, contents):
    """Whether chunk `index` (the stations `chunk`) is marked complete and reads back whole: the
    records, and the PGA that every record has, finite. A machine that went down may have lost
    a chunk written just before its mark. Raises what reading a damaged chunk raises."""
    if not bool(group[PROGRESS]["chunk_complete"][index]):
        return False
    probes = (["acceleration"] if contents.records else []) + (
        ["pga_cm_s2"] if contents.periods_s is not None else []
    )
    return all(bool(np.isfinite(group[name][:, chunk]).all()) for name in probes)
