import dataclasses
import gc
import math
import threading
import time
import weakref

import numpy as np
import pytest
from scenario_data import base_scenario

import velmora.run.runner as runner
from velmora import seed_from_name, simulate
from velmora.measures.station_measures import measure_arrays, measure_block
from velmora.scenario.loading import parse_scenario


@pytest.fixture(scope="module")
def scenario(tmp_path_factory):
    return parse_scenario(base_scenario(), tmp_path_factory.mktemp("s") / "scenario.toml")


def by_name(records):
    return {str(name): records.acceleration[:, i] for i, name in enumerate(records.stations.name)}


def test_stations_without_seeds_get_the_same_records_in_any_order(tmp_path):
    data = base_scenario()
    forward = parse_scenario(data, tmp_path / "a.toml")
    data["stations"].reverse()
    data["stations"].insert(1, data["stations"].pop())  # S1, S0, S3, S2 ... any other order will do
    shuffled = parse_scenario(data, tmp_path / "b.toml")
    assert [str(n) for n in shuffled.stations.name] != [str(n) for n in forward.stations.name]
    first, second = by_name(simulate(forward, threads=1)), by_name(simulate(shuffled, threads=1))
    assert first.keys() == second.keys()
    for name in first:
        np.testing.assert_array_equal(first[name], second[name], err_msg=name)
    assert np.any(first["S0"] != 0)


def test_a_missing_seed_comes_from_the_name_and_a_given_seed_is_kept(tmp_path):
    data = base_scenario()
    data["stations"][1]["seed"] = 12345
    stations = parse_scenario(data, tmp_path / "scenario.toml").stations
    assert int(stations.seed[0]) == seed_from_name("S0")
    assert int(stations.seed[1]) == 12345
    assert seed_from_name("S0") != seed_from_name("S1")
    assert stations.seed.dtype == np.uint64


def test_threads_give_the_same_records_as_one_thread(scenario):
    single = simulate(scenario, threads=1, chunk_size=4)
    pooled = simulate(scenario, threads=3, chunk_size=1)
    balanced = simulate(scenario, threads=2)  # chunks balanced by the stations' expected work
    # 20 s at 0.02 s after 5 s before the origin, the default pre-event time.
    assert single.acceleration.shape == (3, 4, 1250)
    np.testing.assert_array_equal(single.acceleration, pooled.acceleration)
    np.testing.assert_array_equal(single.acceleration, balanced.acceleration)
    assert single.dt == pytest.approx(0.02)


def test_local_chunks_follow_the_expected_work_unless_a_chunk_size_is_given(scenario, monkeypatch):
    work_by_name = dict(zip(scenario.stations.name, [30.0, 1.0, 1.0, 1.0], strict=True))
    monkeypatch.setattr(
        runner, "station_work", lambda simulator, stations: np.array([work_by_name[n] for n in stations.name])
    )
    sizes = []
    simulate(scenario, threads=1, on_chunk=sizes.append)  # one thread finishes chunks in order
    assert sizes == [1, 2, 1]  # a share of the count would take the heavy station with another
    # Three threads estimate the work in three parts; the chunks see it in station order.
    work_seen = []
    real_slices = runner.balanced_slices
    monkeypatch.setattr(
        runner, "balanced_slices", lambda work, threads: work_seen.append(work) or real_slices(work, threads)
    )
    simulate(scenario, threads=3)
    np.testing.assert_array_equal(work_seen[0], [30.0, 1.0, 1.0, 1.0])
    sizes.clear()
    simulate(scenario, threads=2, chunk_size=2, on_chunk=sizes.append)
    assert sizes == [2, 2]


def test_an_interrupt_cancels_the_chunks_not_yet_started(scenario, monkeypatch):
    started = []
    real = runner.run_chunk

    def slow_chunk(simulator, stations):
        started.append(threading.get_ident())
        time.sleep(0.1)
        return real(simulator, stations)

    def interrupt(count):
        raise KeyboardInterrupt

    monkeypatch.setattr(runner, "run_chunk", slow_chunk)
    with pytest.raises(KeyboardInterrupt):
        simulate(scenario, threads=1, chunk_size=1, on_chunk=interrupt)
    # The first chunk finished, the worker may have begun the second; the last two never ran.
    assert len(started) <= 2


