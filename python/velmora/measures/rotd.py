"""Orientation-independent horizontal spectral acceleration: RotD50 and RotD100.

RotDnn(T) is the nn-th percentile, over rotation angles θ of the horizontal axes, of the
peak response of a 5 %-damped oscillator to the rotated acceleration
a_θ(t) = a₁(t)·cos θ + a₂(t)·sin θ (Boore, 2010, Bull. Seismol. Soc. Am. 100, 1830-1835).
The oscillator is linear, so its response to a_θ is u_θ = u₁·cos θ + u₂·sin θ: the two
components' displacement histories are computed once and only rotated. Angles run over
0°-179° in steps of 1°; the response at θ + 180° is the same up to sign. Pairs are taken a
block at a time, each block's peaks found for all its pairs at once (`rotated_peaks`).
RotD50 is the measure the NGA-West2 models predict. `rotd_and_psa` and `record_rotated_peaks`
run the oscillators and the rotation compiled (`_velmora_measures`, which prunes the samples by
their length and by sector, and gives the same peaks); `rotated_peaks` below serves any angles.

A sample uᵢ is the peak at θ only if its projection there is at least its neighbours':
(uᵢ − uᵢ₋₁)·e ≥ 0 and (uᵢ − uᵢ₊₁)·e ≥ 0 for e = ±(cos θ, sin θ), the arc of directions
within 90° of both differences (`_arcs`). A smooth response (long periods) turns little from
one sample to the next, so each sample's arc spans a few angles and only those are evaluated;
a rough one (short periods) has wide arcs, and its candidates are rather pruned by sector and
rotated to every angle. Both give the peaks of rotating every sample to every angle.
"""

import numpy as np

import _velmora_measures

from .spectra import BLOCK_SERIES, DAMPING, blocks, filter_table, float_array

ANGLES_DEG = np.arange(180.0)
STATION_CHUNK = BLOCK_SERIES
# cos θ and sin θ at ANGLES_DEG, the table the compiled peaks rotate by.
ROTATION = np.stack([np.cos(np.radians(ANGLES_DEG)), np.sin(np.radians(ANGLES_DEG))])
# Candidate samples pruned and rotated at once, so that the arrays of their projections stay small.
CANDIDATE_CHUNK = 2**11
SECTOR_DEG = 15.0
# A grid angle on the very edge of a sample's arc is kept: the edges come from arctan2 of
# differences, a few ulp off.
EDGE_DEG = 1e-6
# Beyond this many angles an arc spans on average, rotating the candidates left by the sector
# test to every angle is cheaper than evaluating each arc's angles (measured on the strike-slip
# example's records: 55 to 90 angles at 0.01-0.1 s, 3 to 12 at 0.5-10 s).
WIDEST_MEAN_ARC = 20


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


def _arcs(u1, u2, pair, time):
    """(centre, half width) in degrees of the arc of directions e along which each candidate
    sample (`pair`, `time`) of `u1`, `u2` projects at least as far as both its neighbours: the
    directions within 90° of both differences from them. A missing neighbour (the first and
    last samples) or one equal to the sample sets no condition."""
    x, y = u1[pair, time], u2[pair, time]
    differences = []
    for neighbour in (np.maximum(time - 1, 0), np.minimum(time + 1, u1.shape[1] - 1)):
        dx, dy = x - u1[pair, neighbour], y - u2[pair, neighbour]
        differences.append((np.degrees(np.arctan2(dy, dx)), (dx == 0) & (dy == 0)))
    (before_deg, still_before), (after_deg, still_after) = differences
    turn_deg = (after_deg - before_deg + 180.0) % 360.0 - 180.0
    centre_deg = np.where(
        still_before, after_deg, np.where(still_after, before_deg, before_deg + turn_deg / 2.0)
    )
    half_deg = np.where(still_before | still_after, 90.0, 90.0 - np.abs(turn_deg) / 2.0)
    return centre_deg, np.where(still_before & still_after, 180.0, half_deg)


def _peaks_on_arcs(peaks, samples, pair, centre_deg, half_deg, rotation):
    """Raise `peaks` (pairs, angles) to each sample's projection at the grid angles of its arc."""
    n_angles = rotation.shape[1]
    low = np.ceil(centre_deg - half_deg - EDGE_DEG)
    count = np.floor(centre_deg + half_deg + EDGE_DEG) - low + 1
    whole = count >= n_angles
    low = np.where(whole, 0, low).astype(np.int64)
    count = np.where(whole, n_angles, np.maximum(count, 0)).astype(np.int64)
    which = np.repeat(np.arange(len(samples)), count)
    first = np.cumsum(count) - count
    angle = (low[which] + np.arange(len(which)) - first[which]) % n_angles
    values = samples[which, 0] * rotation[0, angle]
    values += samples[which, 1] * rotation[1, angle]
    np.maximum.at(peaks, (pair[which], angle), np.abs(values))


