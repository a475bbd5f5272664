"""Intensity measures of each station, taken from a block of records as soon as it exists.

`measure_block` reads a block of acceleration (component, station, sample) in cm/s² and returns
a `StationMeasures`: every array has the station axis explicit (after the component axis where
there is one), so the measures of chunks of stations join in station order
(`concatenate_measures`) and the summary, the comparison with ground-motion models and the maps
read them instead of the records.

The measures, per component unless said otherwise:
- PGA, PGV and PGD: peaks of |a|, |v| and |d|, v and d integrated by the trapezoidal rule from
  rest at the first sample, unfiltered. The method fills the band above about 1 Hz only, so
  PGD (and to a lesser degree PGV) lacks the long-period motion that dominates real
  displacement: read it as the high-frequency records' own, not as a prediction.
- 5 %-damped PSA at the given periods (`spectra.pseudo_spectral_acceleration`'s method); periods
  of 1 s and longer lie beyond the method's band.
- RotD50 and RotD100 of PGA and PSA, and RotD50 of PGV, over the two horizontal components (Boore, 2010, Bull.
  Seismol. Soc. Am. 100, 1830-1835), one value per station; the geometric mean of the two
  horizontals is derived from the per-component values (`geometric_mean`).
- Arias intensity Ia = π/(2g)·∫a²dt (Arias, 1970, in Seismic Design for Nuclear Power Plants,
  MIT Press, 438-483), in m/s, and the significant duration D5-95 (Trifunac and Brady, 1975,
  Bull. Seismol. Soc. Am. 65, 581-626): the time between 5 % and 95 % of Ia on the cumulative
  ∫a²dt (trapezoidal rule, times interpolated linearly between samples); NaN for a record
  without motion. The vertical holds the SV part alone, too weak to stand for vertical motion.
- the checks of each station's record (`quality.RecordFlags`).
"""

import dataclasses

import numpy as np

from . import rotd, spectra
from .quality import FLAGS, RecordFlags, check_records

STANDARD_GRAVITY_M_S2 = 9.80665
# The fractions of Arias intensity between which the significant duration runs.
DURATION_FRACTIONS = (0.05, 0.95)


@dataclasses.dataclass(frozen=True, eq=False)
class StationMeasures:
    """Measures of n stations: per-component arrays are (component, station[, period]),
    horizontal-pair arrays (station[, period]); accelerations in cm/s², velocity in cm/s,
    displacement in cm, Arias intensity in m/s, durations in s. `periods_s` are the PSA's."""

    periods_s: np.ndarray
    pga_cm_s2: np.ndarray
    pgv_cm_s: np.ndarray
    pgd_cm: np.ndarray
    psa_cm_s2: np.ndarray
    rotd50_pga_cm_s2: np.ndarray
    rotd100_pga_cm_s2: np.ndarray
    rotd50_psa_cm_s2: np.ndarray
    rotd100_psa_cm_s2: np.ndarray
    rotd50_pgv_cm_s: np.ndarray
    arias_intensity_m_s: np.ndarray
    significant_duration_5_95_s: np.ndarray
    flags: RecordFlags

    @property
    def station_count(self):
        return self.pga_cm_s2.shape[1]


# The arrays of a `StationMeasures` and where their station axis lies.
STATION_AXIS = {
    "pga_cm_s2": 1,
    "pgv_cm_s": 1,
    "pgd_cm": 1,
    "psa_cm_s2": 1,
    "rotd50_pga_cm_s2": 0,
    "rotd100_pga_cm_s2": 0,
    "rotd50_psa_cm_s2": 0,
    "rotd100_psa_cm_s2": 0,
    "rotd50_pgv_cm_s": 0,
    "arias_intensity_m_s": 1,
    "significant_duration_5_95_s": 1,
}


def geometric_mean(values):
    """Geometric mean of the two horizontal components (rows 0 and 1) of a per-component array."""
    return np.sqrt(values[0] * values[1])


def _row_blocks(acc):
    """Views of at most BLOCK_SERIES rows of `acc` (..., station, sample), with where each
    belongs in an array of its leading shape: views, not a reshaped copy, so that records the
    caller selected stations of (not contiguous) are not copied whole."""
    for lead in np.ndindex(acc.shape[:-2]):
        rows = acc[lead]
        for block in spectra.blocks(rows):
            yield (*lead, block), rows[block]


def arias_and_duration(acc, dt):
    """(Arias intensity in m/s, D5-95 in s) of every series of `acc` (..., station, sample;
    cm/s²)."""
    acc = spectra.float_array(acc)
    arias = np.empty(acc.shape[:-1])
    duration = np.empty(acc.shape[:-1])
    for where, rows in _row_blocks(acc):
        squared = np.square(np.asarray(rows, np.float64) / 100.0)
        cumulative = np.zeros_like(squared)
        np.cumsum(0.5 * dt * (squared[:, 1:] + squared[:, :-1]), axis=-1, out=cumulative[:, 1:])
        total = cumulative[:, -1]
        arias[where] = np.pi / (2.0 * STANDARD_GRAVITY_M_S2) * total
        start_s, end_s = (_fraction_time(cumulative, total, fraction, dt) for fraction in DURATION_FRACTIONS)
        duration[where] = end_s - start_s
    return arias, duration


