import numpy as np
import pytest

from velmora import Records, StationTable, pseudo_spectral_acceleration, summarise
from velmora.measures.spectra import peak_ground_acceleration, peak_ground_displacement, peak_ground_velocity
from velmora.scenario.model import Segment

DT = 0.01
AMPLITUDE = 150.0  # cm/s^2
FREQUENCY_HZ = 1.0


def sine(duration_s=40.0):
    t = np.arange(0.0, duration_s, DT)
    return AMPLITUDE * np.sin(2 * np.pi * FREQUENCY_HZ * t)


def oscillator_peak(period_s, duration_s, zeta=0.05):
    """max |u| of a damped oscillator at rest at t = 0 under a = A sin(Wt): the steady state
    plus the free vibration that cancels it at t = 0, evaluated on a fine time grid."""
    w, big_w, a = 2 * np.pi / period_s, 2 * np.pi * FREQUENCY_HZ, AMPLITUDE
    # u'' + 2 zeta w u' + w^2 u = -a sin(Wt); steady state u = X sin(Wt) + Y cos(Wt).
    d = (w**2 - big_w**2) ** 2 + (2 * zeta * w * big_w) ** 2
    x = -a * (w**2 - big_w**2) / d
    y = a * 2 * zeta * w * big_w / d
    wd = w * np.sqrt(1 - zeta**2)
    c1 = -y
    c2 = (zeta * w * c1 - x * big_w) / wd
    t = np.arange(0.0, duration_s, DT / 50)
    u = (
        x * np.sin(big_w * t)
        + y * np.cos(big_w * t)
        + np.exp(-zeta * w * t) * (c1 * np.cos(wd * t) + c2 * np.sin(wd * t))
    )
    return np.max(np.abs(u))


def test_peak_ground_motion_of_a_sine():
    acc = sine()
    assert peak_ground_acceleration(acc) == pytest.approx(AMPLITUDE, rel=1e-12)
    # v = A/W (1 - cos Wt) from rest peaks at 2A/W.
    assert peak_ground_velocity(acc, DT) == pytest.approx(
        2 * AMPLITUDE / (2 * np.pi * FREQUENCY_HZ), rel=1e-3
    )


PULSE_S = 4.0
OFFSET_CM = 12.0


def pulse_back_to_rest(t):
    """d = D sin²(πt/T) over [0, T]: out to D and back to rest."""
    inside = t <= PULSE_S
    return OFFSET_CM * 2 * np.pi**2 / PULSE_S**2 * np.cos(2 * np.pi * t / PULSE_S) * inside


def step_to_an_offset(t):
    """d = D (t/T − sin(2πt/T)/2π) over [0, T], then D: a static offset that stays."""
    inside = t <= PULSE_S
    return OFFSET_CM * 2 * np.pi / PULSE_S**2 * np.sin(2 * np.pi * t / PULSE_S) * inside


@pytest.mark.parametrize(
    "acceleration, start_s",
    [(pulse_back_to_rest, 0.0), (step_to_an_offset, 0.0), (step_to_an_offset, 5.0)],
    ids=["pulse back to rest", "static offset", "static offset after quiet time"],
)
def test_peak_ground_displacement_of_known_displacements(acceleration, start_s):
    t = np.arange(0.0, 30.0, DT)
    acc = acceleration(t - start_s) * (t >= start_s)
    # both components of a station, the second the first reversed in sign
    assert peak_ground_displacement(np.stack([acc, -acc]), DT) == pytest.approx([OFFSET_CM] * 2, rel=1e-3)


@pytest.mark.parametrize("period_s", [0.01, 0.05, 0.2, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0])
def test_psa_of_a_sine_matches_the_oscillator_solved_in_closed_form(period_s):
    duration = 40.0
    psa = pseudo_spectral_acceleration(sine(duration), DT, [period_s])
    expected = (2 * np.pi / period_s) ** 2 * oscillator_peak(period_s, duration)
    # The step treats the sine as linear between samples: an error of order (W dt)^2 / 8.
    assert psa[0] == pytest.approx(expected, rel=2e-3)


def test_psa_keeps_the_leading_shape_of_the_records():
    acc = np.stack([sine(), 2 * sine()])[:, None, :].repeat(3, axis=1)
    psa = pseudo_spectral_acceleration(acc, DT, [0.1, 1.0])
    assert psa.shape == (2, 3, 2)
    np.testing.assert_allclose(psa[1], 2 * psa[0], rtol=1e-12)


def test_summary_of_known_records_and_distance_to_the_rupture():
    # A vertical 1 x 1 segment from 2 to 4 km deep and 1 km either side of its origin; one
    # station above the origin, one 10 km north along strike.
    grid = np.ones((1, 1), np.float32)
    segment = Segment(
        longitude_deg=-118.0,
        latitude_deg=34.0,
        strike_deg=0.0,
        dip_deg=90.0,
        rake_deg=0.0,
        top_depth_km=2.0,
        subfault_length_km=2.0,
        subfault_width_km=2.0,
        hypocentre_along_strike_km=1.0,
        hypocentre_down_dip_km=1.0,
        slip=grid,
        rise_time_s=grid,
        rupture_time_s=grid,
        stress_drop_bars=grid,
    )
    stations = StationTable.build(
        name=["ON", "NORTH"],
        latitude_deg=[34.0, 34.0 + 10.0 / 111.195],
        longitude_deg=[-118.0, -118.0],
        kappa_s=[0.03] * 2,
        q_frequency_exponent=[0.6] * 2,
    )
    acc = np.stack([sine(), 0.5 * sine(), 0.25 * sine()])[:, None, :].repeat(2, axis=1).astype(np.float32)
    summary = summarise(Records(acceleration=acc, dt=DT, stations=stations), [segment], periods_s=[1.0])
    np.testing.assert_allclose(summary.rupture_distance_km, [2.0, np.hypot(9.0, 2.0)], rtol=1e-3)
    np.testing.assert_allclose(summary.pga_cm_s2[:, 0], [AMPLITUDE, AMPLITUDE / 2, AMPLITUDE / 4], rtol=1e-6)
    resonant = (2 * np.pi) ** 2 * oscillator_peak(1.0, 40.0)
    np.testing.assert_allclose(summary.psa_cm_s2[0, :, 0], resonant, rtol=2e-3)
