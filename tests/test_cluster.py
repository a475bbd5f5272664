import concurrent.futures
import os
import pathlib
import pickle
import subprocess
import sys
import threading
import time

import dask
import dask.array
import numpy as np
import pytest
import xarray as xr
from distributed import Client, LocalCluster
from dying_worker import DiesOnArrival, DiesRunning
from scenario_data import base_scenario

import velmora.cli.command as cli
import velmora.run.cluster as cluster
from velmora import StoreError, measure_block, open_store, simulate, simulate_to_store, simulate_with_measures
from velmora.measures.quality import FLAGS
from velmora.measures.station_measures import STATION_AXIS, measure_arrays
from velmora.run.runner import finished_chunks
from velmora.scenario.loading import load_scenario, parse_scenario

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "strike-slip" / "scenario.toml"
STATION_COUNT = 12


def twelve_station_data():
    data = base_scenario()
    data["stations"] = [
        {
            "name": f"S{i}",
            "latitude_deg": 34.0 + (6.0 + 4.0 * i) / 111.0,
            "longitude_deg": -118.0 + 0.01 * i,
            "kappa_s": 0.03,
            "q_frequency_exponent": 0.6,
        }
        for i in range(STATION_COUNT)
    ]
    return data


@pytest.fixture(scope="module")
def scenario(tmp_path_factory):
    return parse_scenario(twelve_station_data(), tmp_path_factory.mktemp("s") / "scenario.toml")


@pytest.fixture(scope="module")
def one_thread(scenario):
    return simulate(scenario, threads=1, chunk_size=STATION_COUNT)


def loopback_cluster(threads_per_worker):
    """Two worker processes listening on loopback only, on ports the system chooses: a fixed
    port, such as the dashboard's default, is taken whenever another cluster runs here."""
    return LocalCluster(
        n_workers=2,
        threads_per_worker=threads_per_worker,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        silence_logs=40,
    )


@pytest.fixture(scope="module")
def client():
    """Two worker processes of two threads each; shut down after the module."""
    local = loopback_cluster(threads_per_worker=2)
    client = Client(local, set_as_default=False)
    yield client
    client.close()
    local.close()


def test_the_cluster_listens_on_loopback_ports_the_system_chose(client):
    def http_address(dask_worker):
        return dask_worker.http_server.address, dask_worker.http_server.port

    addresses = [http_address(client.cluster.scheduler), *client.run(http_address).values()]
    assert len(addresses) == 3
    for host, port in addresses:
        assert host == "127.0.0.1"
        assert port != 8787


def test_a_worker_dying_as_the_scenario_reaches_it_costs_no_record(
    scenario, one_thread, tmp_path, monkeypatch
):
    real = cluster.without_stations
    died = tmp_path / "a worker died"
    monkeypatch.setattr(cluster, "without_stations", lambda s: DiesOnArrival(real(s), died, os.getpid()))
    with loopback_cluster(threads_per_worker=1) as local, Client(local, set_as_default=False) as dying:
        records = simulate(scenario, client=dying, chunk_size=1)
    assert died.exists()
    np.testing.assert_array_equal(records.acceleration, one_thread.acceleration)


def stats_of(client, scenario):
    """Per worker, the (builds, uses) of this scenario's simulator."""
    digest = cluster.scenario_digest(scenario)
    return {
        worker: stats.get(digest, (0, 0))
        for worker, stats in client.run(cluster.simulator_cache_stats).items()
    }


def test_cluster_records_equal_one_thread_and_each_worker_builds_once(client, scenario, one_thread):
    before = stats_of(client, scenario)
    assert len(before) == 2
    first = simulate(scenario, client=client, chunk_size=1)
    second = simulate(scenario, client=client, chunk_size=3)
    for records in (first, second):
        np.testing.assert_array_equal(records.acceleration, one_thread.acceleration)
        assert records.dt == one_thread.dt
        assert list(records.stations.name) == list(one_thread.stations.name)

    after = stats_of(client, scenario)
    uses = {w: after[w][1] - before[w][1] for w in after}
    builds = {w: after[w][0] - before[w][0] for w in after}
    assert sum(uses.values()) == STATION_COUNT + STATION_COUNT // 3  # one use per chunk
    # Sixteen chunks, yet a worker that ran any built the simulator once, for both runs.
    assert builds == {w: int(uses[w] > 0) for w in after}
    assert max(uses.values()) > 1