def _peaks_at_every_angle(peaks, samples, pair, rotation):
    """Raise `peaks` (pairs, angles) to the projections at every angle of the `samples` that
    the sector test leaves."""
    kept = _in_reach(samples, pair)
    kept_samples, kept_pair = samples[kept], pair[kept]
    starts = np.flatnonzero(np.diff(kept_pair, prepend=-1))
    # Broadcast, not a matrix product: BLAS is slow on an inner dimension of 2.
    projected = kept_samples[:, :1] * rotation[0]
    projected += kept_samples[:, 1:] * rotation[1]
    np.abs(projected, out=projected)
    at = kept_pair[starts]
    peaks[at] = np.maximum(peaks[at], np.maximum.reduceat(projected, starts, axis=0))


def _block_peaks(u1, u2, rotation):
    """Peaks over time of the pairs (rows) of `u1`, `u2` at every angle of `rotation`. The
    samples that reach each pair's bound are gathered for all pairs and taken
    CANDIDATE_CHUNK at a time, by their arcs or by sector (see the module's notes). A pair
    with no candidate (its records hold NaN) has NaN peaks."""
    length, bound = _bounds(u1, u2, rotation)
    pair, time = np.nonzero(length >= bound[:, None])  # pair by pair, in order
    peaks = np.full((u1.shape[0], rotation.shape[1]), -np.inf)
    for start in range(0, len(pair), CANDIDATE_CHUNK):
        chunk_pair, chunk_time = pair[start : start + CANDIDATE_CHUNK], time[start : start + CANDIDATE_CHUNK]
        samples = np.stack([u1[chunk_pair, chunk_time], u2[chunk_pair, chunk_time]], axis=-1)
        centre_deg, half_deg = _arcs(u1, u2, chunk_pair, chunk_time)
        if np.mean(2.0 * half_deg) <= WIDEST_MEAN_ARC:
            _peaks_on_arcs(peaks, samples, chunk_pair, centre_deg, half_deg, rotation)
        else:
            _peaks_at_every_angle(peaks, samples, chunk_pair, rotation)
    peaks[np.isneginf(peaks)] = np.nan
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
    PSA of each record, from the same oscillator histories (the PSA equal to
    `spectra.pseudo_spectral_acceleration`'s).

    `acc_horizontal` is (components, stations, samples), its first two components in any
    orthogonal pair of horizontal directions (a third, the vertical, gets its PSA only); the
    results are (len(percentiles), stations, periods) and (components, stations, periods), in
    the unit of `acc`.
    """
    acc = float_array(acc_horizontal)
    periods = np.asarray(periods_s, np.float64)
    omega2 = (2.0 * np.pi / periods) ** 2
    filters = filter_table(periods, dt, zeta)
    out = np.empty((len(percentiles), acc.shape[1], len(periods)))
    psa = np.empty((acc.shape[0], acc.shape[1], len(periods)))
    # Stations in chunks: the rotated peaks take chunk × periods × angles floats.
    for start in range(0, acc.shape[1], STATION_CHUNK):
        chunk = slice(start, min(start + STATION_CHUNK, acc.shape[1]))
        peak, rotated = _velmora_measures.oscillator_peaks(acc[:, chunk], filters, ROTATION)
        psa[:, chunk] = peak * omega2
        out[:, chunk] = np.percentile(rotated, percentiles, axis=-1) * omega2
    return out, psa


def record_rotated_peaks(acc_horizontal):
    """`rotated_peaks` of the pairs of records (2, stations, samples) at ANGLES_DEG, compiled:
    (stations, angles)."""
    return _velmora_measures.rotated_peaks(float_array(acc_horizontal), ROTATION)


def rotd(acc_horizontal, dt, periods_s, percentiles=(50.0,), zeta=DAMPING):
    """RotD percentiles of 5 %-damped PSA for pairs of orthogonal horizontal records.

    `acc_horizontal` is (2, stations, samples), the two components in any orthogonal pair of
    directions; the result is (len(percentiles), stations, periods), in the unit of `acc`.
    """
    return rotd_and_psa(acc_horizontal, dt, periods_s, percentiles, zeta)[0]


def rotd50(acc_horizontal, dt, periods_s, zeta=DAMPING):
    """RotD50 PSA, (stations, periods), of (2, stations, samples) horizontal records."""
    return rotd(acc_horizontal, dt, periods_s, (50.0,), zeta)[0]
