import threading
import time

import numpy as np
import pytest
from scenario_data import base_scenario

import velmora.runner as runner
from velmora import seed_from_name, simulate
from velmora.scenario import parse_scenario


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
    # 20 s at 0.02 s after 5 s before the origin, the default pre-event time.
    assert single.acceleration.shape == (3, 4, 1250)
    np.testing.assert_array_equal(single.acceleration, pooled.acceleration)
    assert single.dt == pytest.approx(0.02)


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
    "count, threads, sizes",
    [
        (1, 2, [1]),
        (8, 2, [2, 2, 1, 1, 1, 1]),
        (32, 2, [8, 6, 5, 4, 3, 2, 1, 1, 1, 1]),
        (200, 1, [16] * 11 + [12, 6, 3, 2, 1]),
    ],
)
def test_guided_chunks_cover_the_stations_in_order_and_end_with_single_stations(count, threads, sizes):
    slices = runner.guided_slices(count, threads)
    assert [s.stop - s.start for s in slices] == sizes
    assert [s.start for s in slices] == [0] + [s.stop for s in slices[:-1]]
    assert slices[-1].stop == count
