"""Peak ground motion and 5 %-damped pseudo-spectral acceleration of acceleration records.

Notation: a(t) ground acceleration sampled every dt; a linear oscillator of natural period T
(ω = 2π/T) and damping ratio ζ has relative displacement u obeying ü + 2ζωu̇ + ω²u = −a(t).
PSA(T) = ω²·max|u|. Between samples a(t) is taken as linear, and the oscillator is advanced
by the exact solution for that forcing, so the result does not depend on dt being small
compared with T. That step is a linear recurrence of second order, so the oscillator is run
as the equivalent recursive filter along each series' own samples (`oscillator_filter`).

The oscillators run as that filter in compiled code (`_velmora_measures`, `filter_table` its
coefficients), in the same order of operations as `oscillator_displacement`, each series copied
to float64 on its own. The other measures take a block of series at a time (BLOCK_SERIES): each
block is read along its samples and copied to float64 on its own, so that the work reads memory
in order and holds no float64 copy of the whole records.

Smoothed Fourier amplitude spectra, for comparing records band by band: the amplitude
|A(f)| = dt·|Σ aₙ exp(−2πi f n dt)| (cm/s for acceleration in cm/s²) is smoothed as the root
mean square over a band f/w … f·w around each frequency (at least one frequency): records of
random phase, such as velmora's, have spectra that scatter from one frequency to the next, and
the mean power over a band is what two records can be compared by.
"""

import functools

import numpy as np

import _velmora_measures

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
# 64 series of a 2-minute record at 100 Hz take 6 MB as float64: small beside the records,
# large enough that the per-block work in Python is negligible.
BLOCK_SERIES = 64


def float_array(acc):
    """`acc` as an array of floats, kept in its own precision (records are float32)."""
    acc = np.asarray(acc)
    return acc if acc.dtype.kind == "f" else acc.astype(np.float64)


def blocks(series):
    """Slices of BLOCK_SERIES rows of `series` (series, samples)."""
    return [slice(start, start + BLOCK_SERIES) for start in range(0, series.shape[0], BLOCK_SERIES)]


def peak_ground_acceleration(acc):
    """max |a| over the last axis (same unit as `acc`), as float64. The largest and the
    smallest sample give it exactly, without an array of absolute values."""
    acc = float_array(acc)
    return np.maximum(acc.max(axis=-1), -acc.min(axis=-1)).astype(np.float64)


def velocity(acc, dt):
    """Ground velocity by the trapezoidal rule from rest at the first sample (no filtering)."""
    acc = np.asarray(acc, np.float64)
    v = np.zeros_like(acc)
    v[..., 1:] = np.cumsum(0.5 * dt * (acc[..., 1:] + acc[..., :-1]), axis=-1)
    return v


def peak_ground_velocity(acc, dt):
    """max |v| over the last axis; cm/s for acceleration in cm/s²."""
    acc = float_array(acc)
    series = acc.reshape(-1, acc.shape[-1])
    peak = np.empty(series.shape[0])
    for block in blocks(series):
        peak[block] = np.max(np.abs(velocity(series[block], dt)), axis=-1)
    return peak.reshape(acc.shape[:-1])


def peak_ground_displacement(acc, dt):
    """max |d| over the last axis, d integrated twice by the trapezoidal rule from rest at the
    first sample, with no filtering and no baseline correction, so that the static offset of
    records that hold one counts; cm for acceleration in cm/s²."""
    acc = float_array(acc)
    series = acc.reshape(-1, acc.shape[-1])
    peak = np.empty(series.shape[0])
    for block in blocks(series):
        peak[block] = np.max(np.abs(velocity(velocity(series[block], dt), dt)), axis=-1)
    return peak.reshape(acc.shape[:-1])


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


def oscillator_filter(period_s, dt, zeta=DAMPING):
    """The exact step at one period as a recursive filter from a to u: (numerator,
    denominator, start), where u = lfilter(numerator, denominator, a, zi=−a₀·start) is the
    displacement of the oscillator at rest at the first sample, u₀ = 0.

    With x = (u, v), xₙ₊₁ = A·xₙ + B₁·aₙ + B₂·aₙ₊₁ (B₁, B₂ the columns of B) has the transfer
    function U/A = e₁ᵀ(zI − A)⁻¹(B₁ + B₂z) = N(z)/det(zI − A). Run from zero state, the filter
    starts at x₀ = B₂·a₀ instead of rest; the initial conditions −a₀·start take away that
    state's free response e₁ᵀAⁿB₂·a₀ (whose first two terms give `start`)."""
    a, b = step_matrices([period_s], dt, zeta)
    (a11, a12), (a21, a22) = a[:, :, 0]
    (b11, b12), (b21, b22) = b[:, :, 0]
    numerator = np.array([b12, b11 - a22 * b12 + a12 * b22, a12 * b21 - a22 * b11])
    denominator = np.array([1.0, -(a11 + a22), a11 * a22 - a12 * a21])
    free = np.array([b12, a11 * b12 + a12 * b22])  # e₁ᵀAⁿB₂ for n = 0, 1
    start = np.array([free[0], free[1] + denominator[1] * free[0]])
    return numerator, denominator, start


def filter_table(periods_s, dt, zeta=DAMPING):
    """The `oscillator_filter` of each period as the rows (b0, b1, b2, a1, a2, start0, start1)
    that the compiled oscillators run (the denominator's leading 1 left out)."""
    return _filter_rows(tuple(np.asarray(periods_s, np.float64).tolist()), float(dt), float(zeta))


@functools.lru_cache(maxsize=16)
def _filter_rows(periods_s, dt, zeta):
    """`filter_table`, kept for the next block of the same run: every block of a run has the
    same periods and sampling. Read-only, as it is shared."""
    rows = []
    for period_s in periods_s:
        numerator, denominator, start = oscillator_filter(period_s, dt, zeta)
        rows.append([*numerator, *denominator[1:], *start])
    table = np.array(rows, np.float64).reshape(-1, 7)
    table.flags.writeable = False
    return table


def oscillator_displacement(acc, dt, period_s, zeta=DAMPING):
    """Relative displacement u (series, samples) of a 5 %-damped oscillator of one period,
    at rest at the first sample, under each series of `acc` (series, samples; float64)."""
    from scipy import signal

    numerator, denominator, start = oscillator_filter(period_s, dt, zeta)
    return signal.lfilter(numerator, denominator, acc, axis=-1, zi=-acc[:, :1] * start)[0]


def pseudo_spectral_acceleration(acc, dt, periods_s=STANDARD_PERIODS_S, zeta=DAMPING):
    """PSA of every series in `acc` (any leading shape, samples last) at each period;
    returns shape acc.shape[:-1] + (len(periods_s),), in the unit of `acc`. The oscillators
    run compiled, each series copied to float64 on its own (`_velmora_measures`)."""
    acc = float_array(acc)
    series = acc.reshape(-1, acc.shape[-1])
    periods = np.asarray(periods_s, np.float64)
    omega = 2.0 * np.pi / periods
    peak, _ = _velmora_measures.oscillator_peaks(series[None], filter_table(periods, dt, zeta), None)
    return (omega**2 * peak[0]).reshape(*acc.shape[:-1], len(periods))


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