def test_no_stations_give_an_empty_record_block(scenario):
    records = simulate(scenario, scenario.stations.select(slice(0, 0)), threads=2)
    assert records.acceleration.shape == (3, 0, 1250)


@pytest.mark.parametrize(
    "work, threads, sizes",
    [
        # Stations of equal work: shares of the count left.
        ([4096.0], 2, [1]),
        ([4096.0] * 8, 2, [2, 2, 1, 1, 1, 1]),
        ([4096.0] * 32, 2, [8, 6, 5, 4, 3, 2, 1, 1, 1, 1]),
        ([4096.0] * 200, 1, [16] * 11 + [12, 6, 3, 2, 1]),
        ([], 2, []),
        # Heavy stations first get small chunks; heavy stations last get the single-station
        # chunks that shares of the count already end with.
        ([20.0] * 4 + [1.0] * 12, 2, [2, 1, 1, 3, 3, 2, 1, 1, 1, 1]),
        ([1.0] * 12 + [20.0] * 4, 2, [4, 3, 3, 2, 1, 1, 1, 1]),
        # A station heavier than the whole share is not lumped with a light one before it.
        ([1.0, 30.0] + [1.0] * 6, 2, [1, 1, 2, 1, 1, 1, 1]),
        ([1.0] * 40 + [1000.0], 1, [16, 13, 6, 3, 2, 1]),
        # Near stations, then stations whose arrivals all miss the record: once no work is left,
        # the count left is shared.
        ([4.0] * 8 + [0.0] * 8, 2, [2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1]),
        ([0.0] * 8, 2, [2, 2, 1, 1, 1, 1]),
        ([0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 0.0, 0.0], 2, [2, 1, 1, 1, 1, 1, 1]),
    ],
)
def test_balanced_chunks_cover_the_stations_in_order_and_end_with_single_stations(work, threads, sizes):
    slices = runner.balanced_slices(np.array(work), threads)
    assert [s.stop - s.start for s in slices] == sizes
    assert [k for s in slices for k in range(s.start, s.stop)] == list(range(len(work)))


# (what is wrong, keyword arguments of simulate, error type, words in the message)
BAD_RUN_ARGUMENTS = [
    ("no threads", dict(threads=0), ValueError, "threads: expected a whole number from 1 to"),
    ("negative threads", dict(threads=-1), ValueError, "got -1"),
    ("a million threads", dict(threads=10**6), ValueError, "got 1000000"),
    ("fractional threads", dict(threads=1.5), TypeError, "threads: expected a whole number, got 1.5"),
    ("NaN threads", dict(threads=math.nan), TypeError, "got nan"),
    ("threads given as a bool", dict(threads=True), TypeError, "got True"),
    ("threads given as text", dict(threads="2"), TypeError, "got '2'"),
    (
        "negative chunk size",
        dict(chunk_size=-1),
        ValueError,
        "chunk_size: expected a whole number of at least 1",
    ),
    ("chunk size 0", dict(chunk_size=0), ValueError, "got 0"),
    ("fractional chunk size", dict(chunk_size=2.0), TypeError, "chunk_size: expected a whole number"),
]


@pytest.mark.parametrize(
    "arguments, error, words", [c[1:] for c in BAD_RUN_ARGUMENTS], ids=[c[0] for c in BAD_RUN_ARGUMENTS]
)
def test_threads_and_chunk_size_must_be_whole_numbers_in_range(scenario, arguments, error, words):
    with pytest.raises(error) as caught:
        simulate(scenario, **arguments)
    assert words in str(caught.value)


def test_numpy_integers_are_whole_numbers(scenario):
    records = simulate(scenario, threads=np.int64(2), chunk_size=np.uint8(3))
    assert records.acceleration.shape == (3, 4, 1250)


