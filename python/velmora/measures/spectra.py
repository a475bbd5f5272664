"""Peak ground motion and 5 %-damped pseudo-spectral acceleration of acceleration records.

Notation: a(t) ground acceleration sampled every dt; a linear oscillator of natural period T
(ω = 2π/T) and damping ratio ζ has relative displacement u obeying ü + 2ζωu̇ + ω²u = −a(t).
PSA(T) = ω²·max|u|. Between samples a(t) is taken as linear, and the oscillator is advanced
by the exact solution for that forcing, so the result does not depend on dt being small
compared with T.

Smoothed Fourier amplitude spectra, for comparing records band by band: the amplitude
|A(f)| = dt·|Σ aₙ exp(−2πi f n dt)| (cm/s for acceleration in cm/s²) is smoothed as the root
mean square over a band f/w … f·w around each frequency (at least one frequency): records of
random phase, such as velmora's, have spectra that scatter from one frequency to the next, and
the mean power over a band is what two records can be compared by.
"""

import numpy as np

# Periods (s) at which the summary reports PSA.
STANDARD_PERIODS_S = (
    0.01,
    0.02,
    0.03,
    0.05,
    0.075,
    0.1,
    0.15,
    0.2,
    0.3,
    0.5,
    0.75,
    1.0,
    1.5,
    2.0,
    3.0,
    4.0,
    5.0,
    7.5,
    10.0,
)
DAMPING = 0.05


def peak_ground_acceleration(acc):
    """max |a| over the last axis (same unit as `acc`)."""
    return np.max(np.abs(np.asarray(acc, np.float64)), axis=-1)


def velocity(acc, dt):
    """Ground velocity by the trapezoidal rule from rest at the first sample (no filtering)."""
    acc = np.asarray(acc, np.float64)
    v = np.zeros_like(acc)
    v[..., 1:] = np.cumsum(0.5 * dt * (acc[..., 1:] + acc[..., :-1]), axis=-1)
    return v


def peak_ground_velocity(acc, dt):
    """max |v| over the last axis; cm/s for acceleration in cm/s²."""
    return np.max(np.abs(velocity(acc, dt)), axis=-1)


def _step(u, v, a0, a1, omega, zeta, dt):
    """State (u, u̇) after one step of length dt from (u, v), under a(t) rising linearly from
    a0 to a1: a particular solution of the linear forcing plus the free damped vibration that
    matches the initial state."""
    omega_d = omega * np.sqrt(1.0 - zeta * zeta)
    slope = (a1 - a0) / dt
    # Particular solution of ü + 2ζωu̇ + ω²u = −(a0 + slope·t): u_p = c0 + c1·t.
    c1 = -slope / omega**2
    c0 = -(a0 + 2.0 * zeta * omega * c1) / omega**2
    p = u - c0
    q = (v - c1 + zeta * omega * p) / omega_d
    decay = np.exp(-zeta * omega * dt)
    cos, sin = np.cos(omega_d * dt), np.sin(omega_d * dt)
    u1 = c0 + c1 * dt + decay * (p * cos + q * sin)
    v1 = c1 + decay * ((q * omega_d - zeta * omega * p) * cos - (p * omega_d + zeta * omega * q) * sin)
    return u1, v1


def step_matrices(periods_s, dt, zeta=DAMPING):
    """The exact step as a linear map: (u, v)ₙ₊₁ = A·(u, v)ₙ + B·(aₙ, aₙ₊₁), one 2×2 A and B per
    period, found by stepping the four unit states."""
    omega = 2.0 * np.pi / np.asarray(periods_s, np.float64)
    zero, one = np.zeros_like(omega), np.ones_like(omega)
    columns = [
        _step(*state, omega, zeta, dt)
        for state in (
            (one, zero, zero, zero),
            (zero, one, zero, zero),
            (zero, zero, one, zero),
            (zero, zero, zero, one),
        )
    ]
    a = np.array([[columns[0][0], columns[1][0]], [columns[0][1], columns[1][1]]])
    b = np.array([[columns[2][0], columns[3][0]], [columns[2][1], columns[3][1]]])
    return a, b


def pseudo_spectral_acceleration(acc, dt, periods_s=STANDARD_PERIODS_S, zeta=DAMPING):
    """PSA of every series in `acc` (any leading shape, samples last) at each period;
    returns shape acc.shape[:-1] + (len(periods_s),), in the unit of `acc`."""
    acc = np.asarray(acc, np.float64)
    lead = acc.shape[:-1]
    series = acc.reshape(-1, acc.shape[-1]).T  # (samples, series)
    periods = np.asarray(periods_s, np.float64)
    a, b = step_matrices(periods, dt, zeta)
    # One row per period, broadcast over the series.
    a11, a12, a21, a22 = (a[i, j][:, None] for i, j in ((0, 0), (0, 1), (1, 0), (1, 1)))
    b11, b12, b21, b22 = (b[i, j][:, None] for i, j in ((0, 0), (0, 1), (1, 0), (1, 1)))
    u = np.zeros((len(periods), series.shape[1]))
    v = np.zeros_like(u)
    peak = np.zeros_like(u)
    for n in range(series.shape[0] - 1):
        a0, a1 = series[n], series[n + 1]
        u, v = (a11 * u + a12 * v + b11 * a0 + b12 * a1, a21 * u + a22 * v + b21 * a0 + b22 * a1)
        np.maximum(peak, np.abs(u), out=peak)
    omega = 2.0 * np.pi / periods
    psa = (omega[:, None] ** 2) * peak
    return psa.T.reshape(*lead, len(periods))


BAND_FACTOR = 10.0**0.05  # ±1/20 decade


def smoothed_amplitude(acc, dt, frequencies_hz, band_factor=BAND_FACTOR):
    """Smoothed |A| of every series in `acc` (samples last) at `frequencies_hz`; the result has
    the shape acc.shape[:-1] + (len(frequencies_hz),)."""
    acc = np.asarray(acc, np.float64)
    power = np.abs(np.fft.rfft(acc, axis=-1) * dt) ** 2
    frequency = np.fft.rfftfreq(acc.shape[-1], dt)
    centre = np.asarray(frequencies_hz, np.float64)
    low = np.minimum(np.searchsorted(frequency, centre / band_factor, side="left"), frequency.size - 1)
    # A band narrower than the frequency step of a short record takes the first frequency above it.
    high = np.maximum(np.searchsorted(frequency, centre * band_factor, side="right"), low + 1)
    cumulative = np.concatenate([np.zeros(acc.shape[:-1] + (1,)), np.cumsum(power, axis=-1)], axis=-1)
    return np.sqrt((cumulative[..., high] - cumulative[..., low]) / (high - low))
