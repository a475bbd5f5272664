"""Low-frequency records of a scenario's finite fault by frequency-wavenumber integration.

Every subfault is a point double couple with its segment's strike, dip and rake, the moment
μ·A·D the stochastic engine gives it (μ of the layer holding the subfault's row), its rupture
time and a regularised Yoffe slip rate of its rise time; their motion is summed at each station
from a table of Green's functions of the scenario's layered crust (`_velmora_lf`). See "Finite-
fault motion at low frequencies" in docs/method.md for the method, its sampling and its limits.

The records share the time axis of `velmora.simulate`: the same dt, sample count and first
sample at -pre_event_s. `low_frequency_chunk` is a plain function of a scenario and a chunk of
its stations, so that threads and cluster workers give the same blocks to the bit.
"""

import dataclasses
import math
import os
import pathlib
import tempfile
from numbers import Real

import numpy as np

import _velmora_lf

from ..records.provenance import Provenance
from ..records.records import Records
from ..scenario.distance import local_east_north_km
from ..scenario.slip import MOMENT_GEOMETRY, rigidity_area
from .engine import sampling_interval
from .point_source import _crust_table
from .runner import check_run_arguments

__all__ = [
    "LowFrequencyMotion",
    "default_cache_dir",
    "low_frequency_chunk",
    "low_frequency_motion",
    "simulate_low_frequency",
]

# The table covers distances up to a multiple of this (km), so that stations added later or
# run in other chunks mostly find the same table on disk.
REACH_STEP_KM = 10.0


def low_frequency_description(fmax_hz):
    """What the low-frequency records hold and cannot do."""
    return (
        "Low-frequency synthetic acceleration: finite-fault frequency-wavenumber records, the "
        "complete wave field (P, S and surface waves, near field) of the scenario's 1-D layered "
        f"crust, valid below fmax_hz = {fmax_hz:g} Hz (a cosine taper from {0.5 * fmax_hz:g} Hz to "
        "zero at fmax_hz): no basins, no topography, no site terms (kappa, Vs30) beyond the "
        "crust's own layers."
    )


@dataclasses.dataclass(frozen=True, eq=False)
class LowFrequencyMotion:
    """Displacement (cm), velocity (cm/s) and acceleration (cm/s²), each shaped (component,
    station, sample), east, north, up; the first sample at `start_time_s` after the origin.
    `description` says what they hold: valid below fmax_hz only, for the 1-D crust."""

    displacement: np.ndarray
    velocity: np.ndarray
    acceleration: np.ndarray
    dt: float
    start_time_s: float
    description: str


def default_cache_dir():
    """Where tables of Green's functions are kept: velmora/green under $XDG_CACHE_HOME, or
    under ~/.cache when it is unset or empty."""
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return pathlib.Path(base) / "velmora" / "green"


def record_sample_count(scenario):
    """Samples of the engine's records: the integer part of duration/dt in 32-bit floats."""
    quotient = np.float32(scenario.record["duration_s"]) / np.float32(scenario.record["dt"])
    return int(quotient) if quotient > 0 else 0


def low_frequency_chunk(scenario, stations, fmax_hz=1.0, cache_dir=None, threads=1):
    """Acceleration (3, len(stations), n_time), float64, of `stations` (a chunk of the scenario's
    stations, or others): the same to the bit whatever the chunk and the threads."""
    return _motion(scenario, stations, fmax_hz, threads, cache_dir)[2]


def low_frequency_motion(scenario, stations=None, *, fmax_hz=1.0, threads=None, cache_dir=None):
    """`LowFrequencyMotion` of `stations` (default: the scenario's)."""
    stations = scenario.stations if stations is None else stations
    displacement, velocity, acceleration = _motion(scenario, stations, fmax_hz, threads, cache_dir)
    return LowFrequencyMotion(
        displacement=displacement,
        velocity=velocity,
        acceleration=acceleration,
        dt=sampling_interval(scenario),
        start_time_s=-scenario.pre_event_s,
        description=low_frequency_description(fmax_hz),
    )


def simulate_low_frequency(scenario, stations=None, *, fmax_hz=1.0, threads=None, cache_dir=None):
    """Low-frequency `Records` (acceleration, cm/s²) of `stations` (default: the scenario's), on
    the time axis of `velmora.simulate`, valid below `fmax_hz`.

    `threads` (default: the number of processors) compute the table and the stations; the
    table of Green's functions is kept in `cache_dir` (default: `default_cache_dir()`) and
    read from there by later runs of the same crust, fault depths, record and band. Bad
    arguments raise ValueError naming what to change, before any long work."""
    stations = scenario.stations if stations is None else stations
    acceleration = _motion(scenario, stations, fmax_hz, threads, cache_dir)[2]
    return Records(
        acceleration=acceleration,
        dt=sampling_interval(scenario),
        stations=stations.read_only_copy(),
        scenario=scenario,
        provenance=Provenance.of(scenario),
        start_time_s=-scenario.pre_event_s,
        description=low_frequency_description(fmax_hz),
    )


