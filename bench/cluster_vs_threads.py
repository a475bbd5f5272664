"""Wall time of 64 stations of the reference scenario: two local threads sharing one simulator
against a local dask cluster of two worker processes of one thread each.

The reference scenario is the one of bench_station.cpp: one segment of 20 x 10 subfaults of
2 km, ray set [1, 2], 100 s at 0.01 s, stations 5 to 60 km north of the fault. Every run
includes building the simulator (the threads' run builds it each time; a cluster run only
when its workers have not seen the scenario yet, so its first run is reported apart, as is
the cluster's start-up). Usage: python bench/cluster_vs_threads.py [--repeat N]
"""

import argparse
import statistics
import time

import numpy as np

import velmora
from velmora import Crust, Scenario, Segment, StationTable

STATIONS = 64


def reference_scenario():
    k = np.arange(200)
    grid = lambda values: np.asarray(values, np.float32).reshape(10, 20)  # noqa: E731 (down_dip, along_strike)
    segment = Segment(
        longitude_deg=-118.0, latitude_deg=34.0, strike_deg=90.0, dip_deg=45.0, rake_deg=90.0,
        top_depth_km=2.0, subfault_length_km=2.0, subfault_width_km=2.0,
        hypocentre_along_strike_km=20.0, hypocentre_down_dip_km=10.0,
        slip=grid(100.0 + (k % 7) * 20.0), rise_time_s=grid(np.ones(200)),
        rupture_time_s=grid(np.float32(0.1) * (k % 20).astype(np.float32)), stress_drop_bars=grid(np.full(200, 50.0)),
    )
    crust = Crust.build(4.4, thickness_km=[1.0, 4.0, 20.0, 0.0], vp_km_s=[3.5, 5.5, 6.3, 7.9],
                        vsh_km_s=[2.0, 3.2, 3.6, 4.5], density_g_cm3=[2.3, 2.6, 2.8, 3.3],
                        quality_factor_p=[200, 400, 600, 900], quality_factor_s=[100, 200, 300, 450])
    km = 5.0 + 55.0 * (np.arange(STATIONS) % 8) / 7.0
    stations = StationTable.build(name=[f"S{i}" for i in range(STATIONS)], latitude_deg=34.0 + km / 111.0,
                                  longitude_deg=np.full(STATIONS, -118.0), kappa_s=np.full(STATIONS, 0.03),
                                  q_frequency_exponent=np.full(STATIONS, 0.6), seed=range(STATIONS))
    return Scenario(
        name="reference", segments=(segment,), crust=crust, stations=stations,
        source=dict(corner_frequency_constant=1.0, corner_frequency_alpha=0.5, rupture_velocity_fraction=0.8,
                    rupture_velocity_shallow=0.7, rupture_velocity_deep=1.0, rupture_velocity_sigma=0.0),
        path=dict(rayset=[1, 2], path_duration_model=11),
        site=dict(fmax_hz=25.0),
        record=dict(duration_s=100.0, dt=0.01),
    )


def timed(run):
    started = time.perf_counter()
    result = run()
    return time.perf_counter() - started, result


def report(label, seconds):
    print(f"{label:<34} {min(seconds):7.2f} s best, {statistics.median(seconds):7.2f} s median "
          f"({STATIONS / min(seconds):.1f} stations/s at best); runs: {', '.join(f'{t:.2f}' for t in seconds)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each kind (default 3)")
    repeat = parser.parse_args().repeat
    from distributed import Client, LocalCluster

    scenario = reference_scenario()
    start, cluster = timed(lambda: LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                                host="127.0.0.1", dashboard_address=None, silence_logs=40))
    with cluster, Client(cluster, set_as_default=False) as client:
        first = timed(lambda: velmora.simulate(scenario, client=client))
        # Interleaved, so that a change in the machine's load falls on both alike.
        threads, warm = [], []
        for _ in range(repeat):
            threads.append(timed(lambda: velmora.simulate(scenario, threads=2)))
            warm.append(timed(lambda: velmora.simulate(scenario, client=client)))
    reference = threads[0][1].acceleration
    for _, records in (first, *threads, *warm):
        assert np.array_equal(records.acceleration, reference), "cluster records differ from the threads' records"

    print(f"{STATIONS} stations, 20 x 10 subfaults, 100 s at 0.01 s; records identical on both paths")
    report("2 local threads", [t for t, _ in threads])
    report("cluster, 2 processes x 1 thread", [t for t, _ in warm])
    print(f"{'cluster start-up':<34} {start:7.2f} s")
    print(f"{'cluster, first run (builds)':<34} {first[0]:7.2f} s")

if __name__ == "__main__":
    main()
