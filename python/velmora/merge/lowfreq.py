"""Low-frequency records on the time axis of velmora's records: matched to the stations,
rotated to east/north/up, resampled, shifted to the origin time and turned into acceleration.

Time: sample k of the result is at grid_start_s + k·dt after the origin time, as in velmora's
records (whose first sample lies their pre-event time before the origin). The low-frequency
record is zero before its first sample and after its last; samples before the start or after
the end of velmora's records are dropped (`coverage_notes` says when that drops motion, or
when a record ends early, and refuses a record that would lose most of its motion).
"""

import collections
import fractions
import math
import warnings

import numpy as np

from ..records.labels import station_codes
from ..scenario.reading import FLOAT32_MAX
from . import orientation
from .errors import LowFrequencyError, LowFrequencyWarning
from .lowfreq_read import UNITS, check_trace

# Largest whole numbers of the resampling ratio, and how far the ratio of the sampling intervals
# may be from it: sampling intervals stored as 32-bit floats (SAC, velmora) are off by ~1e-8.
MAX_RATIO_TERM = 1000
RATIO_TOLERANCE = 1e-6
# Share of a record's energy (sum of squares) that may fall outside velmora's time axis unnoted,
# and beyond which the record is refused: a record that loses most of its motion is almost
# always one whose clock is not the origin time's (a file with its own clock and no origin).
DROPPED_ENERGY_NOTE = 0.01
DROPPED_ENERGY_REFUSAL = 0.5


def match_stations(traces, station_names):
    """The traces of each station, a list per station in station order.

    A trace belongs to the station of its name, else of the one name equal to it ignoring case,
    else of the station code velmora's MiniSEED and SAC files give the station. Stations without
    records are an error; records of stations not in the table are warned of.
    """
    by_key = collections.defaultdict(list)
    for trace in traces:
        by_key[trace.station].append(trace)
    names = [str(n) for n in station_names]
    folded = collections.defaultdict(list)
    for name in names:
        folded[name.casefold()].append(name)
    by_code = dict(zip(station_codes(names), names))
    matched = collections.defaultdict(list)
    unmatched = []
    for key, group in by_key.items():
        candidates = [key] if key in names else folded.get(key.casefold(), [])
        if not candidates and key in by_code:
            candidates = [by_code[key]]
        if not candidates:
            unmatched.append(key)
        elif len(candidates) > 1:
            raise LowFrequencyError(
                f"low-frequency station {key!r} matches the stations "
                f"{', '.join(candidates)} ignoring case; name them exactly"
            )
        else:
            matched[candidates[0]].extend(group)
    missing = [name for name in names if name not in matched]
    if missing:
        raise LowFrequencyError(
            f"no low-frequency records for {_listing(missing, 'station')}"
            + (f"; the records hold {_listing(unmatched, 'other station')}" if unmatched else "")
        )
    if unmatched:
        warnings.warn(
            f"ignored the low-frequency records of {_listing(unmatched, 'station')} not in the scenario",
            LowFrequencyWarning,
            stacklevel=2,
        )
    return [_three_components(name, matched[name]) for name in names]


def _listing(names, noun, shown=10):
    head = ", ".join(repr(n) for n in names[:shown])
    more = f" and {len(names) - shown} more" if len(names) > shown else ""
    return f"{len(names)} {noun}{'s' if len(names) != 1 else ''}: {head}{more}"


def _three_components(name, traces):
    for trace in traces:
        check_trace(trace)
    components = [t.component for t in traces]
    if len(traces) != 3 or len(set(components)) != 3:
        repeated = sorted({c for c in components if components.count(c) > 1})
        raise LowFrequencyError(
            f"station {name}: expected three components, got {len(traces)} "
            f"({', '.join(components)}) from {', '.join(sorted({t.source for t in traces}))}"
            + (
                f"; {', '.join(repeated)} more than once: a record in pieces must be joined first"
                if repeated
                else ""
            )
        )
    first = traces[0]
    for trace in traces[1:]:
        if (
            trace.dt != first.dt
            or trace.data.size != first.data.size
            or abs(trace.start_s - first.start_s) > 1e-3 * first.dt
            or trace.unit != first.unit
        ):
            raise LowFrequencyError(
                f"station {name}: its components differ in sampling interval, start, "
                "length or unit; they must share one time axis"
            )
    return traces


def sample_ratio(dt_from, dt_to):
    """Whole numbers (up, down) with up/down = dt_from/dt_to, for `signal.resample_poly`."""
    dt_from, dt_to = float(dt_from), float(dt_to)
    ratio = fractions.Fraction(dt_from / dt_to).limit_denominator(MAX_RATIO_TERM)
    if ratio.numerator > MAX_RATIO_TERM or abs(float(ratio) * dt_to / dt_from - 1.0) > RATIO_TOLERANCE:
        raise LowFrequencyError(
            f"the sampling intervals {dt_from:g} s and {dt_to:g} s are not in a ratio of "
            f"whole numbers up to {MAX_RATIO_TERM}"
        )
    return ratio.numerator, ratio.denominator


def delayed(series, fraction):
    """`series` (samples last) delayed by `fraction` of a sample, by a phase shift of its Fourier
    transform; zero padding keeps the shift from wrapping the end onto the start."""
    from scipy import fft

    n = series.shape[-1]
    length = fft.next_fast_len(n + 64, real=True)
    spectrum = fft.rfft(series, length, axis=-1)
    spectrum *= np.exp(-2j * np.pi * np.fft.rfftfreq(length) * fraction)
    return fft.irfft(spectrum, length, axis=-1)[..., :n]


