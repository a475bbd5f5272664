"""Orientation-independent horizontal spectral acceleration: RotD50 and RotD100.

RotDnn(T) is the nn-th percentile, over rotation angles θ of the horizontal axes, of the
peak response of a 5 %-damped oscillator to the rotated acceleration
a_θ(t) = a₁(t)·cos θ + a₂(t)·sin θ (Boore, 2010, Bull. Seismol. Soc. Am. 100, 1830-1835).
The oscillator is linear, so its response to a_θ is u_θ = u₁·cos θ + u₂·sin θ: the two
components' displacement histories are computed once and only rotated. Angles run over
0°-179° in steps of 1°; the response at θ + 180° is the same up to sign. Pairs are taken a
block at a time, each block's peaks found for all its pairs at once (`rotated_peaks`).
RotD50 is the measure the NGA-West2 models predict.
"""

import numpy as np

from .spectra import BLOCK_SERIES, DAMPING, blocks, float_array, oscillator_displacement

ANGLES_DEG = np.arange(180.0)
STATION_CHUNK = BLOCK_SERIES
# Candidate samples pruned and rotated at once, so that the arrays of their projections stay small.
CANDIDATE_CHUNK = 2**11
SECTOR_DEG = 15.0


def _bounds(u1, u2, rotation):
    """A lower bound of every angle's peak for each pair (row) of `u1`, `u2` (pairs, samples):
    at each angle, the larger projection of the samples where |u₁|, |u₂| and the length
    √(u₁² + u₂²) peak; the bound is its smallest value over the angles. A sample shorter than
    the bound cannot be a peak at any angle."""
    length = np.hypot(u1, u2)
    rows = np.arange(u1.shape[0])[:, None]
    where = np.stack(
        [np.argmax(np.abs(u1), axis=-1), np.argmax(np.abs(u2), axis=-1), np.argmax(length, axis=-1)], 1
    )
    probes = np.stack([u1[rows, where], u2[rows, where]], axis=-1)  # (pairs, 3, 2)
    return length, np.min(np.max(np.abs(probes @ rotation), axis=1), axis=-1)


