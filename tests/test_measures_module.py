"""The compiled measures module on its own: the records read in place whatever their layout,
calls from several threads at once, and arguments it cannot use refused with a message."""

import threading

import numpy as np
import pytest

import _velmora_measures
from velmora.measures import rotd, spectra

DT = 0.01
PERIODS_S = (0.05, 0.3, 2.0)


def records(stations=6, samples=700, seed=0):
    rng = np.random.default_rng(seed)
    envelope = np.sin(np.linspace(0.0, np.pi, samples))
    return (rng.standard_normal((3, stations, samples)) * envelope * 50.0).astype(np.float32)


def test_records_of_any_layout_give_the_peaks_of_their_float64_copy():
    """A chunk of stations of the records (strided), the stations of every other row and the
    components stored last-but-one are read in place; the peaks are those of a float64 copy."""
    store = records(stations=12)
    filters = spectra.filter_table(PERIODS_S, DT)
    reference = store[:, 2:8:2].astype(np.float64)
    expected = _velmora_measures.oscillator_peaks(np.ascontiguousarray(reference), filters, rotd.ROTATION)
    layouts = {
        "strided-float32": store[:, 2:8:2],
        "components-not-first-in-memory": np.ascontiguousarray(store[:, 2:8:2].transpose(1, 0, 2)).transpose(
            1, 0, 2
        ),
        "list-of-numbers": reference.tolist(),
    }
    for name, acc in layouts.items():
        peak, rotated = _velmora_measures.oscillator_peaks(acc, filters, rotd.ROTATION)
        np.testing.assert_array_equal(peak, expected[0], err_msg=name)
        np.testing.assert_array_equal(rotated, expected[1], err_msg=name)


def test_threads_calling_at_once_get_what_one_call_gets():
    acc = records(stations=8, samples=3000)
    filters = spectra.filter_table(spectra.STANDARD_PERIODS_S, DT)
    expected = _velmora_measures.oscillator_peaks(acc, filters, rotd.ROTATION)
    results = [None] * 4

    def work(slot):
        results[slot] = _velmora_measures.oscillator_peaks(acc, filters, rotd.ROTATION)

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for peak, rotated in results:
        np.testing.assert_array_equal(peak, expected[0])
        np.testing.assert_array_equal(rotated, expected[1])


BAD_CALLS = {
    "records-of-two-axes": (
        lambda: _velmora_measures.oscillator_peaks(
            np.zeros((2, 10)), spectra.filter_table(PERIODS_S, DT), None
        ),
        "acceleration must be a 3-dimensional array",
    ),
    "records-not-numbers": (
        lambda: _velmora_measures.oscillator_peaks([[["a"]]], spectra.filter_table(PERIODS_S, DT), None),
        "acceleration must be a 3-dimensional array",
    ),
    "filters-of-six-columns": (
        lambda: _velmora_measures.oscillator_peaks(records(), np.zeros((3, 6)), None),
        r"filters must be an array of numbers shaped \(period, 7\)",
    ),
    "rotation-by-ninety-angles": (
        lambda: _velmora_measures.oscillator_peaks(
            records(), spectra.filter_table(PERIODS_S, DT), rotd.ROTATION[:, ::2]
        ),
        r"rotation must be an array of numbers shaped \(2, 180\)",
    ),
    "rotated-peaks-of-one-component": (
        lambda: _velmora_measures.rotated_peaks(records()[:1], rotd.ROTATION),
        "two horizontal components",
    ),
}


@pytest.mark.parametrize("call, message", list(BAD_CALLS.values()), ids=list(BAD_CALLS))
def test_arguments_it_cannot_use_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()