def test_cluster_measures_equal_those_of_the_records_and_the_records_can_be_dropped(
    client, scenario, one_thread
):
    run = simulate_with_measures(
        scenario, client=client, chunk_size=5, keep_records=False, periods_s=(0.1, 1.0)
    )
    assert run.records is None
    whole = measure_arrays(measure_block(one_thread.acceleration, one_thread.dt, (0.1, 1.0)))
    for name, values in measure_arrays(run.measures).items():
        np.testing.assert_array_equal(values, whole[name], err_msg=name)


def test_a_store_written_from_the_cluster_reads_back_lazily_and_bit_for_bit(
    client, scenario, one_thread, tmp_path
):
    path = tmp_path / "records.zarr"
    simulate_to_store(scenario, path, client=client, chunk_size=5)
    opened = xr.open_zarr(path)
    assert isinstance(opened.acceleration.data, dask.array.Array)
    assert opened.acceleration.chunks[1] == (5, 5, 2)
    assert opened.attrs.pop("complete") is True
    xr.testing.assert_identical(opened.compute(), one_thread.to_xarray())


def test_the_local_threads_write_the_same_store_over_an_earlier_one(scenario, one_thread, tmp_path):
    path = tmp_path / "records.zarr"
    simulate_to_store(scenario, path, scenario.stations.select(slice(0, 3)), threads=1)
    stored = simulate_to_store(scenario, path, threads=2, chunk_size=7)
    np.testing.assert_array_equal(stored.acceleration.values, one_thread.acceleration)
    assert list(stored.station.values) == list(one_thread.stations.name)


def test_an_interrupted_store_is_refused_and_its_missing_stations_read_as_nan(scenario, one_thread, tmp_path):
    def interrupt_after_the_first_chunk(count):
        raise KeyboardInterrupt

    path = tmp_path / "records.zarr"
    with pytest.raises(KeyboardInterrupt):
        simulate_to_store(scenario, path, threads=1, chunk_size=4, on_chunk=interrupt_after_the_first_chunk)
    with pytest.raises(StoreError, match="did not finish"):
        open_store(path)
    with pytest.warns(RuntimeWarning, match="consolidated"):
        acceleration = xr.open_zarr(path).acceleration.values
    written = ~np.isnan(acceleration).all(axis=(0, 2))
    assert written.sum() == 4
    np.testing.assert_array_equal(acceleration[:, written], one_thread.acceleration[:, written])


def test_a_second_run_into_a_store_being_written_is_refused(scenario, one_thread, tmp_path):
    path = tmp_path / "records.zarr"
    first_chunk_stored, go_on = threading.Event(), threading.Event()

    def wait_after_each_chunk(count):
        first_chunk_stored.set()
        go_on.wait(60)

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        writing = pool.submit(
            simulate_to_store, scenario, path, threads=1, chunk_size=4, on_chunk=wait_after_each_chunk
        )
        try:
            assert first_chunk_stored.wait(60)
            with pytest.raises(StoreError, match="another run is writing this store"):
                simulate_to_store(scenario, path, scenario.stations.select(slice(0, 3)), threads=1)
        finally:
            go_on.set()
        stored = writing.result(60)
    np.testing.assert_array_equal(stored.acceleration.values, one_thread.acceleration)
    assert stored.attrs["scenario_sha256"] == one_thread.to_xarray().attrs["scenario_sha256"]


WRITE_THEN_WAIT = """
import pathlib, pickle, sys, time
import velmora

def wait(count):
    print("stored a chunk", flush=True)
    time.sleep(600)

scenario = pickle.loads(pathlib.Path(sys.argv[1]).read_bytes())
where = dict(scheduler=sys.argv[3]) if len(sys.argv) > 3 else dict(threads=1)
velmora.simulate_to_store(scenario, sys.argv[2], chunk_size=4, on_chunk=wait, **where)
"""