def _motion(scenario, stations, fmax_hz, threads, cache_dir):
    check_run_arguments(threads, None)
    if (
        isinstance(fmax_hz, bool)
        or not isinstance(fmax_hz, Real)
        or not math.isfinite(fmax_hz)
        or fmax_hz <= 0
    ):
        raise ValueError(f"fmax_hz must be a positive number of Hz, got {fmax_hz!r}")
    threads = (os.cpu_count() or 1) if threads is None else threads
    cache = _writable_directory(default_cache_dir() if cache_dir is None else pathlib.Path(cache_dir))
    if len(stations) == 0:
        empty = np.zeros((3, 0, record_sample_count(scenario)))
        return empty, empty.copy(), empty.copy()
    origin = (scenario.segments[0].latitude_deg, scenario.segments[0].longitude_deg)
    east, north = local_east_north_km(*origin, stations.latitude_deg, stations.longitude_deg)
    segments = [_segment(segment, scenario.crust, origin) for segment in scenario.segments]
    dt = sampling_interval(scenario)
    return _velmora_lf.finite_fault_motion(
        _crust_table(scenario.crust),
        segments,
        np.atleast_1d(east),
        np.atleast_1d(north),
        dt,
        record_sample_count(scenario),
        -float(scenario.pre_event_s),
        float(fmax_hz),
        _table_reach_km(scenario, stations, origin),
        threads,
        cache,
    )


def _writable_directory(path):
    """`path` as a string, made if missing; ValueError naming it when it cannot be written,
    before the table is computed rather than after."""
    try:
        path.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=path):
            pass
    except OSError as error:
        raise ValueError(
            f"cache_dir {str(path)!r} cannot hold the table: {error.strerror or error}"
        ) from None
    return str(path)


def _segment(segment, crust, origin):
    """The tuple `_velmora_lf.finite_fault_motion` takes for one segment."""
    top_east, top_north = local_east_north_km(*origin, segment.latitude_deg, segment.longitude_deg)
    slip = np.asarray(segment.slip, np.float64)
    geometry = {name: getattr(segment, name) for name in MOMENT_GEOMETRY}
    moment = 1e20 * slip * rigidity_area(slip.shape[0], crust, **geometry)[:, None]
    return (
        float(top_east),
        float(top_north),
        float(segment.top_depth_km),
        float(segment.strike_deg),
        float(segment.dip_deg),
        float(segment.rake_deg),
        float(segment.subfault_length_km),
        float(segment.subfault_width_km),
        moment,
        np.asarray(segment.rise_time_s, np.float64),
        np.asarray(segment.rupture_time_s, np.float64),
    )


def _corners_km(segment, origin):
    """East and north (km) of the four corners of a segment's surface projection."""
    top_east, top_north = local_east_north_km(*origin, segment.latitude_deg, segment.longitude_deg)
    rows, columns = segment.slip.shape
    strike, dip = math.radians(segment.strike_deg), math.radians(segment.dip_deg)
    half = 0.5 * columns * segment.subfault_length_km
    across = rows * segment.subfault_width_km * math.cos(dip)
    along = np.array([-half, half, -half, half])
    out = np.array([0.0, 0.0, across, across])
    return (
        top_east + along * math.sin(strike) + out * math.cos(strike),
        top_north + along * math.cos(strike) - out * math.sin(strike),
    )


def _table_reach_km(scenario, stations, origin):
    """The farthest any subfault can lie from the scenario's stations or `stations` (the
    farthest corner of a segment's surface projection bounds it), rounded up to REACH_STEP_KM:
    every chunk of the scenario's stations then uses the same table."""
    latitude = np.concatenate([scenario.stations.latitude_deg, stations.latitude_deg])
    longitude = np.concatenate([scenario.stations.longitude_deg, stations.longitude_deg])
    east, north = local_east_north_km(*origin, latitude, longitude)
    farthest = 0.0
    for segment in scenario.segments:
        corner_east, corner_north = _corners_km(segment, origin)
        distance = np.hypot(east[:, None] - corner_east[None, :], north[:, None] - corner_north[None, :])
        farthest = max(farthest, float(distance.max(initial=0.0)))
    return REACH_STEP_KM * math.ceil(farthest / REACH_STEP_KM + 1e-9)