def _in_reach(samples, pair):
    """Which of the candidate `samples` (candidates, 2), ordered by `pair`, can be the peak
    at some angle. The half-circle of angles is cut into sectors of SECTOR_DEG about angles
    φ; at θ = φ + Δ, with p and q a sample's projections on φ and φ + 90°,
    |p|·cos h − |q|·sin h ≤ |u_θ| ≤ |p| + |q|·sin h for |Δ| ≤ h, half the sector. A sample
    whose upper value falls below the largest lower value of its pair, in every sector, is
    never a peak. The margin keeps a peak that rounding would put just below."""
    sector = np.radians(np.arange(0.0, 180.0, SECTOR_DEG))
    half = np.radians(SECTOR_DEG / 2.0)
    along = np.abs(samples[:, :1] * np.cos(sector) + samples[:, 1:] * np.sin(sector))
    across = np.roll(along, -len(sector) // 2, axis=1)  # the projection on φ + 90°
    starts = np.flatnonzero(np.diff(pair, prepend=-1))
    lower = np.maximum.reduceat(along * np.cos(half) - across * np.sin(half), starts, axis=0)
    upper = along + across * np.sin(half)
    return np.any(upper >= np.repeat(lower, np.diff(starts, append=len(pair)), axis=0) * (1.0 - 1e-9), axis=1)


def _block_peaks(u1, u2, rotation):
    """Peaks over time of the pairs (rows) of `u1`, `u2` at every angle of `rotation`. The
    samples that reach each pair's bound are gathered for all pairs, those out of reach of
    any peak dropped (`_in_reach`) and the rest rotated together, CANDIDATE_CHUNK samples at
    a time. A pair with no candidate (its records hold NaN) has NaN peaks."""
    length, bound = _bounds(u1, u2, rotation)
    candidate = length >= bound[:, None]
    pair = np.nonzero(candidate)[0]
    samples = np.stack([u1[candidate], u2[candidate]], axis=-1)  # pair by pair, in order
    peaks = np.full((u1.shape[0], rotation.shape[1]), np.nan)
    for start in range(0, len(pair), CANDIDATE_CHUNK):
        chunk = slice(start, start + CANDIDATE_CHUNK)
        kept = _in_reach(samples[chunk], pair[chunk])
        kept_samples, kept_pair = samples[chunk][kept], pair[chunk][kept]
        starts = np.flatnonzero(np.diff(kept_pair, prepend=-1))
        # Broadcast, not a matrix product: BLAS is slow on an inner dimension of 2.
        projected = kept_samples[:, :1] * rotation[0]
        projected += kept_samples[:, 1:] * rotation[1]
        np.abs(projected, out=projected)
        chunk_peaks = np.maximum.reduceat(projected, starts, axis=0)
        # A pair split between two chunks takes the larger of its two peaks.
        at = kept_pair[starts]
        peaks[at] = np.fmax(peaks[at], chunk_peaks)
    return peaks


def rotated_peaks(u1, u2, angles_deg=ANGLES_DEG):
    """Peak |u₁·cos θ + u₂·sin θ| over the last axis for every angle θ; the angle becomes the
    last axis of the result."""
    theta = np.radians(angles_deg)
    rotation = np.stack([np.cos(theta), np.sin(theta)])  # (2, angles)
    u1, u2 = np.broadcast_arrays(float_array(u1), float_array(u2))
    lead = u1.shape[:-1]
    u1, u2 = u1.reshape(-1, u1.shape[-1]), u2.reshape(-1, u2.shape[-1])
    peaks = np.empty((u1.shape[0], len(theta)))
    for block in blocks(u1):
        peaks[block] = _block_peaks(
            np.asarray(u1[block], np.float64), np.asarray(u2[block], np.float64), rotation
        )
    return peaks.reshape(*lead, len(theta))


def rotd_and_psa(acc_horizontal, dt, periods_s, percentiles=(50.0,), zeta=DAMPING):
    """RotD percentiles of 5 %-damped PSA for pairs of orthogonal horizontal records, and the
    PSA of each of the two records, from the same oscillator histories (the PSA equal to
    `spectra.pseudo_spectral_acceleration`'s).

    `acc_horizontal` is (2, stations, samples), the two components in any orthogonal pair of
    directions; the results are (len(percentiles), stations, periods) and (2, stations,
    periods), in the unit of `acc`.
    """
    acc = float_array(acc_horizontal)
    periods = np.asarray(periods_s, np.float64)
    omega2 = (2.0 * np.pi / periods) ** 2
    out = np.empty((len(percentiles), acc.shape[1], len(periods)))
    psa = np.empty((2, acc.shape[1], len(periods)))
    # Stations in chunks, one period at a time: the displacement histories take
    # 2 × chunk × samples floats.
    for start in range(0, acc.shape[1], STATION_CHUNK):
        chunk = slice(start, min(start + STATION_CHUNK, acc.shape[1]))
        pair = np.asarray(acc[:, chunk], np.float64)
        for p, period_s in enumerate(periods):
            u1, u2 = (oscillator_displacement(component, dt, period_s, zeta) for component in pair)
            for component, u in enumerate((u1, u2)):
                psa[component, chunk, p] = np.maximum(u.max(axis=-1), -u.min(axis=-1)) * omega2[p]
            peaks = rotated_peaks(u1, u2)  # (chunk, angles)
            out[:, chunk, p] = np.percentile(peaks, percentiles, axis=-1) * omega2[p]
    return out, psa


def rotd(acc_horizontal, dt, periods_s, percentiles=(50.0,), zeta=DAMPING):
    """RotD percentiles of 5 %-damped PSA for pairs of orthogonal horizontal records.

    `acc_horizontal` is (2, stations, samples), the two components in any orthogonal pair of
    directions; the result is (len(percentiles), stations, periods), in the unit of `acc`.
    """
    return rotd_and_psa(acc_horizontal, dt, periods_s, percentiles, zeta)[0]


def rotd50(acc_horizontal, dt, periods_s, zeta=DAMPING):
    """RotD50 PSA, (stations, periods), of (2, stations, samples) horizontal records."""
    return rotd(acc_horizontal, dt, periods_s, (50.0,), zeta)[0]