def kill_the_writing_process(scenario, path, *scheduler):
    """Start a run of `scenario` into `path` in another process, on one local thread or on the
    cluster whose scheduler is at `scheduler`, and kill it once it stored its first chunk."""
    pickled = path.with_name("scenario.pickle")
    pickled.write_bytes(pickle.dumps(scenario))
    command = [sys.executable, "-c", WRITE_THEN_WAIT, str(pickled), str(path), *scheduler]
    with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as writer:
        try:
            assert writer.stdout.readline() == "stored a chunk\n"
        finally:
            writer.kill()


def interrupt_the_writing_thread(scenario, path):
    def interrupt(count):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        simulate_to_store(scenario, path, threads=1, chunk_size=4, on_chunk=interrupt)


class Counted:
    """An `on_chunk` that adds up the stations a run computed."""

    def __init__(self):
        self.stations = 0

    def __call__(self, count):
        self.stations += count


@pytest.mark.parametrize(
    "stop", [kill_the_writing_process, interrupt_the_writing_thread], ids=["killed", "interrupted"]
)
@pytest.mark.parametrize(
    "chunk_size, computed", [(4, 8), (5, STATION_COUNT)], ids=["resumed", "other-chunks"]
)
def test_a_rerun_that_stops_leaves_the_earlier_store_whole(
    stop, chunk_size, computed, scenario, one_thread, tmp_path
):
    path = tmp_path / "records.zarr"
    earlier = simulate_to_store(scenario, path, scenario.stations.select(slice(0, 3)), threads=1).compute()
    stop(scenario, path)
    xr.testing.assert_identical(open_store(path).compute(), earlier)
    # The same run again finishes the stopped one beside the earlier store; another run starts
    # over. Either way nothing of the stopped run stays.
    counted = Counted()
    stored = simulate_to_store(scenario, path, threads=2, chunk_size=chunk_size, on_chunk=counted)
    assert counted.stations == computed
    np.testing.assert_array_equal(stored.acceleration.values, one_thread.acceleration)
    assert [entry.name for entry in tmp_path.iterdir() if entry.is_dir()] == ["records.zarr"]


def test_a_killed_client_leaves_a_store_that_the_same_run_finishes(client, scenario, one_thread, tmp_path):
    path = tmp_path / "records.zarr"
    kill_the_writing_process(scenario, path, client.scheduler.address)
    with pytest.raises(
        StoreError, match=r"did not finish \(1 of 3 chunks complete; the same run resumes it\)"
    ):
        open_store(path)
    counted = Counted()
    stored = simulate_to_store(scenario, path, client=client, chunk_size=4, on_chunk=counted)
    assert counted.stations == 8
    assert stored.attrs["complete"] is True
    xr.testing.assert_identical(stored.drop_attrs().compute(), one_thread.to_xarray().drop_attrs())


def test_a_killed_worker_leaves_a_store_that_the_same_run_finishes(
    scenario, one_thread, tmp_path, monkeypatch
):
    path = tmp_path / "records.zarr"
    died = tmp_path / "a worker died"
    # The worker dies once a chunk is in the store, whatever order the chunks run in.
    stored_one = tmp_path / "a chunk is stored"
    with (
        dask.config.set({"distributed.scheduler.allowed-failures": 0}),
        loopback_cluster(threads_per_worker=1) as local,
        Client(local, set_as_default=False) as dying,
    ):
        monkeypatch.setattr(
            cluster,
            "run_on_worker",
            DiesRunning(cluster.__name__, "run_on_worker", "S9", died, after=stored_one),
        )
        with pytest.raises(RuntimeError, match="a worker died while running stations"):
            simulate_to_store(
                scenario, path, client=dying, chunk_size=1, on_chunk=lambda n: stored_one.touch()
            )
        assert died.exists()
        monkeypatch.undo()
        counted = Counted()
        stored = simulate_to_store(scenario, path, client=dying, chunk_size=1, on_chunk=counted)
    assert 0 < counted.stations < STATION_COUNT
    np.testing.assert_array_equal(stored.acceleration.values, one_thread.acceleration)


def other_source(scenario):
    data = twelve_station_data()
    data["segments"][0]["slip"] = 150.0
    return parse_scenario(data, pathlib.Path("other/scenario.toml"))