def onto_grid(series, dt, start_s, grid_dt, grid_samples):
    """`series` (samples last; first sample at `start_s`, one every `dt`) at k·grid_dt for k in
    range(grid_samples): resampled with an anti-aliasing polyphase filter, then shifted."""
    from scipy import signal

    up, down = sample_ratio(dt, grid_dt)
    resampled = signal.resample_poly(series, up, down, axis=-1) if (up, down) != (1, 1) else series
    offset = start_s / grid_dt
    whole = math.floor(offset + 1e-6)
    if abs(offset - whole) > 1e-6:
        resampled = delayed(resampled, offset - whole)
    out = np.zeros(series.shape[:-1] + (grid_samples,))
    first, last = max(whole, 0), min(whole + resampled.shape[-1], grid_samples)
    if first < last:
        out[..., first:last] = resampled[..., first - whole : last - whole]
    return out


def to_acceleration(series, dt, unit):
    """Acceleration in cm/s² of a series in `unit`, by central differences on the fine grid."""
    derivatives, factor = UNITS[unit]
    for _ in range(derivatives):
        series = np.gradient(series, dt, axis=-1)
    return factor * series


def low_frequency_acceleration(matched, stations, grid_dt, grid_samples, epicentre=None, grid_start_s=0.0):
    """Acceleration (3, station, sample) in cm/s² on velmora's time axis, east/north/up; the
    axis starts `grid_start_s` after the origin time."""
    out = np.zeros((3, len(stations), grid_samples))
    for i, traces in enumerate(matched):
        back_azimuth = None
        if epicentre is not None and any(orientation.needs_back_azimuth(t) for t in traces):
            back_azimuth = orientation.back_azimuth_deg(
                float(stations.latitude_deg[i]), float(stations.longitude_deg[i]), epicentre
            )
        enu = orientation.east_north_up(traces, back_azimuth)
        first = traces[0]
        out[:, i] = to_acceleration(
            onto_grid(enu, first.dt, first.start_s - grid_start_s, grid_dt, grid_samples), grid_dt, first.unit
        )
    _check_range(out, stations.name)
    return out


def _refuse_lost(lost, grid_start_s, end_s):
    """Refuse the records of `lost`, (station, share of energy outside, first and last time)."""
    name, _, first_s, last_s = lost[0]
    shares = ", ".join(f"{n} ({100.0 * share:.0f} %)" for n, share, _, _ in lost[:10])
    more = f" and {len(lost) - 10} more" if len(lost) > 10 else ""
    raise LowFrequencyError(
        f"low-frequency records would lose most of their energy outside the records' time axis, "
        f"{grid_start_s:g} s to {end_s:g} s after the origin time: share lost at {shares}{more} (the "
        f"record of {name} runs from {first_s:.1f} s to {last_s:.1f} s); if their files keep their "
        "own clock, give the origin time in that clock (--origin-time)"
    )


def _check_range(acceleration, station_names):
    """Refuse acceleration that 32-bit broadband records cannot hold (its inputs were finite, so
    only samples huge enough to overflow in the conversion or differentiation get here)."""
    peak = np.max(np.abs(acceleration), axis=(0, 2))
    beyond = np.flatnonzero(~(peak <= FLOAT32_MAX))
    if beyond.size:
        raise LowFrequencyError(
            f"station {station_names[beyond[0]]}: its low-frequency acceleration reaches "
            f"{peak[beyond[0]]:.3g} cm/s2, beyond what 32-bit records hold; check the records' unit"
        )


def coverage_notes(matched, station_names, grid_dt, grid_samples, grid_start_s=0.0):
    """Sentences on records that end before velmora's, or lose motion outside its time axis
    (which starts `grid_start_s` after the origin time); records that would lose most of their
    energy are refused."""
    end_s = grid_start_s + grid_dt * grid_samples
    early, cut, lost = [], [], []
    for name, traces in zip(station_names, matched):
        first = traces[0]
        times = first.start_s + first.dt * np.arange(first.data.size)
        # A record spans one interval past its last sample; a fine sample short of the end is no gap.
        if times[-1] + first.dt < end_s - grid_dt:
            early.append(f"{name} ({times[-1]:.1f} s)")
        energy = sum(np.square(t.data) for t in traces)
        outside = float(energy[(times < grid_start_s) | (times >= end_s)].sum())
        share = outside / float(energy.sum()) if outside > 0.0 else 0.0
        if share > DROPPED_ENERGY_REFUSAL:
            lost.append((name, share, times[0], times[-1]))
        elif share > DROPPED_ENERGY_NOTE:
            cut.append(f"{name} ({100.0 * share:.0f} %)")
    if lost:
        _refuse_lost(lost, grid_start_s, end_s)
    notes = []
    if early:
        notes.append(
            f"low-frequency records end before the records' {end_s:g} s at {', '.join(early)}; "
            "after their end the broadband records hold velmora's high frequencies only"
        )
    if cut:
        notes.append(
            f"low-frequency motion before {grid_start_s:g} s or after {end_s:g} s is dropped: "
            f"share of energy dropped at {', '.join(cut)}"
        )
    return notes
