"""The measures taken from a block of records: the values the package's own measures give,
RotD50 as an independent implementation computes it, Arias intensity, duration and PGD of
motions whose values are known in closed form, chunks joined in station order, and the file."""

import numpy as np
import pyrotd
import pytest

from velmora import StationTable
from velmora.measures import rotd, spectra
from velmora.measures.measures_file import MeasuresFileError, read_measures, write_measures
from velmora.measures.quality import check_records
from velmora.measures.station_measures import (
    STANDARD_GRAVITY_M_S2,
    concatenate_measures,
    geometric_mean,
    measure_arrays,
    measure_block,
)
from velmora.records.provenance import Provenance

PERIODS_S = (0.05, 0.2, 1.0)
DT = 0.01


def noise(stations, samples, seed):
    """Enveloped noise (3, station, sample) in cm/s², float32, the second component rich in
    long periods."""
    rng = np.random.default_rng(seed)
    t = np.arange(samples) * DT
    envelope = (t / t[-1] * 8.0) * np.exp(-t / t[-1] * 8.0) * 100.0
    acc = rng.standard_normal((3, stations, samples)) * envelope
    acc[1] = np.cumsum(acc[1], axis=-1) * 0.2
    return acc.astype(np.float32)


@pytest.fixture(scope="module")
def acc():
    return noise(5, 1200, 1)


@pytest.fixture(scope="module")
def measured(acc):
    return measure_block(acc, DT, PERIODS_S)


PACKAGE_MEASURES = {
    "pga": ("pga_cm_s2", lambda acc: spectra.peak_ground_acceleration(acc)),
    "pgv": ("pgv_cm_s", lambda acc: spectra.peak_ground_velocity(acc, DT)),
    "psa": ("psa_cm_s2", lambda acc: spectra.pseudo_spectral_acceleration(acc, DT, PERIODS_S)),
    "rotd50-psa": ("rotd50_psa_cm_s2", lambda acc: rotd.rotd50(acc[:2], DT, PERIODS_S)),
    "rotd100-psa": ("rotd100_psa_cm_s2", lambda acc: rotd.rotd(acc[:2], DT, PERIODS_S, (100.0,))[0]),
    "rotd50-pga": (
        "rotd50_pga_cm_s2",
        lambda acc: np.percentile(rotd.rotated_peaks(acc[0], acc[1]), 50.0, axis=-1),
    ),
}


@pytest.mark.parametrize("field, reference", list(PACKAGE_MEASURES.values()), ids=list(PACKAGE_MEASURES))
def test_measures_are_those_the_package_computes_from_the_records(acc, measured, field, reference):
    np.testing.assert_allclose(getattr(measured, field), reference(acc), rtol=1e-12, atol=0)


def test_flags_and_geometric_mean_follow_the_records(acc, measured):
    flags = check_records(acc, DT)
    for name in ("silent", "starts_mid_motion", "cut_off_at_end"):
        np.testing.assert_array_equal(getattr(measured.flags, name), getattr(flags, name))
    np.testing.assert_allclose(
        geometric_mean(measured.psa_cm_s2), np.sqrt(measured.psa_cm_s2[0] * measured.psa_cm_s2[1])
    )


# The independent implementation computes the oscillator in the frequency domain, which takes
# the records as band-limited where velmora's takes them as linear between samples: the two
# agree when the motion lies well below the Nyquist frequency (here under 5 Hz sampled at
# 400 Hz) and is quiet long before the record ends.
FINE_DT = 0.0025
INDEPENDENT_PERIODS_S = (0.1, 0.2, 0.5, 1.0)


def sum_of_sines(seed, samples=16000):
    """(2, 1, samples): 40 sines of 0.3 to 5 Hz per component, under an envelope that dies at 16 s."""
    rng = np.random.default_rng(seed)
    t = np.arange(samples) * FINE_DT
    frequency_hz, phase = rng.uniform(0.3, 5.0, (2, 40, 1)), rng.uniform(0, 2 * np.pi, (2, 40, 1))
    since_s = np.clip(t - 1.0, 0.0, None)
    envelope = since_s * np.exp(-since_s / 2.0) * (t < 16.0) * 50.0
    return (np.sum(np.sin(2 * np.pi * frequency_hz * t + phase), axis=1) * envelope)[:, None]


INDEPENDENT_RECORDS = {
    "sines-a": lambda: sum_of_sines(0),
    "sines-b": lambda: sum_of_sines(1),
    "one-component-still": lambda: sum_of_sines(2) * np.array([1.0, 0.0])[:, None, None],
}


@pytest.mark.parametrize("make", list(INDEPENDENT_RECORDS.values()), ids=list(INDEPENDENT_RECORDS))
def test_rotd50_agrees_with_an_independent_implementation(make):
    horizontal = make().astype(np.float32)
    ours = measure_block(np.concatenate([horizontal, horizontal[:1]]), FINE_DT, INDEPENDENT_PERIODS_S)
    theirs = pyrotd.calc_rotated_spec_accels(
        FINE_DT,
        horizontal[0, 0].astype(np.float64),
        horizontal[1, 0].astype(np.float64),
        1.0 / np.asarray(INDEPENDENT_PERIODS_S),
        0.05,
        percentiles=[50],
    )
    np.testing.assert_allclose(ours.rotd50_psa_cm_s2[0], theirs.spec_accel, rtol=1e-3)


