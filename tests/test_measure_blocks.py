"""The measures taken a block of records at a time: the same values as the step-by-step
definitions they replaced (kept here as the reference: the oscillator stepped sample by sample
over all series at once, every sample rotated to every angle), whatever the block, chunk and
record, and no float64 copy of the whole records held while they are taken."""

import tracemalloc

import numpy as np
import pytest

from velmora.measures import quality, rotd, spectra, station_measures

PERIODS_S = (0.01, 0.05, 0.2, 1.0, 4.0)
RTOL = 1e-6


def stepped_displacement(acc, dt, period_s, zeta=spectra.DAMPING):
    """u (series, samples) of the oscillator at rest at the first sample, stepped sample by
    sample with the exact step for acceleration linear between samples."""
    acc = np.asarray(acc, np.float64)
    a, b = spectra.step_matrices([period_s], dt, zeta)
    (a11, a12), (a21, a22) = a[:, :, 0]
    (b11, b12), (b21, b22) = b[:, :, 0]
    u = np.zeros_like(acc)
    v = np.zeros(acc.shape[0])
    for n in range(acc.shape[-1] - 1):
        a0, a1 = acc[:, n], acc[:, n + 1]
        u[:, n + 1], v = (
            a11 * u[:, n] + a12 * v + b11 * a0 + b12 * a1,
            a21 * u[:, n] + a22 * v + b21 * a0 + b22 * a1,
        )
    return u


def stepped_psa(acc, dt, periods_s):
    series = np.asarray(acc, np.float64).reshape(-1, acc.shape[-1])
    peaks = [np.max(np.abs(stepped_displacement(series, dt, p)), axis=-1) for p in periods_s]
    omega2 = (2 * np.pi / np.asarray(periods_s)) ** 2
    return (np.stack(peaks, axis=-1) * omega2).reshape(*acc.shape[:-1], len(periods_s))


def every_sample_rotated(u1, u2):
    theta = np.radians(rotd.ANGLES_DEG)
    u1, u2 = np.asarray(u1, np.float64), np.asarray(u2, np.float64)
    return np.max(np.abs(u1[..., None] * np.cos(theta) + u2[..., None] * np.sin(theta)), axis=-2)


def stepped_rotd(horizontal, dt, periods_s, percentiles):
    out = []
    for period_s in periods_s:
        u1, u2 = (stepped_displacement(component, dt, period_s) for component in horizontal)
        peaks = every_sample_rotated(u1, u2)
        out.append(np.percentile(peaks, percentiles, axis=-1) * (2 * np.pi / period_s) ** 2)
    return np.stack(out, axis=-1)


def noise(stations, samples, dt, seed):
    """Enveloped noise (component, station, sample) as float32, the second component
    integrated once so that it is rich in long periods, with a station of zeros."""
    rng = np.random.default_rng(seed)
    t = np.arange(samples) * dt
    envelope = (t / t[-1] * 8.0) * np.exp(-t / t[-1] * 8.0)
    acc = rng.standard_normal((3, stations, samples)) * envelope
    acc[1] = np.cumsum(acc[1], axis=-1) * 0.2
    acc[:, 1] = 0.0
    return acc.astype(np.float32)


def pulse(stations, samples, dt):
    """Decaying 1.5 s sinusoids at varying angles, starting at their peak: long-period motion
    whose first sample is far from zero."""
    t = np.arange(samples) * dt
    angle = np.linspace(0.0, np.pi, stations)[:, None]
    wave = np.cos(2 * np.pi * t / 1.5) * np.exp(-t / 4.0) * 300.0
    return np.stack([wave * np.cos(angle), wave * np.sin(angle), 0.3 * wave * np.ones_like(angle)]).astype(
        np.float32
    )


RECORDS = {
    "noise-more-series-than-a-block": (lambda: noise(70, 1200, 0.01, 1), 0.01),
    "noise-fine-sampling": (lambda: noise(5, 1500, 0.005, 2), 0.005),
    "noise-coarse-sampling": (lambda: noise(5, 300, 0.05, 3), 0.05),
    "long-period-pulses": (lambda: pulse(6, 1600, 0.01), 0.01),
}


@pytest.fixture(scope="module", params=list(RECORDS), ids=list(RECORDS))
def records(request):
    make, dt = RECORDS[request.param]
    return make(), dt


def test_peak_ground_acceleration_and_velocity_are_those_of_the_float64_records(records):
    acc, dt = records
    as_float64 = acc.astype(np.float64)
    np.testing.assert_array_equal(spectra.peak_ground_acceleration(acc), np.max(np.abs(as_float64), axis=-1))
    np.testing.assert_array_equal(
        spectra.peak_ground_velocity(acc, dt), np.max(np.abs(spectra.velocity(as_float64, dt)), axis=-1)
    )


