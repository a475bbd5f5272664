"""RotD50 against an independent calculation: the oscillator integrated by SciPy at every angle."""

import numpy as np
import pytest
from scipy import signal

from velmora.measures.rotd import rotd, rotd50

DT = 0.005
PERIODS_S = np.array([0.05, 0.2, 1.0])


def brute_force_rotd(acc1, acc2, periods_s, percentile):
    """Rotate the ground motion itself by every whole degree and integrate each oscillator
    with scipy.signal.lsim (input linear between samples, as the records are)."""
    t = np.arange(acc1.size) * DT
    out = []
    for period in periods_s:
        omega = 2 * np.pi / period
        system = signal.lti([-1.0], [1.0, 2 * 0.05 * omega, omega**2])
        peaks = []
        for theta in np.radians(np.arange(180.0)):
            _, u, _ = signal.lsim(system, acc1 * np.cos(theta) + acc2 * np.sin(theta), t, interp=True)
            peaks.append(np.max(np.abs(u)))
        out.append(np.percentile(peaks, percentile) * omega**2)
    return np.array(out)


@pytest.fixture(scope="module")
def motions():
    """Two stations, each a pair of differently coloured, enveloped noise records of 3 s."""
    rng = np.random.default_rng(7)
    t = np.arange(600) * DT
    envelope = t * np.exp(-t / 0.4)
    noise = rng.standard_normal((2, 2, 600))
    noise[1] = np.cumsum(noise[1], axis=-1) * 0.2  # the second component richer in long periods
    return noise * envelope


@pytest.mark.parametrize("percentile", [50.0, 100.0])
def test_rotd_matches_rotating_the_ground_motion(motions, percentile):
    got = rotd(motions, DT, PERIODS_S, (percentile,))[0]
    for station in range(2):
        expected = brute_force_rotd(motions[0, station], motions[1, station], PERIODS_S, percentile)
        np.testing.assert_allclose(got[station], expected, rtol=1e-5)


def test_one_component_gives_its_psa_times_the_median_of_cos():
    # |u·cos θ| peaks at |cos θ|·max|u|, whose median over 0°..179° is cos 45° to within the
    # one-degree grid.
    t = np.arange(800) * DT
    acc = np.zeros((2, 1, 800))
    acc[0, 0] = np.sin(2 * np.pi * t / 0.3) * np.exp(-t)
    rot50, rot100 = rotd(acc, DT, PERIODS_S, (50.0, 100.0))
    np.testing.assert_allclose(rot50 / rot100, np.sqrt(0.5), rtol=1e-2)


def test_circular_motion_is_the_same_at_every_angle():
    t = np.arange(2000) * DT
    omega = 2 * np.pi / 0.2
    ramp = np.minimum(t / 2.0, 1.0)
    acc = np.stack([np.cos(omega * t), np.sin(omega * t)])[:, None, :] * ramp
    rot = rotd(acc, DT, [0.2], (0.0, 50.0, 100.0))
    np.testing.assert_allclose(rot[0], rot[2], rtol=5e-3)  # the start-up transient differs by angle
    assert rotd50(acc, DT, [0.2]) == pytest.approx(rot[1])
