import numpy as np
import pytest
from scenario_data import make_simulator, stations


def positions(km_north):
    arrays = stations(km_north)
    return {name: arrays[name] for name in ("latitude_deg", "longitude_deg")}


def test_work_grows_with_distance_where_the_windows_grow():
    # A record long enough that every arrival keeps its whole window: farther stations have
    # longer windows, so longer transforms.
    simulator = make_simulator(duration_s=200.0)
    work = simulator._station_work(**positions([5, 20, 40, 80, 160]))
    assert work.dtype == np.float64 and work.shape == (5,)
    assert np.all(work > 0) and np.all(np.diff(work) > 0), work
    assert simulator._station_work(**positions([])).shape == (0,)
    assert simulator._station_work.__text_signature__ == "($self, *, latitude_deg, longitude_deg)"


def test_work_is_zero_exactly_where_the_run_adds_nothing():
    # On a 4 s record the arrivals at the farther stations all come after the end.
    simulator = make_simulator(duration_s=4.0)
    km = [5, 20, 40, 80]
    work = simulator._station_work(**positions(km))
    peaks = np.abs(simulator.run_stations(**stations(km))).max(axis=(0, 2))
    assert list(work > 0) == list(peaks > 0) == [True, True, False, False]


def test_positions_of_different_lengths_or_types_are_refused():
    simulator = make_simulator()
    arrays = positions([10, 20, 30])
    with pytest.raises(ValueError) as info:
        simulator._station_work(
            latitude_deg=arrays["latitude_deg"][:2], longitude_deg=arrays["longitude_deg"]
        )
    assert (
        str(info.value)
        == "latitude_deg and longitude_deg must have one entry per station; got lengths [2, 3]"
    )
    with pytest.raises(TypeError) as info:
        simulator._station_work(**{**arrays, "longitude_deg": arrays["longitude_deg"].astype(np.float64)})
    assert info.value.__notes__ == ["while processing 'longitude_deg'"]


def test_a_failure_of_the_detached_work_raises_and_leaves_the_simulator_usable():
    # Sample intervals so small that no transform length could hold a window.
    enormous = make_simulator(duration_s=1e30, dt=1e-30)
    with pytest.raises(OverflowError, match="overflows the unsigned size type"):
        enormous._station_work(**positions([10]))
    assert make_simulator()._station_work(**positions([10]))[0] > 0