def sine_burst(amplitude_cm_s2, start_s, stop_s, samples):
    """(3, 1, samples) of a 5 Hz sine on all components between `start_s` and `stop_s`."""
    t = np.arange(samples) * DT
    wave = amplitude_cm_s2 * np.sin(2 * np.pi * 5.0 * t) * ((t >= start_s) & (t < stop_s))
    return np.broadcast_to(wave, (3, 1, samples)).astype(np.float32)


def test_arias_intensity_and_significant_duration_of_a_sine_burst():
    """Ia = π/(2g)·A²/2·(t₁ − t₀) for a sine of amplitude A over whole cycles; the energy grows
    evenly, so 5 % to 95 % of it take 90 % of the burst (within a sample)."""
    measures = measure_block(sine_burst(200.0, 2.0, 12.0, 2000), DT, PERIODS_S)
    expected_arias_m_s = np.pi / (2 * STANDARD_GRAVITY_M_S2) * 2.0**2 / 2 * 10.0
    np.testing.assert_allclose(measures.arias_intensity_m_s, expected_arias_m_s, rtol=1e-3)
    np.testing.assert_allclose(measures.significant_duration_5_95_s, 9.0, atol=DT)


def test_a_record_without_motion_has_no_duration():
    acc = noise(2, 600, 2)
    acc[:, 1] = 0.0
    measures = measure_block(acc, DT, PERIODS_S)
    assert np.all(measures.arias_intensity_m_s[:, 1] == 0)
    assert np.all(np.isnan(measures.significant_duration_5_95_s[:, 1]))
    assert np.all(np.isfinite(measures.significant_duration_5_95_s[:, 0]))


def test_peak_displacement_of_a_constant_acceleration_is_half_a_t_squared():
    """From rest under a constant a for time t: v = a·t and d = a·t²/2, which the trapezoidal
    rule integrates exactly."""
    acc = np.full((3, 1, 501), 4.0, np.float32)
    measures = measure_block(acc, DT, PERIODS_S)
    np.testing.assert_allclose(measures.pgv_cm_s, 4.0 * 5.0, rtol=1e-12)
    np.testing.assert_allclose(measures.pgd_cm, 4.0 * 5.0**2 / 2, rtol=1e-12)


def test_chunks_joined_in_station_order_are_the_measures_of_all_stations(acc, measured):
    parts = [measure_block(acc[:, chunk], DT, PERIODS_S) for chunk in (slice(0, 2), slice(2, 3), slice(3, 5))]
    joined = concatenate_measures(parts)
    for name, value in measure_arrays(measured).items():
        np.testing.assert_array_equal(measure_arrays(joined)[name], value, err_msg=name)


@pytest.mark.parametrize(
    "parts, message",
    [
        ([], "at least one chunk"),
        (
            [measure_block(noise(1, 300, 3), DT, (0.1,)), measure_block(noise(1, 300, 3), DT, (0.2,))],
            "same periods",
        ),
    ],
    ids=["none", "other-periods"],
)
def test_chunks_that_cannot_be_joined_are_refused(parts, message):
    with pytest.raises(ValueError, match=message):
        concatenate_measures(parts)


def test_a_block_that_is_not_three_components_is_refused():
    with pytest.raises(ValueError, match=r"\(3, station, sample\)"):
        measure_block(np.zeros((2, 4, 100), np.float32), DT)


def stations_of(count):
    return StationTable.build(
        name=[f"S{i}" for i in range(count)],
        latitude_deg=np.linspace(34.0, 35.0, count),
        longitude_deg=np.full(count, -117.0),
        kappa_s=np.full(count, 0.03),
        q_frequency_exponent=np.full(count, 0.6),
    )


def test_the_measures_file_gives_back_what_was_written(tmp_path, measured):
    provenance = Provenance(velmora_version="1.2", scenario_sha256="ab" * 32, command_line="velmora run x")
    path = tmp_path / "measures.npz"
    write_measures(path, measured, stations_of(5), provenance)
    read = read_measures(path)
    for name, value in measure_arrays(measured).items():
        np.testing.assert_array_equal(measure_arrays(read.measures)[name], value, err_msg=name)
    np.testing.assert_array_equal(read.stations.name, stations_of(5).name)
    assert read.provenance == provenance


def broken_files():
    def without(name):
        def write(path, measured):
            arrays = dict(np.load(path))
            del arrays[name]
            np.savez(path, **arrays)

        return write

    def one_station_short(path, measured):
        arrays = dict(np.load(path))
        arrays["station_name"] = arrays["station_name"][:-1]
        arrays["latitude_deg"] = arrays["latitude_deg"][:-1]
        np.savez(path, **arrays)

    def single_array(path, measured):
        with path.open("wb") as handle:
            np.save(handle, np.zeros(3))

    return {
        "not-npz": (lambda path, measured: path.write_bytes(b"not an archive"), "cannot be read as NPZ"),
        "single-array": (single_array, "single array"),
        "no-psa": (without("psa_cm_s2"), "missing psa_cm_s2"),
        "no-station-names": (without("station_name"), "missing station_name"),
        "stations-and-measures-disagree": (one_station_short, "expected one value per station"),
    }


@pytest.mark.parametrize("damage, message", list(broken_files().values()), ids=list(broken_files()))
def test_a_file_that_is_not_measures_is_refused_naming_it(tmp_path, measured, damage, message):
    path = tmp_path / "measures.npz"
    write_measures(path, measured, stations_of(5))
    damage(path, measured)
    with pytest.raises(MeasuresFileError, match=message) as caught:
        read_measures(path)
    assert str(path) in str(caught.value)
