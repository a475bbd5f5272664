"""The merge at the crossover: complementary filters, spectra on either side, refused crossovers."""

import sys

import numpy as np
import pytest

import velmora
from velmora.measures.spectra import smoothed_amplitude
from velmora.merge import hybrid
from velmora.merge.filters import highpass, lowpass, pad_samples
from velmora.records.records import Records
from velmora.scenario.crossover import settling_s
from velmora.scenario.stations import StationTable

DT = 0.01


def enveloped_noise(seed, samples=6000, dt=DT):
    """White noise under a smooth envelope that starts and ends at rest, like a record."""
    t = np.arange(samples) * dt
    envelope = (t / 8.0) ** 2 * np.exp(-t / 4.0)
    return np.random.default_rng(seed).standard_normal((3, 2, samples)) * envelope


def table(count):
    return StationTable.build(
        [f"S{i}" for i in range(count)],
        np.full(count, 34.0),
        np.full(count, -118.0),
        np.full(count, 0.04),
        np.full(count, 0.6),
    )


@pytest.mark.parametrize(
    "order, crossover_hz, dt",
    [
        (4, 1.0, 0.01),  # the defaults
        (2, 0.25, 0.02),  # a slow filter: its response outlasts many seconds of record
        (8, 5.0, 0.005),
    ],
)
def test_low_and_high_pass_of_one_record_sum_to_the_record(order, crossover_hz, dt):
    record = enveloped_noise(1, dt=dt)
    low, high = lowpass(record, dt, crossover_hz, order), highpass(record, dt, crossover_hz, order)
    np.testing.assert_allclose(low + high, record, rtol=0, atol=1e-10 * np.abs(record).max())
    # and neither filter passes the record whole: of white noise the low-pass keeps about the
    # share of the band below the crossover
    energy = np.sum(record**2)
    assert np.sum(low**2) == pytest.approx(energy * crossover_hz * 2 * dt, rel=0.25)


def test_zero_phase_filters_keep_a_pulse_where_it_is():
    t = np.arange(4000) * DT
    pulse = np.exp(-0.5 * ((t - 20.0) / 1.5) ** 2)
    low = lowpass(pulse, DT, 1.0, 4)
    assert t[np.argmax(low)] == pytest.approx(20.0, abs=DT)
    np.testing.assert_allclose(low, pulse, atol=1e-4)  # the pulse lies far below 1 Hz


def test_broadband_spectrum_follows_the_low_frequency_input_below_and_velmora_above():
    high, low = enveloped_noise(2), 0.8 * enveloped_noise(3)
    stations = table(2)
    merged = hybrid.merge_records(
        Records(high.astype(np.float32), DT, stations), Records(low, DT, stations), 1.0, 4
    )
    below, above = np.geomspace(0.1, 0.5, 12), np.geomspace(2.0, 20.0, 20)
    spectrum = lambda acc, f: smoothed_amplitude(acc, DT, f)  # noqa: E731
    np.testing.assert_allclose(spectrum(merged.acceleration, below), spectrum(low, below), rtol=0.1)
    np.testing.assert_allclose(spectrum(merged.acceleration, above), spectrum(high, above), rtol=0.1)
    # near the crossover both contribute, half each: neither input alone is followed there
    at = [1.0]
    assert np.all(
        spectrum(merged.acceleration, at) < 0.85 * np.maximum(spectrum(low, at), spectrum(high, at))
    )


@pytest.mark.parametrize(
    "crossover_hz, order, low_dt, message",
    [
        (1.0, 4, 0.5, "beyond the Nyquist frequency 1 Hz of the low-frequency records"),
        (1.0, 2, 0.2, "beyond the Nyquist frequency 2.5 Hz of the low-frequency records"),  # reach 3.15 Hz
        (30.0, 4, 0.01, "Nyquist frequency 50 Hz of velmora's records"),
        (0.0, 4, 0.1, "crossover_hz: expected a positive frequency"),
        (1.0, 0, 0.1, "order: expected a whole number from 1 to 100"),
        (1.0, 2.5, 0.1, "order: expected a whole number from 1 to 100"),
        # filters whose design overflows
        (1.0, 1000, 0.1, "order: expected a whole number from 1 to 100"),
        # padding of 8.6e9 s on each side of a 60-s record, 37 TiB for five stations
        (1e-9, 4, 0.1, "take 8.62e[+]09 s to come to rest, over 10 times the records' 60 s"),
        (0.01, 8, 0.1, "take 1.69e[+]03 s to come to rest"),
    ],
)
def test_a_crossover_the_records_cannot_feed_is_refused(crossover_hz, order, low_dt, message):
    with pytest.raises(ValueError, match=message):
        hybrid.check_crossover(crossover_hz, order, DT, low_dt, 60.0)


@pytest.mark.parametrize("crossover_hz, order, dt", [(1.0, 4, 0.01), (0.05, 2, 0.05), (0.2, 8, 0.005)])
def test_the_settling_time_of_the_analogue_filter_is_the_padding_of_the_digital_one(crossover_hz, order, dt):
    assert settling_s(crossover_hz, order) == pytest.approx(
        pad_samples(crossover_hz, order, dt) * dt, abs=2 * dt
    )
    # and a slow crossover whose filters rest within a few record lengths is kept
    hybrid.check_crossover(crossover_hz, order, dt, 0.1, settling_s(crossover_hz, order) / 9.0)


@pytest.mark.parametrize("start_time_s", [0.0, -5.0], ids=["from the origin", "from before the origin"])
def test_records_merged_with_their_own_low_frequencies_come_back(monkeypatch, start_time_s):
    """Records given as their own low-frequency input come back unchanged, whatever their start:
    reading their arrays, finding each station, turning components and placing samples in time
    add and lose nothing; records already east, north and up need no ObsPy."""
    for module in ("obspy", "obspy.signal", "obspy.signal.rotate", "obspy.geodetics"):
        monkeypatch.setitem(sys.modules, module, None)
    acc = enveloped_noise(4).astype(np.float32)
    records = Records(acc, DT, table(2), start_time_s=start_time_s)
    merged = velmora.broadband(records, records)
    np.testing.assert_allclose(merged.acceleration, acc, atol=1e-5 * np.abs(acc).max())
    assert merged.components == records.components and merged.stations is records.stations
    assert merged.start_time_s == start_time_s