@pytest.mark.parametrize(
    "other",
    [
        pytest.param(lambda s: (other_source(s), s.stations.select(slice(None)), 4, {}), id="other-source"),
        pytest.param(lambda s: (s, s.stations.select(slice(0, 10)), 4, {}), id="other-stations"),
        pytest.param(lambda s: (s, s.stations.select(slice(None)), 3, {}), id="other-chunks"),
        pytest.param(
            lambda s: (s, s.stations.select(slice(None)), 4, {"measures": True}), id="other-contents"
        ),
    ],
)
def test_a_run_never_resumes_the_unfinished_store_of_another(other, scenario, tmp_path):
    path = tmp_path / "records.zarr"
    interrupt_the_writing_thread(scenario, path)
    other_scenario, stations, chunk_size, more = other(scenario)
    counted = Counted()
    stored = simulate_to_store(
        other_scenario, path, stations, threads=2, chunk_size=chunk_size, on_chunk=counted, **more
    )
    assert counted.stations == len(stations)
    expected = simulate(other_scenario, stations, threads=1)
    np.testing.assert_array_equal(stored.acceleration.values, expected.acceleration)
    assert stored.attrs["scenario_sha256"] == expected.to_xarray().attrs["scenario_sha256"]
    assert ("pga_cm_s2" in stored) == bool(more)


def assert_holds_the_measures(stored, measured):
    """Every measure of the `MeasuredRun` in the store `stored`, bit for bit, on its axes."""
    for name, axis in STATION_AXIS.items():
        assert stored[name].dims.index("station") == axis
        np.testing.assert_array_equal(stored[name].values, getattr(measured.measures, name), err_msg=name)
    for flag in FLAGS:
        np.testing.assert_array_equal(stored[f"flag_{flag}"].values, getattr(measured.measures.flags, flag))
    np.testing.assert_array_equal(stored.period.values, measured.measures.periods_s)


@pytest.fixture(scope="module")
def measured(scenario):
    return simulate_with_measures(scenario, threads=1, chunk_size=STATION_COUNT, periods_s=(0.1, 0.5, 2.0))


@pytest.mark.parametrize(
    "where, keep_records",
    [("threads", True), ("threads", False), ("cluster", False)],
    ids=["beside-records", "measures-only", "measures-only-on-a-cluster"],
)
def test_a_store_holds_the_measures_of_a_run_with_or_without_its_records(
    where, keep_records, request, scenario, measured, tmp_path
):
    running = dict(client=request.getfixturevalue("client")) if where == "cluster" else dict(threads=2)
    stored = simulate_to_store(
        scenario,
        tmp_path / "measures.zarr",
        chunk_size=5,
        measures=True,
        periods_s=(0.1, 0.5, 2.0),
        keep_records=keep_records,
        **running,
    )
    assert_holds_the_measures(stored, measured)
    assert ("acceleration" in stored) == keep_records
    if keep_records:
        np.testing.assert_array_equal(stored.acceleration.values, measured.records.acceleration)
    assert list(stored.station.values) == list(measured.stations.name)
    assert stored.pga_cm_s2.chunks[1] == (5, 5, 2)


def test_a_stopped_store_of_measures_resumes(scenario, measured, tmp_path):
    path = tmp_path / "measures.zarr"

    def interrupt(count):
        raise KeyboardInterrupt

    run = dict(chunk_size=4, measures=True, periods_s=(0.1, 0.5, 2.0), keep_records=False)
    with pytest.raises(KeyboardInterrupt):
        simulate_to_store(scenario, path, threads=1, on_chunk=interrupt, **run)
    counted = Counted()
    stored = simulate_to_store(scenario, path, threads=2, on_chunk=counted, **run)
    assert counted.stations == 8
    assert_holds_the_measures(stored, measured)


def test_a_store_of_nothing_is_refused(scenario, tmp_path):
    with pytest.raises(ValueError, match="keeps no records needs measures=True"):
        simulate_to_store(scenario, tmp_path / "nothing.zarr", keep_records=False)
    assert not (tmp_path / "nothing.zarr").exists()