def test_psa_is_that_of_the_oscillator_stepped_sample_by_sample(records):
    acc, dt = records
    np.testing.assert_allclose(
        spectra.pseudo_spectral_acceleration(acc, dt, PERIODS_S),
        stepped_psa(acc, dt, PERIODS_S),
        rtol=RTOL,
        atol=1e-30,
    )


def test_rotd_is_that_of_every_sample_rotated_to_every_angle(records):
    acc, dt = records
    np.testing.assert_allclose(
        rotd.rotd(acc[:2], dt, PERIODS_S, (50.0, 100.0)),
        stepped_rotd(acc[:2], dt, PERIODS_S, (50.0, 100.0)),
        rtol=RTOL,
        atol=1e-30,
    )


def test_the_psa_beside_rotd_is_the_psa_of_each_record(records):
    acc, dt = records
    values, psa = rotd.rotd_and_psa(acc[:2], dt, PERIODS_S, (50.0, 100.0))
    np.testing.assert_array_equal(values, rotd.rotd(acc[:2], dt, PERIODS_S, (50.0, 100.0)))
    np.testing.assert_array_equal(psa, spectra.pseudo_spectral_acceleration(acc[:2], dt, PERIODS_S))


@pytest.mark.parametrize("chunk", [1, 7, 1000], ids=["one-sample", "pairs-split", "several-pairs"])
def test_rotated_peaks_whatever_the_chunk_of_candidate_samples(records, chunk, monkeypatch):
    acc, _ = records
    monkeypatch.setattr(rotd, "CANDIDATE_CHUNK", chunk)
    np.testing.assert_allclose(
        rotd.rotated_peaks(acc[0], acc[1]), every_sample_rotated(acc[0], acc[1]), rtol=RTOL, atol=1e-30
    )


@pytest.mark.parametrize("widest_mean_arc", [0, 180], ids=["sector-and-every-angle", "arcs"])
def test_rotated_peaks_whichever_way_the_candidates_are_taken(records, widest_mean_arc, monkeypatch):
    """Each chunk of candidates goes one of two ways, chosen by the width of their arcs:
    forced either way, the peaks are those of every sample rotated, also of the oscillator
    histories, smooth at long periods."""
    acc, dt = records
    monkeypatch.setattr(rotd, "WIDEST_MEAN_ARC", widest_mean_arc)
    monkeypatch.setattr(rotd, "CANDIDATE_CHUNK", 300)
    u1, u2 = (spectra.oscillator_displacement(acc[c].astype(np.float64), dt, 2.0) for c in (0, 1))
    for a, b in ((acc[0], acc[1]), (u1, u2)):
        np.testing.assert_allclose(
            rotd.rotated_peaks(a, b), every_sample_rotated(a, b), rtol=RTOL, atol=1e-30
        )


def test_rotd_of_a_station_with_nan_is_nan_and_leaves_the_others_alone():
    acc = noise(3, 400, 0.01, 4)
    acc[0, 2, 100] = np.nan
    values = rotd.rotd50(acc[:2], 0.01, PERIODS_S)
    assert np.isnan(values[2]).all()
    np.testing.assert_allclose(values[:2], rotd.rotd50(acc[:2, :2], 0.01, PERIODS_S), rtol=0)


MEASURES = {
    "pga": lambda acc, dt: spectra.peak_ground_acceleration(acc),
    "pgv": spectra.peak_ground_velocity,
    "psa": lambda acc, dt: spectra.pseudo_spectral_acceleration(acc, dt, (0.1, 1.0)),
    "record-checks": quality.check_records,
    "rotd50": lambda acc, dt: rotd.rotd50(acc[:2], dt, (0.1, 1.0)),
    "rotated-peaks-of-records": lambda acc, dt: rotd.rotated_peaks(acc[0], acc[1]),
    "station-measures": lambda acc, dt: station_measures.measure_block(acc, dt, (0.1, 1.0)),
}


def traced_peak_bytes(measure, acc):
    tracemalloc.start()
    try:
        measure(acc, 0.01)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("measure", list(MEASURES.values()), ids=list(MEASURES))
def test_measures_hold_no_float64_copy_of_the_records(measure):
    """A float64 copy of the records takes twice their size; taken a block of series at a
    time, the memory the measures need hardly grows with the number of stations."""
    small, large = noise(150, 1500, 0.01, 5), noise(600, 1500, 0.01, 5)
    measure(small[:, :2], 0.01)  # imports and caches outside the traced calls
    growth_bytes = traced_peak_bytes(measure, large) - traced_peak_bytes(measure, small)
    assert growth_bytes < (large.nbytes - small.nbytes) / 4, f"{growth_bytes / 2**20:.1f} MiB more"