def _fraction_time(cumulative, total, fraction, dt):
    """The time (s from the first sample) at which each row of the rising `cumulative` first
    reaches `fraction` of its `total`, interpolated linearly; NaN where the total is not positive."""
    target = fraction * total
    with np.errstate(invalid="ignore"):
        after = np.argmax(cumulative >= target[:, None], axis=-1)
    rows = np.arange(len(total))
    before = np.maximum(after - 1, 0)
    low, high = cumulative[rows, before], cumulative[rows, after]
    with np.errstate(invalid="ignore", divide="ignore"):
        share = np.where(high > low, (target - low) / (high - low), 0.0)
    time_s = (before + share) * dt
    return np.where(total > 0, time_s, np.nan)


def peak_velocity_and_displacement(acc, dt):
    """(PGV in cm/s, PGD in cm) of every series of `acc` (..., station, sample; cm/s²): v and d
    integrated by the trapezoidal rule from rest at the first sample."""
    acc = spectra.float_array(acc)
    pgv = np.empty(acc.shape[:-1])
    pgd = np.empty(acc.shape[:-1])
    for where, rows in _row_blocks(acc):
        velocity = spectra.velocity(rows, dt)
        pgv[where] = np.max(np.abs(velocity), axis=-1)
        pgd[where] = np.max(np.abs(spectra.velocity(velocity, dt)), axis=-1)
    return pgv, pgd


def rotd50_peak_velocity(horizontal, dt):
    """RotD50 of PGV (cm/s) over the two horizontal series of `horizontal` (2, station, sample;
    cm/s²), the velocity of a block of stations at a time."""
    horizontal = spectra.float_array(horizontal)
    rotated = np.empty(horizontal.shape[1])
    for block in spectra.blocks(horizontal[0]):
        velocity = [spectra.velocity(component[block], dt) for component in horizontal]
        rotated[block] = np.percentile(rotd.rotated_peaks(*velocity), 50.0, axis=-1)
    return rotated


def measure_block(acceleration, dt, periods_s=spectra.STANDARD_PERIODS_S):
    """The `StationMeasures` of a block of acceleration (3, station, sample) in cm/s², sampled
    every `dt` seconds, with PSA at `periods_s`."""
    acc = spectra.float_array(acceleration)
    if acc.ndim != 3 or acc.shape[0] != 3:
        raise ValueError(f"expected acceleration shaped (3, station, sample), got {acc.shape}")
    periods = np.asarray(periods_s, np.float64)
    horizontal = acc[:2]
    # One pass of the oscillators over the three components gives their PSA and the RotD.
    rotd_psa, psa = rotd.rotd_and_psa(acc, dt, periods, (50.0, 100.0))
    rotd_pga = np.percentile(rotd.record_rotated_peaks(horizontal), (50.0, 100.0), axis=-1)
    pgv, pgd = peak_velocity_and_displacement(acc, dt)
    arias, duration = arias_and_duration(acc, dt)
    return StationMeasures(
        periods_s=periods,
        pga_cm_s2=spectra.peak_ground_acceleration(acc),
        pgv_cm_s=pgv,
        pgd_cm=pgd,
        psa_cm_s2=psa,
        rotd50_pga_cm_s2=rotd_pga[0],
        rotd100_pga_cm_s2=rotd_pga[1],
        rotd50_psa_cm_s2=rotd_psa[0],
        rotd100_psa_cm_s2=rotd_psa[1],
        rotd50_pgv_cm_s=rotd50_peak_velocity(horizontal, dt),
        arias_intensity_m_s=arias,
        significant_duration_5_95_s=duration,
        flags=check_records(acc, dt),
    )


def concatenate_measures(parts):
    """The measures of consecutive chunks of stations, given in station order, as one."""
    parts = list(parts)
    if not parts:
        raise ValueError("expected the measures of at least one chunk of stations")
    periods = parts[0].periods_s
    for part in parts[1:]:
        if not np.array_equal(part.periods_s, periods):
            raise ValueError(f"expected measures at the same periods, got {part.periods_s} and {periods}")
    joined = {
        name: np.concatenate([getattr(part, name) for part in parts], axis=axis)
        for name, axis in STATION_AXIS.items()
    }
    flags = RecordFlags(
        **{flag: np.concatenate([getattr(part.flags, flag) for part in parts]) for flag in FLAGS}
    )
    return StationMeasures(periods_s=periods, flags=flags, **joined)


def measure_arrays(measures):
    """{name: array} of `measures`, the flags under `flag_<name>`: what a file stores."""
    arrays = {name: getattr(measures, name) for name in STATION_AXIS}
    arrays["periods_s"] = measures.periods_s
    arrays.update({f"flag_{flag}": getattr(measures.flags, flag) for flag in FLAGS})
    return arrays


def measures_from_arrays(arrays):
    """The `StationMeasures` of the {name: array} that `measure_arrays` gives. Raises KeyError
    whose argument names the arrays missing."""
    missing = [
        name for name in (*STATION_AXIS, "periods_s", *(f"flag_{f}" for f in FLAGS)) if name not in arrays
    ]
    if missing:
        raise KeyError(", ".join(missing))
    return StationMeasures(
        periods_s=np.asarray(arrays["periods_s"], np.float64),
        flags=RecordFlags(**{flag: np.asarray(arrays[f"flag_{flag}"], bool) for flag in FLAGS}),
        **{name: np.asarray(arrays[name], np.float64) for name in STATION_AXIS},
    )
