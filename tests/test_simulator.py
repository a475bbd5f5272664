import pickle

import numpy as np
import pytest
from scenario_data import stations
from test_slip_model import segment
from test_velocity_model import layers

import _velmora as v


@pytest.fixture
def slip_model():
    return v.SlipModel([segment((2, 3))])


@pytest.fixture
def velocity_model():
    return v.VelocityModel1D(**layers())


def test_simulator_accepts_its_parts_by_position_or_name(config, slip_model, velocity_model):
    v.Simulator(config, slip_model, velocity_model)
    v.Simulator(config=config, slip_model=slip_model, velocity_model=velocity_model)
    v.Simulator(config, velocity_model=velocity_model, slip_model=slip_model)


def test_simulator_argument_refusals(config, slip_model, velocity_model):
    with pytest.raises(TypeError) as info:
        v.Simulator(config, velocity_model, velocity_model)
    assert str(info.value) == "'VelocityModel1D' object is not an instance of 'SlipModel'"
    assert info.value.__notes__ == ["while processing 'slip_model'"]
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'velocity_model'"):
        v.Simulator(config, slip_model)


@pytest.mark.parametrize(
    "second, dimension, found, expected",
    [
        (dict(subfault_length_km=2.5), "subfault_length_km", "2.5", "2"),
        (dict(subfault_width_km=3.5), "subfault_width_km", "3.5", "2"),
        (dict(subfault_length_km=2.5, subfault_width_km=3.5), "subfault_length_km", "2.5", "2"),
        (dict(subfault_length_km=np.nan), "subfault_length_km", "NaN", "2"),
    ],
)
def test_segments_diced_differently_are_refused(config, velocity_model, second, dimension, found, expected):
    model = v.SlipModel([segment(), segment((1, 1), **second)])
    with pytest.raises(ValueError) as info:
        v.Simulator(config, model, velocity_model)
    assert str(info.value) == (
        f"segment 1 has {dimension} = {found} km, but segment 0 has {expected} km; every segment must be diced "
        "the same way because the subfault size is one quantity for the whole run"
    )


def test_simulator_is_not_picklable(config, slip_model, velocity_model):
    simulator = v.Simulator(config, slip_model, velocity_model)
    with pytest.raises(TypeError):
        pickle.dumps(simulator)


def test_simulator_doc_explains_threads_not_processes():
    doc = v.Simulator.__doc__
    assert v.Simulator.__text_signature__ == "(config, slip_model, velocity_model)"
    assert doc.startswith(
        "A configured simulation, ready to run stations against.\n\n"
        "Built once per source; the station-independent work \u2014 the air layer, the slip-model\n"
        "normalisation, the moment scaling \u2014 happens here rather than per station.\n\n"
        "# Threads, not processes\n\n"
    )
    assert "dask thread pool" in doc


def config_with_rays(rayset):
    return v.HfConfig(
        source=v.SourceParameters(
            corner_frequency_constant=1.0,
            corner_frequency_alpha=0.0,
            rupture_velocity_fraction=0.8,
            rupture_velocity_shallow=0.7,
            rupture_velocity_deep=1.0,
            rupture_velocity_sigma=0.0,
        ),
        path=v.PathParameters(rayset=rayset, path_duration_model=11),
        site=v.SiteParameters(fmax_hz=25.0),
        record=v.RecordParameters(duration_s=20.0, dt=0.01),
    )


@pytest.mark.parametrize(
    "rayset, crust, message",
    [
        (
            [0, 2],
            layers(1, thickness_km=np.array([0.0005], np.float32)),
            "a velocity model of one layer needs that layer deeper than 0.001 km and with vp_km_s above 0.01, so "
            "that an air layer goes on top of it; got a bottom at 0.0005 km and vp_km_s = 4",
        ),
        (
            [0, 1, 2],
            layers(1),
            "ray type 1 (the direct upgoing ray) needs a layer of positive thickness below the top of the velocity "
            "model, and this model has none (a model of one layer is all half-space); every source would lie in "
            "the top layer, where the ray has no path",
        ),
    ],
)
def test_models_in_which_no_station_can_be_simulated_are_refused(rayset, crust, message):
    with pytest.raises(ValueError) as info:
        v.Simulator(config_with_rays(rayset), v.SlipModel([segment((2, 3))]), v.VelocityModel1D(**crust))
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_a_half_space_runs_without_the_direct_ray():
    simulator = v.Simulator(
        config_with_rays([0, 3]), v.SlipModel([segment((2, 3))]), v.VelocityModel1D(**layers(1))
    )
    out = simulator.run_stations(**stations([10]))
    assert np.all(np.isfinite(out)) and np.any(out != 0)
