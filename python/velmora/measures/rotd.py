"""Orientation-independent horizontal spectral acceleration: RotD50 and RotD100.

RotDnn(T) is the nn-th percentile, over rotation angles θ of the horizontal axes, of the
peak response of a 5 %-damped oscillator to the rotated acceleration
a_θ(t) = a₁(t)·cos θ + a₂(t)·sin θ (Boore, 2010, Bull. Seismol. Soc. Am. 100, 1830-1835).
The oscillator is linear, so its response to a_θ is u_θ = u₁·cos θ + u₂·sin θ: the two
components' displacement histories are computed once and only rotated. Angles run over
0°-179° in steps of 1°; the response at θ + 180° is the same up to sign.
RotD50 is the measure the NGA-West2 models predict.
"""

import numpy as np

from .spectra import DAMPING, step_matrices

ANGLES_DEG = np.arange(180.0)
STATION_CHUNK = 16


def oscillator_displacement(acc, dt, periods_s, zeta=DAMPING):
    """Relative displacement u(t) of 5 %-damped oscillators started at rest, advanced by the
    exact solution for acceleration linear between samples. `acc` (series, samples) →
    (periods, series, samples)."""
    acc = np.asarray(acc, np.float64)
    a, b = step_matrices(np.asarray(periods_s, np.float64), dt, zeta)
    a11, a12, a21, a22 = (a[i, j][:, None] for i, j in ((0, 0), (0, 1), (1, 0), (1, 1)))
    b11, b12, b21, b22 = (b[i, j][:, None] for i, j in ((0, 0), (0, 1), (1, 0), (1, 1)))
    history = np.zeros((acc.shape[-1], len(periods_s), acc.shape[0]))
    u = np.zeros(history.shape[1:])
    v = np.zeros_like(u)
    for n in range(acc.shape[-1] - 1):
        a0, a1 = acc[:, n], acc[:, n + 1]
        u, v = (a11 * u + a12 * v + b11 * a0 + b12 * a1, a21 * u + a22 * v + b21 * a0 + b22 * a1)
        history[n + 1] = u
    return history.transpose(1, 2, 0)


def _pair_peaks(pair, rotation):
    """Peaks over time of one (samples, 2) pair at every angle of `rotation`. A sample whose
    length √(u₁² + u₂²) is below a lower bound of every angle's peak cannot be a peak: the
    bound is, at each angle, the larger projection of the samples where |u₁|, |u₂| and the
    length peak, and only the samples reaching its smallest value are rotated."""
    length = np.hypot(pair[:, 0], pair[:, 1])
    probes = pair[[np.argmax(np.abs(pair[:, 0])), np.argmax(np.abs(pair[:, 1])), np.argmax(length)]]
    bound = np.min(np.max(np.abs(probes @ rotation), axis=0))
    return np.max(np.abs(pair[length >= bound] @ rotation), axis=0)


def rotated_peaks(u1, u2, angles_deg=ANGLES_DEG):
    """Peak |u₁·cos θ + u₂·sin θ| over the last axis for every angle θ; the angle becomes the
    last axis of the result."""
    theta = np.radians(angles_deg)
    rotation = np.stack([np.cos(theta), np.sin(theta)])  # (2, angles)
    u1, u2 = np.broadcast_arrays(np.asarray(u1, np.float64), np.asarray(u2, np.float64))
    lead = u1.shape[:-1]
    pairs = np.stack([u1.reshape(-1, u1.shape[-1]), u2.reshape(-1, u2.shape[-1])], axis=-1)
    peaks = np.array([_pair_peaks(pair, rotation) for pair in pairs])
    return peaks.reshape(*lead, len(theta))


def rotd(acc_horizontal, dt, periods_s, percentiles=(50.0,), zeta=DAMPING):
    """RotD percentiles of 5 %-damped PSA for pairs of orthogonal horizontal records.

    `acc_horizontal` is (2, stations, samples), the two components in any orthogonal pair of
    directions; the result is (len(percentiles), stations, periods), in the unit of `acc`.
    """
    acc = np.asarray(acc_horizontal, np.float64)
    periods = np.asarray(periods_s, np.float64)
    omega2 = (2.0 * np.pi / periods) ** 2
    out = np.empty((len(percentiles), acc.shape[1], len(periods)))
    # Stations in chunks: the displacement histories take periods × 2 × chunk × samples floats.
    for start in range(0, acc.shape[1], STATION_CHUNK):
        chunk = slice(start, min(start + STATION_CHUNK, acc.shape[1]))
        count = chunk.stop - chunk.start
        u = oscillator_displacement(acc[:, chunk].reshape(2 * count, -1), dt, periods, zeta)
        peaks = rotated_peaks(u[:, :count], u[:, count:])  # (periods, count, angles)
        out[:, chunk] = np.percentile(peaks, percentiles, axis=-1).transpose(0, 2, 1) * omega2
    return out


def rotd50(acc_horizontal, dt, periods_s, zeta=DAMPING):
    """RotD50 PSA, (stations, periods), of (2, stations, samples) horizontal records."""
    return rotd(acc_horizontal, dt, periods_s, (50.0,), zeta)[0]
