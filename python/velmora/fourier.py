"""Smoothed Fourier amplitude spectra, for comparing records band by band.

The amplitude |A(f)| = dt·|Σ aₙ exp(−2πi f n dt)| (cm/s for acceleration in cm/s²) is smoothed
as the root mean square over a band f/w … f·w around each frequency (at least one frequency): records of random phase,
such as velmora's, have spectra that scatter from one frequency to the next, and the mean power
over a band is what two records can be compared by.
"""

import numpy as np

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
