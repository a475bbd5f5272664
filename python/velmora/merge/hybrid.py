"""Broadband records: low-frequency records below a crossover, velmora's records above it.

velmora's stochastic method carries the physics of the high frequencies only; below about 1 Hz
its records are no model of the ground motion. The low-frequency records of a deterministic
method (wavenumber integration, finite differences, spectral elements) carry the long periods.
The merge low-passes the low-frequency records and high-passes velmora's at the crossover with
zero-phase Butterworth filters of the same order and sums them (see `filters`).

The rule that keeps content from being counted twice: at every frequency the two weights add
to one, G_lp + G_hp = 1, so each frequency is taken once, split between the two records; both
records must be usable wherever their weight is not small: the low-frequency records up to the
frequency where G_lp falls to 1 % (`scenario.crossover.lowpass_reach_hz`, 1.78 × the crossover for order 4), which
must lie below their Nyquist frequency and below the highest frequency their method resolves.
"""

import dataclasses
import warnings

import numpy as np

from ..records.records import Records, broadband_description
from ..scenario.crossover import check_crossover
from ..scenario.hypocentre import hypocentre
from . import filters
from .errors import BroadbandError, LowFrequencyError, LowFrequencyWarning
from .lowfreq import coverage_notes, low_frequency_acceleration, match_stations
from .lowfreq_read import LowFrequencyTrace, read_low_frequency, traces_from_layout, traces_from_stream


def as_traces(low_frequency, unit="cm/s2", origin_time=None):
    """Low-frequency traces from a path (file or directory), an ObsPy Stream, `Records`, or a
    sequence of `LowFrequencyTrace`."""
    if isinstance(low_frequency, Records):
        return traces_from_layout(
            low_frequency.acceleration,
            low_frequency.dt,
            low_frequency.components,
            low_frequency.stations.name,
            low_frequency.start_time_s,
            "low-frequency Records",
        )
    if hasattr(low_frequency, "traces") and hasattr(low_frequency, "select"):
        return traces_from_stream(low_frequency, unit, origin_time, "ObsPy Stream")
    if isinstance(low_frequency, (list, tuple)) and all(
        isinstance(t, LowFrequencyTrace) for t in low_frequency
    ):
        return list(low_frequency)
    return read_low_frequency(low_frequency, unit=unit, origin_time=origin_time)


def low_frequency_records(records, traces, epicentre_deg=None):
    """The traces matched to the stations of `records` and placed on their time axis as
    acceleration (cm/s², east/north/up), and sentences on their coverage of that axis."""
    matched = match_stations(traces, records.stations.name)
    return low_frequency_on_axis(
        matched,
        records.stations,
        records.dt,
        records.acceleration.shape[-1],
        records.start_time_s,
        epicentre_deg,
    )


def low_frequency_on_axis(matched, stations, dt, samples, start_time_s, epicentre_deg=None):
    """Traces matched to `stations` (see `match_stations`) as `Records` of acceleration on the
    time axis of `samples` samples every `dt` from `start_time_s`, and sentences on their
    coverage of it; refuses records that would lose most of their energy outside it."""
    notes = coverage_notes(matched, stations.name, dt, samples, start_time_s)
    acceleration = low_frequency_acceleration(matched, stations, dt, samples, epicentre_deg, start_time_s)
    return Records(acceleration=acceleration, dt=dt, stations=stations, start_time_s=start_time_s), notes


def merge_records(high, low, crossover_hz, order, low_label="low-frequency records", low_limits=""):
    """`low` low-passed plus `high` high-passed: records on the time axis of `high`, described
    as such, `low_label` naming the records below the crossover and `low_limits` saying what
    they cannot do, when it is known."""
    acceleration = filters.merge(high.acceleration, low.acceleration, high.dt, crossover_hz, order)
    merged = dataclasses.replace(
        high,
        acceleration=acceleration.astype(np.float32),
        description=broadband_description(crossover_hz, order, low_label, low_limits),
    )
    check_merged(merged)
    return merged


def check_merged(merged):
    """Refuse broadband records with samples that are not finite (from velmora's records, or
    from low-frequency records beyond what 32-bit records hold)."""
    bad = np.argwhere(~np.isfinite(merged.acceleration))
    if bad.size:
        component, station, sample = bad[0]
        stations = np.unique(bad[:, 1])
        raise BroadbandError(
            f"the broadband records of {len(stations)} station(s) hold samples that are not finite, "
            f"the first at {merged.stations.name[station]} component {merged.components[component]}, "
            f"{merged.time_s[sample]:.3f} s after the origin time"
        )


def broadband(
    records, low_frequency, crossover_hz=1.0, order=4, *, unit="cm/s2", origin_time=None, epicentre_deg=None
):
    """Broadband `Records`: `low_frequency` below `crossover_hz`, `records` (velmora's) above.

    `low_frequency` is a file or directory of records (any format ObsPy reads, or NPZ/netCDF laid
    out like records.npz), an ObsPy Stream, or `Records`. It is matched to the stations by name,
    rotated to east/north/up, resampled to the records' sampling interval, shifted to their time
    0 (the origin time; see `lowfreq_read` for where each file's time comes from) and turned
    from `unit` into acceleration in cm/s². `epicentre_deg` (latitude, longitude; default: the
    hypocentre of the records' scenario) gives the back-azimuth of radial/transverse components
    whose files do not. Records that end early or lose motion outside the time axis raise a
    `LowFrequencyWarning`; records that would lose most of their energy, or hold samples that
    are not finite, or gaps, a `LowFrequencyError`. Broadband records that come out with
    samples that are not finite raise a `BroadbandError`.
    """
    if epicentre_deg is None and records.scenario is not None:
        centre = hypocentre(records.scenario.segments)
        epicentre_deg = (centre.latitude_deg, centre.longitude_deg)
    traces = as_traces(low_frequency, unit, origin_time)
    if not traces:
        raise LowFrequencyError("no low-frequency records")
    matched = match_stations(traces, records.stations.name)
    samples = records.acceleration.shape[-1]
    check_crossover(
        crossover_hz, order, records.dt, max(group[0].dt for group in matched), samples * records.dt
    )
    low, notes = low_frequency_on_axis(
        matched, records.stations, records.dt, samples, records.start_time_s, epicentre_deg
    )
    for note in notes:
        warnings.warn(note, LowFrequencyWarning, stacklevel=2)
    return merge_records(records, low, crossover_hz, order)