def test_records_keep_their_stations_apart_from_the_scenario(tmp_path):
    scenario = parse_scenario(base_scenario(), tmp_path / "scenario.toml")
    records = simulate(scenario, threads=1)
    with pytest.raises(ValueError, match="read-only"):
        records.stations.kappa_s[0] = 1.0
    scenario.stations.latitude_deg[0] = 0.0
    assert records.stations.latitude_deg[0] == pytest.approx(34.0 + 8.0 / 111.0)


def test_records_holding_nan_are_refused_not_returned(scenario):
    # A stress parameter of 1e30 bar, far beyond what a scenario file may give, makes NaN samples.
    segment = scenario.segments[0]
    overflowing = dataclasses.replace(
        scenario,
        segments=(dataclasses.replace(segment, stress_drop_bars=np.full(segment.shape, 1e30, np.float32)),),
    )
    with pytest.raises(RuntimeError, match=r"station\(s\) in a chunk \(S0.*\) hold NaN or infinite samples"):
        simulate(overflowing, threads=1)


@pytest.mark.parametrize(
    "keep_records, running",
    [
        (True, dict(threads=2)),
        (True, dict(threads=3, chunk_size=1)),
        (False, dict(threads=2, chunk_size=3)),
    ],
    ids=["kept-balanced-chunks", "kept-single-stations", "measures-only"],
)
def test_measures_taken_chunk_by_chunk_are_those_of_the_whole_records(scenario, keep_records, running):
    records = simulate(scenario, threads=1)
    run = runner.simulate_with_measures(scenario, periods_s=(0.1, 1.0), keep_records=keep_records, **running)
    whole = measure_arrays(measure_block(records.acceleration, records.dt, (0.1, 1.0)))
    for name, values in measure_arrays(run.measures).items():
        np.testing.assert_array_equal(values, whole[name], err_msg=name)
    np.testing.assert_array_equal(run.stations.name, scenario.stations.name)
    assert run.provenance == records.provenance
    if keep_records:
        np.testing.assert_array_equal(run.records.acceleration, records.acceleration)
    else:
        assert run.records is None


def test_a_finished_chunk_is_let_go_once_handed_over(scenario, monkeypatch):
    """The run holds a chunk's block until it is copied into the records (or measured and
    dropped), not to the end of the run: otherwise it holds the records twice."""
    blocks = []
    real = runner.run_chunk

    def remembered_chunk(simulator, stations):
        block = real(simulator, stations)
        blocks.append(weakref.ref(block))
        return block

    def check(count):
        handed.append(count)
        gc.collect()
        # One thread runs the chunks in order: the first len(handed) blocks were handed over.
        alive.append(sum(block() is not None for block in blocks[: len(handed)]))

    monkeypatch.setattr(runner, "run_chunk", remembered_chunk)
    for run in (
        lambda: simulate(scenario, threads=1, chunk_size=1, on_chunk=check),
        lambda: runner.simulate_with_measures(
            scenario, keep_records=False, threads=1, chunk_size=1, on_chunk=check, periods_s=(0.1,)
        ),
    ):
        alive, handed, blocks[:] = [], [], []
        run()
        assert alive == [0] * 4


def test_measures_of_no_stations_are_empty(scenario):
    run = runner.simulate_with_measures(scenario, scenario.stations.select(slice(0, 0)), periods_s=(0.1,))
    assert run.measures.psa_cm_s2.shape == (3, 0, 1)
    assert run.measures.rotd50_psa_cm_s2.shape == (0, 1)


def test_measured_records_holding_nan_are_refused(scenario):
    segment = scenario.segments[0]
    overflowing = dataclasses.replace(
        scenario,
        segments=(dataclasses.replace(segment, stress_drop_bars=np.full(segment.shape, 1e30, np.float32)),),
    )
    with pytest.raises(runner.NonFiniteRecords, match="hold NaN or infinite samples"):
        runner.simulate_with_measures(overflowing, keep_records=False, threads=1)
