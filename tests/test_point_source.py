"""velmora.point_source_displacement: the low-frequency kernel from Python. The kernel's accuracy
is checked in its C++ tests against closed-form solutions; here: the package's arguments, the
orientation of what comes back, and calls from several threads."""

import threading

import numpy as np
import pytest

import velmora
from velmora import Crust, point_source_displacement

LAYERS = {
    "thickness_km": [2.0, 14.0, 16.0, 0.0],
    "vp_km_s": [4.0, 6.0, 6.6, 8.0],
    "vsh_km_s": [2.3, 3.5, 3.8, 4.5],
    "density_g_cm3": [2.4, 2.7, 2.9, 3.3],
    "quality_factor_p": [200.0, 600.0, 800.0, 1000.0],
    "quality_factor_s": [100.0, 300.0, 400.0, 500.0],
}
# A short, coarse record keeps each call to a fraction of a second.
QUICK = dict(
    depth_km=8.0,
    distance_km=[10.0, 25.0],
    azimuth_deg=[30.0, 250.0],
    strike_deg=40.0,
    dip_deg=55.0,
    rake_deg=120.0,
    moment_dyn_cm=1e23,
    dt=0.25,
    duration_s=20.0,
    fmax_hz=0.5,
)


def test_is_exported_by_the_package():
    assert velmora.point_source_displacement is point_source_displacement
    assert "point_source_displacement" in velmora.__all__


def test_record_and_static_offset_have_their_shapes_and_agree_at_the_end():
    longer = dict(QUICK, duration_s=40.0)
    record = point_source_displacement(LAYERS, **longer)
    offset = point_source_displacement(LAYERS, **longer, static=True)
    assert record.shape == (3, 2, 160) and record.dtype == np.float64
    assert offset.shape == (3, 2)
    # At 10 km the waves have passed by the record's end (at 25 km the surface waves of the soft
    # top layer have not). 2 %: the static offset is elastic, while the record's late, slow
    # motion sees the velocities that the constant-Q law lowers at low frequencies (by 1.2 % at
    # 0.025 Hz for Q = 100); without loss the two agree within 0.06 % at 80 s.
    np.testing.assert_allclose(record[:, 0, -1], offset[:, 0], atol=0.02 * np.abs(offset[:, 0]).max())


def test_a_scenario_crust_ends_at_its_half_space():
    # The scenario's crust takes the first layer reaching vs_moho_km_s as the half-space and
    # drops what lies below; the mapping given down to that layer is the same crust.
    below = {
        name: [*values[:3], values[3], 99.0 if name == "thickness_km" else values[3]]
        for name, values in LAYERS.items()
    }
    below["thickness_km"][3] = 10.0
    scenario_crust = Crust.build(4.5, **below)
    mapping = {name: np.asarray(getattr(scenario_crust, name))[:4] for name in LAYERS}
    mapping["thickness_km"] = np.array([2.0, 14.0, 16.0, 0.0])
    np.testing.assert_array_equal(
        point_source_displacement(scenario_crust, **QUICK, static=True),
        point_source_displacement(mapping, **QUICK, static=True),
    )


def test_a_thrust_lifts_the_ground_above_it():
    arguments = dict(QUICK, distance_km=[0.5], azimuth_deg=[0.0], dip_deg=30.0, rake_deg=90.0)
    up = point_source_displacement(LAYERS, **arguments, static=True)[2, 0]
    assert up > 0


def test_turning_source_and_station_together_turns_the_horizontal_motion():
    # East/north/up follow the station's azimuth: turn the strike and the azimuth by the same
    # angle and the horizontal vector turns clockwise by it, the vertical stays.
    turn_deg = 70.0
    first = point_source_displacement(LAYERS, **QUICK, static=True)
    turned = dict(
        QUICK, strike_deg=QUICK["strike_deg"] + turn_deg, azimuth_deg=np.add(QUICK["azimuth_deg"], turn_deg)
    )
    second = point_source_displacement(LAYERS, **turned, static=True)
    angle = np.radians(turn_deg)
    east = first[0] * np.cos(angle) + first[1] * np.sin(angle)
    north = first[1] * np.cos(angle) - first[0] * np.sin(angle)
    np.testing.assert_allclose(second, [east, north, first[2]], atol=1e-9 * np.abs(first).max())


def _crust_with(column, row, value):
    layers = {name: list(values) for name, values in LAYERS.items()}
    layers[column][row] = value
    return layers


@pytest.mark.parametrize(
    ("crust", "changes", "named"),
    [
        pytest.param(_crust_with("vsh_km_s", 1, 6.0), {}, "vsh_km_s", id="vs-not-below-vp"),
        pytest.param(_crust_with("quality_factor_s", 0, 0.0), {}, "quality_factor", id="zero-q"),
        pytest.param(_crust_with("density_g_cm3", 2, -2.7), {}, "density_g_cm3", id="negative-density"),
        pytest.param({k: v for k, v in LAYERS.items() if k != "vp_km_s"}, {}, "vp_km_s", id="missing-column"),
        pytest.param(dict(LAYERS, vp_km_s=[4.0, 6.0]), {}, "length", id="ragged-columns"),
        pytest.param([[1.0] * 6], {}, "crust", id="crust-not-a-mapping"),
        pytest.param(LAYERS, {"depth_km": 0.0}, "depth_km", id="source-at-the-surface"),
        pytest.param(LAYERS, {"distance_km": [10.0]}, "same length", id="unpaired-stations"),
        pytest.param(LAYERS, {"distance_km": [[10.0, 25.0]]}, "distance_km", id="stations-2d"),
        pytest.param(LAYERS, {"azimuth_deg": [30.0, np.nan]}, "azimuth_deg", id="azimuth-nan"),
        pytest.param(LAYERS, {"dip_deg": 120.0}, "dip_deg", id="dip-beyond-vertical"),
        pytest.param(LAYERS, {"moment_dyn_cm": -1e23}, "moment_dyn_cm", id="negative-moment"),
        pytest.param(LAYERS, {"dt": 0.0}, "dt", id="zero-dt"),
        pytest.param(LAYERS, {"fmax_hz": 3.0}, "fmax_hz", id="band-above-nyquist"),
        pytest.param(LAYERS, {"fmax_hz": 0.05}, "fmax_hz", id="band-too-narrow"),
        pytest.param(LAYERS, {"duration_s": 4.0}, "duration_s", id="record-shorter-than-s"),
        pytest.param(LAYERS, {"static": "yes"}, "static", id="static-not-a-bool"),
        pytest.param(LAYERS, {"strike_deg": True}, "strike_deg", id="strike-a-bool"),
    ],
)
def test_refuses_bad_input_naming_what_to_change(crust, changes, named):
    with pytest.raises(ValueError, match=named):
        point_source_displacement(crust, **dict(QUICK, **changes))


def test_calls_from_several_threads_match_a_serial_call():
    serial = point_source_displacement(LAYERS, **QUICK)
    results = [None] * 3

    def run(slot):
        results[slot] = point_source_displacement(LAYERS, **QUICK)

    threads = [threading.Thread(target=run, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for result in results:
        np.testing.assert_array_equal(result, serial)