def test_a_chunk_marked_complete_whose_records_were_lost_is_computed_again(scenario, one_thread, tmp_path):
    path = tmp_path / "records.zarr"
    interrupt_the_writing_thread(scenario, path)
    # As a machine that went down might leave it: the first chunk's file cut short after its mark.
    (written,) = [f for f in (path / "acceleration").rglob("*") if f.is_file() and f.name != "zarr.json"]
    written.write_bytes(written.read_bytes()[:100])
    counted = Counted()
    stored = simulate_to_store(scenario, path, threads=1, chunk_size=4, on_chunk=counted)
    assert counted.stations == STATION_COUNT
    np.testing.assert_array_equal(stored.acceleration.values, one_thread.acceleration)


def test_a_store_does_not_replace_a_directory_of_other_files(scenario, tmp_path):
    (tmp_path / "notes.txt").write_text("mine")
    with pytest.raises(StoreError, match="not a store of velmora records"):
        simulate_to_store(scenario, tmp_path, threads=1)
    assert (tmp_path / "notes.txt").read_text() == "mine"


def test_an_interrupt_cancels_the_chunks_left_on_the_cluster(client, scenario):
    def interrupt(count):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        simulate(scenario, client=client, chunk_size=1, on_chunk=interrupt)
    deadline = time.monotonic() + 5
    while velmora_tasks(client) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert velmora_tasks(client) == []


def velmora_tasks(client):
    return [key for key in client.run_on_scheduler(scheduler_task_keys) if str(key).startswith("velmora-")]


def scheduler_task_keys(dask_scheduler):
    return list(dask_scheduler.tasks)


def test_an_engine_error_on_a_worker_reaches_the_caller(client, scenario):
    stations = scenario.stations.select(slice(0, 4))
    # The last chunk gets no kappa: the engine refuses arrays of unequal lengths.
    short = type(stations)(**{**vars(stations), "kappa_s": stations.kappa_s[:3]})
    with pytest.raises(ValueError) as local:
        simulate(scenario, short, threads=1, chunk_size=1)
    with pytest.raises(ValueError) as remote:
        simulate(scenario, short, client=client, chunk_size=1)
    assert str(remote.value) == str(local.value)


def test_run_with_a_scheduler_address_writes_the_same_records(client, tmp_path, capsys):
    out = tmp_path / "out"
    assert cli.main(["run", str(EXAMPLE), "-o", str(out), "--scheduler", client.scheduler.address]) == 0
    assert "running on 2 workers with 4 threads" in capsys.readouterr().out
    expected = simulate(load_scenario(EXAMPLE), threads=1)
    with np.load(out / "records.npz") as records:
        np.testing.assert_array_equal(records["acceleration"], expected.acceleration)


@pytest.mark.parametrize(
    "address, status, message",
    [
        ("127.0.0.1", 2, "velmora: --scheduler: missing port number"),
        ("tcp://127.0.0.1:1", 1, "velmora: cannot reach the scheduler at tcp://127.0.0.1:1"),
    ],
)
def test_a_scheduler_that_cannot_be_used_ends_the_run_with_a_message(
    address, status, message, tmp_path, capsys, monkeypatch
):
    monkeypatch.setattr(cluster, "CONNECT_TIMEOUT_S", 1)
    out = tmp_path / "out"
    started = time.perf_counter()
    assert cli.main(["demo", "-o", str(out), "--scheduler", address]) == status
    assert message in capsys.readouterr().err
    assert time.perf_counter() - started < 10
    assert not out.exists()


def test_threads_and_scheduler_are_either_or(capsys):
    with pytest.raises(SystemExit):
        cli.main(["demo", "-o", "out", "--threads", "2", "--scheduler", "127.0.0.1:8786"])
    assert "not allowed with argument" in capsys.readouterr().err


