"""Complementary zero-phase Butterworth filters and the merge of two records at a crossover.

Notation: fc crossover frequency (Hz), n filter order, H_lp and H_hp the n-th order Butterworth
low- and high-pass of corner fc. Run forward and backward, each acts with the real, zero-phase
gain G = |H|², and since |H_lp|² + |H_hp|² = 1 at every frequency, G_lp + G_hp = 1: the two
weights of the merge add to one, so no frequency is counted twice or left out.
G_lp = 1 / (1 + (f/fc)^2n), so G_lp(fc) = G_hp(fc) = 1/2.
"""

import math

import numpy as np

from ..scenario.crossover import TAIL_FRACTION


def butterworth(crossover_hz, order, dt, kind):
    """Second-order sections of the Butterworth `kind` ("lowpass" or "highpass") filter."""
    from scipy import signal

    return signal.butter(order, crossover_hz, btype=kind, fs=1.0 / dt, output="sos")


def pad_samples(crossover_hz, order, dt):
    """Samples after which the slowest-decaying pole's response has fallen to TAIL_FRACTION
    (the low- and high-pass share their poles)."""
    from scipy import signal

    _, poles, _ = signal.butter(order, crossover_hz, fs=1.0 / dt, output="zpk")
    radius = float(np.max(np.abs(poles)))
    return math.ceil(math.log(TAIL_FRACTION) / math.log(radius))


def zero_phase(acc, dt, crossover_hz, order, kind):
    """`acc` (samples last) filtered forward and backward, between pads of zeros, as float64."""
    from scipy import signal

    sos = butterworth(crossover_hz, order, dt, kind)
    pad = pad_samples(crossover_hz, order, dt)
    acc = np.asarray(acc, np.float64)
    widths = [(0, 0)] * (acc.ndim - 1) + [(pad, pad)]
    filtered = signal.sosfiltfilt(sos, np.pad(acc, widths), axis=-1, padtype=None)
    return filtered[..., pad : pad + acc.shape[-1]]


def lowpass(acc, dt, crossover_hz, order):
    return zero_phase(acc, dt, crossover_hz, order, "lowpass")


def highpass(acc, dt, crossover_hz, order):
    return zero_phase(acc, dt, crossover_hz, order, "highpass")


def merge(high, low, dt, crossover_hz, order):
    """The low-passed `low` plus the high-passed `high` (same shape, samples last), float64."""
    return lowpass(low, dt, crossover_hz, order) + highpass(high, dt, crossover_hz, order)
