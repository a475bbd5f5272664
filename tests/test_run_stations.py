import gc
import threading
import time

import numpy as np
import pytest
from scenario_data import make_simulator, stations


@pytest.fixture(scope="module")
def simulator():
    return make_simulator()


def test_output_shape_flags_and_ownership(simulator):
    out = simulator.run_stations(**stations([10, 20]))
    assert out.shape == (3, 2, 1000)
    assert out.dtype == np.float32
    assert out.flags.c_contiguous and out.flags.writeable and out.flags.aligned
    assert out.strides == (4 * 2 * 1000, 4 * 1000, 4)
    assert out.base is not None and not isinstance(out.base, np.ndarray)
    assert np.all(np.isfinite(out)) and np.any(out != 0)
    out[...] = 0  # the caller owns it


def test_empty_batch_simulates_nothing(simulator):
    out = simulator.run_stations(**stations([]))
    assert out.shape == (3, 0, 1000)
    assert out.dtype == np.float32


def test_records_are_reproducible_and_independent_of_the_batch(simulator):
    alone = simulator.run_stations(**stations([15], seeds=[9]))
    batch = simulator.run_stations(**stations([40, 15, 15], seeds=[3, 9, 9]))
    assert np.array_equal(batch[:, 1], alone[:, 0])
    assert np.array_equal(batch[:, 2], alone[:, 0])
    assert np.array_equal(simulator.run_stations(**stations([15], seeds=[9])), alone)
    assert not np.array_equal(simulator.run_stations(**stations([15], seeds=[10])), alone)


def test_components_differ_and_peaks_fall_with_distance(simulator):
    distances = [5, 10, 20, 40, 80]
    out = simulator.run_stations(**stations(distances, seeds=[4] * len(distances)))
    assert not np.array_equal(out[0], out[1])
    peaks = np.abs(out).max(axis=(0, 2))
    assert np.all(np.diff(peaks) < 0), peaks


def test_fixture_generator_switch(simulator, monkeypatch):
    modern = simulator.run_stations(**stations([15]))
    monkeypatch.setenv("KORVEX_FIXTURE_RNG", "")
    fixture = simulator.run_stations(**stations([15]))
    assert not np.array_equal(modern, fixture)
    assert np.array_equal(simulator.run_stations(**stations([15])), fixture)
    monkeypatch.delenv("KORVEX_FIXTURE_RNG")
    assert np.array_equal(simulator.run_stations(**stations([15])), modern)


@pytest.mark.parametrize(
    "name, value",
    [
        ("station_seed", np.array([1])),
        ("latitude_deg", np.array([34.1])),
        ("kappa_s", [0.03]),
        ("q_frequency_exponent", np.ones((1, 1), np.float32)),
        ("longitude_deg", np.array([-118.0], ">f4")),
    ],
)
def test_array_type_refusals_carry_the_note(simulator, name, value):
    with pytest.raises(TypeError) as info:
        simulator.run_stations(**{**stations([10]), name: value})
    assert str(info.value) == f"'{type(value).__name__}' object is not an instance of 'ndarray'"
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_layout_and_argument_list_refusals(simulator):
    with pytest.raises(TypeError) as info:
        simulator.run_stations(**{**stations([10, 0, 20, 0]), "kappa_s": np.full(4, 0.03, np.float32)[::2]})
    assert str(info.value) == "The given array is not contiguous or is misaligned."
    with pytest.raises(TypeError) as info:
        simulator.run_stations(np.zeros(1, np.float32))
    assert str(info.value) == "Simulator.run_stations() takes 0 positional arguments but 1 was given"
    with pytest.raises(TypeError, match="missing 1 required keyword argument: 'kappa_s'"):
        arrays = stations([10])
        del arrays["kappa_s"]
        simulator.run_stations(**arrays)


@pytest.mark.parametrize("short", ["latitude_deg", "station_seed"])
def test_arrays_of_different_lengths_are_refused(simulator, short):
    arrays = stations([10, 20, 30])
    arrays[short] = arrays[short][:2]
    lengths = [2 if name == short else 3 for name in arrays]
    with pytest.raises(ValueError) as info:
        simulator.run_stations(**arrays)
    assert str(info.value) == (
        "latitude_deg, longitude_deg, station_seed, kappa_s and q_frequency_exponent must have one entry per "
        f"station; got lengths [{', '.join(map(str, lengths))}]"
    )


@pytest.mark.parametrize(
    "duration_s, dt, samples",
    [
        (1e30, 1e-30, 2**64 - 1),
        (100.0, 0.0, 2**64 - 1),
        (1e12, 1e-6, int(np.float32(1e12) / np.float32(1e-6))),
    ],
)
def test_records_that_cannot_be_had_raise_memory_error(simulator, duration_s, dt, samples):
    enormous = make_simulator(duration_s=duration_s, dt=dt)
    for count in (1, 0):
        with pytest.raises(MemoryError) as info:
            enormous.run_stations(**stations([10] * count))
        assert str(info.value) == (
            f"an output array of shape (3, {count}, {samples}) of 32-bit floats is more memory than can be had"
        )
    assert simulator.run_stations(**stations([10])).shape == (3, 1, 1000)


def test_output_memory_is_freed_with_the_array(simulator):
    import tracemalloc

    arrays = stations([10])
    simulator.run_stations(**arrays)
    tracemalloc.start()
    for _ in range(20):
        out = simulator.run_stations(**arrays)
        del out
    gc.collect()
    current, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert current < 3 * 1000 * 4  # not even one record's worth is left behind


def test_threads_share_one_simulator_and_match_a_serial_run(simulator):
    batches = [stations([5 + 10 * k, 12 + 7 * k], seeds=[k + 1, k + 100]) for k in range(4)]
    serial = [simulator.run_stations(**batch) for batch in batches]
    results = [None] * len(batches)

    def work(k):
        results[k] = simulator.run_stations(**batches[k])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(batches))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, expected in zip(results, serial):
        assert np.array_equal(got, expected)


def test_interpreter_keeps_running_during_a_batch():
    simulator = make_simulator(duration_s=60.0, dt=0.01)
    # Enough stations that the batch lasts a good fraction of a second even on a fast engine.
    arrays = stations(np.tile([10, 20, 30, 40, 50, 60, 70, 80], 8))
    ticks = 0
    done = threading.Event()

    def batch():
        simulator.run_stations(**arrays)
        done.set()

    worker = threading.Thread(target=batch)
    start = time.perf_counter()
    worker.start()
    while not done.is_set():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    elapsed = time.perf_counter() - start
    assert elapsed > 0.05, "the batch was too short to show anything"
    assert ticks > 10


def test_station_arrays_freed_while_a_batch_runs_do_not_reach_it(simulator):
    arrays = stations(np.linspace(5, 60, 16))
    expected = simulator.run_stations(**{name: array.copy() for name, array in arrays.items()})
    calling = threading.Event()
    result = {}

    def batch():
        calling.set()
        result["out"] = simulator.run_stations(**arrays)

    worker = threading.Thread(target=batch)
    worker.start()
    calling.wait()
    time.sleep(0.02)  # the batch is now running, detached, unless this thread was quicker
    for array in arrays.values():
        array.resize(0, refcheck=False)  # hands the memory back while the batch may still read it
    worker.join()
    out = result["out"]
    if out.shape[1] != 0:  # the batch had started before the arrays were emptied
        assert np.array_equal(out, expected)