def test_the_package_works_without_dask():
    # Without dask the package imports and runs locally, and asking for a cluster says what is missing.
    code = """
import sys
sys.modules["dask"] = sys.modules["distributed"] = None
import velmora, velmora.cli.command
records = velmora.simulate(velmora.cli.command.demo_scenario(), velmora.cli.command.demo_scenario().stations.select(slice(0, 1)), threads=1)
assert records.acceleration.shape[:2] == (3, 1)
sys.exit(velmora.cli.command.main(["demo", "-o", "unused", "--scheduler", "127.0.0.1:8786"]))
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2, done.stderr
    assert "--scheduler needs dask.distributed, which is not installed" in done.stderr
    fresh = subprocess.run(
        [
            sys.executable,
            "-c",
            "import sys, velmora, velmora.cli.command; print(sorted({'dask', 'distributed'} & set(sys.modules)))",
        ],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert fresh.stdout.strip() == "[]", fresh.stderr


class TestSimulatorCache:
    def test_a_digest_follows_the_source_and_crust_not_the_name_or_stations(self, scenario):
        digest = cluster.scenario_digest(scenario)
        data = twelve_station_data()
        data["name"] = "renamed"
        data["stations"] = data["stations"][:3]
        same = parse_scenario(data, pathlib.Path("elsewhere/scenario.toml"))
        assert cluster.scenario_digest(same) == digest
        for change in (
            lambda d: d["segments"][0].update(slip=100.5),
            lambda d: d["velocity_model"]["quality_factor_s"].__setitem__(3, 451.0),
            lambda d: d["record"].update(dt=0.025),
            lambda d: d["path"].update(rayset=[1]),
        ):
            changed = twelve_station_data()
            change(changed)
            assert cluster.scenario_digest(parse_scenario(changed, pathlib.Path("s.toml"))) != digest

    def test_threads_asking_at_once_share_one_build(self, scenario, monkeypatch):
        real = cluster.build_simulator
        entered = threading.Barrier(4)

        def slow_build(s):
            time.sleep(0.2)
            return real(s)

        monkeypatch.setattr(cluster, "build_simulator", slow_build)
        cache = cluster.SimulatorCache(size=2)
        got = []

        def ask():
            entered.wait()
            got.append(cache.get(scenario))

        threads = [threading.Thread(target=ask) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert len({id(s) for s in got}) == 1
        assert cache.stats() == {cluster.scenario_digest(scenario): (1, 4)}

    def test_the_oldest_scenario_is_dropped_beyond_the_size(self, tmp_path):
        cache = cluster.SimulatorCache(size=2)
        scenarios = []
        for dt in (0.02, 0.025, 0.0125):
            data = base_scenario()
            data["record"]["dt"] = dt
            scenarios.append(parse_scenario(data, tmp_path / "s.toml"))
        for s in (*scenarios, scenarios[2], scenarios[0]):
            cache.get(s)
        builds = [cache.stats()[cluster.scenario_digest(s)].builds for s in scenarios]
        assert builds == [2, 1, 1]


@pytest.mark.parametrize(
    "station_s, count, threads, expected",
    [
        pytest.param(0.1, 1000, 4, 16, id="heavy-stations-keep-a-share-of-16"),
        pytest.param(0.01, 1000, 4, 100, id="light-stations-make-a-second-of-work"),
        pytest.param(0.01, 40, 4, 40, id="a-short-run-is-one-chunk"),
        pytest.param(2.0, 10, 1, 3, id="few-heavy-stations"),
        pytest.param(0.0, 10**6, 1, 559, id="no-work-at-most-8-mib-of-records"),
    ],
)
def test_the_default_chunks_of_a_cluster_hold_a_second_of_work(
    station_s, count, threads, expected, scenario, monkeypatch
):
    # The records of the scenario: 5 s before the origin and 20 s after, at 0.02 s: 1250 samples,
    # of which 8 MiB hold 559 stations.
    units = station_s / cluster.SECONDS_PER_WORK_UNIT
    monkeypatch.setattr(cluster, "station_work", lambda simulator, stations: np.full(len(stations), units))
    stations = scenario.stations.select(np.zeros(count, np.int64))
    assert cluster.default_chunk_size(scenario, stations, threads) == expected


def test_the_workers_take_the_measures_of_their_chunks(client, scenario):
    with finished_chunks(
        scenario,
        scenario.stations,
        client=client,
        chunk_size=4,
        measure=lambda block: (os.getpid(), block.shape),
    ) as finished:
        taken = {chunk.start: (block.shape, measured) for chunk, block, measured in finished}
    assert sorted(taken) == [0, 4, 8]
    assert all(shape == measured_shape for shape, (_, measured_shape) in taken.values())
    assert {pid for _, (pid, _) in taken.values()} <= set(client.run(os.getpid).values())
