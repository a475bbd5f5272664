import gc

import numpy as np
import pytest
from hostile import FailingFloat, FailingLen, Float, Index, InterruptedLen, LyingLen, Sabotage
from scenario_data import SOURCE_KEYWORDS as SOURCE_KEYS
from scenario_data import stations
from test_slip_model import segment
from test_velocity_model import layers

import _velmora as v


@pytest.mark.parametrize(
    "value",
    [
        25,
        25.0,
        True,
        np.float32(25),
        np.float64(1e39),
        np.int64(3),
        Float(2.5),
        Index(11),
        -0.0,
        float("nan"),
    ],
)
def test_float_arguments_accept_what_converts_to_float(value):
    v.SiteParameters(fmax_hz=value)
    v.RecordParameters(duration_s=value, dt=value)
    v.SourceParameters(**{**SOURCE_KEYS, "rupture_velocity_fraction": value})


@pytest.mark.parametrize(
    "value, error",
    [
        ("25", TypeError),
        (None, TypeError),
        ([1.0], TypeError),
        (FailingFloat(), Sabotage),
        (10**400, OverflowError),
    ],
)
def test_float_refusals_keep_their_type_and_name_the_parameter(value, error):
    with pytest.raises(error) as info:
        v.SiteParameters(fmax_hz=value)
    assert info.value.__notes__ == ["while processing 'fmax_hz'"]
    with pytest.raises(error) as info:
        v.RecordParameters(duration_s=1.0, dt=value)
    assert info.value.__notes__ == ["while processing 'dt'"]


def test_source_parameters_converts_in_signature_order():
    keys = {**SOURCE_KEYS, "corner_frequency_alpha": "x", "rupture_velocity_deep": None}
    with pytest.raises(TypeError) as info:
        v.SourceParameters(**keys)
    assert info.value.__notes__ == ["while processing 'corner_frequency_alpha'"]


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: v.SiteParameters(25),
            "SiteParameters.__new__() takes 0 positional arguments but 1 was given",
        ),
        (
            lambda: v.SiteParameters(),
            "SiteParameters.__new__() missing 1 required keyword argument: 'fmax_hz'",
        ),
        (
            lambda: v.SiteParameters(fmax=1),
            "SiteParameters.__new__() got an unexpected keyword argument 'fmax'",
        ),
        (
            lambda: v.RecordParameters(),
            "RecordParameters.__new__() missing 2 required keyword arguments: 'duration_s' and 'dt'",
        ),
        (
            lambda: v.HfConfig(record=None),
            "HfConfig.__new__() missing 3 required keyword arguments: 'source', 'path', and 'site'",
        ),
        (
            lambda: v.PathParameters(1, 2, rayset=[1]),
            "PathParameters.__new__() takes 0 positional arguments but 2 were given",
        ),
        (
            lambda: v.SiteParameters(**{"fmax_hz": 1, "dt": 2}),
            "SiteParameters.__new__() got an unexpected keyword argument 'dt'",
        ),
    ],
)
def test_argument_list_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize("code", [0, -3, 1, 2, 11, 12, np.int32(12), Index(11), True])
def test_known_path_duration_codes_are_accepted(code):
    v.PathParameters(rayset=[1], path_duration_model=code)


@pytest.mark.parametrize("code", [3, 5, 10, 13, 2**31 - 1])
def test_unknown_path_duration_codes_are_refused(code):
    with pytest.raises(ValueError) as info:
        v.PathParameters(rayset=[1], path_duration_model=code)
    assert str(info.value) == f"path_duration_model {code} is not one of 0, 1, 2, 11, 12"
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize(
    "code, error", [(1.0, TypeError), ("1", TypeError), (2**31, OverflowError), (-(2**31) - 1, OverflowError)]
)
def test_path_duration_code_conversion_refusals(code, error):
    with pytest.raises(error) as info:
        v.PathParameters(rayset=[1], path_duration_model=code)
    assert info.value.__notes__ == ["while processing 'path_duration_model'"]


@pytest.mark.parametrize(
    "rayset",
    [
        (0,),
        range(3),
        [],
        [1, 1, 2],
        np.array([1, 2], dtype=np.int64),
        np.array([3], dtype=np.uint8),
        FailingLen([1, 2]),
        LyingLen([1]),
    ],
)
def test_raysets_accept_any_sequence_of_integers(rayset):
    v.PathParameters(rayset=rayset, path_duration_model=0)


def test_an_interrupt_during_len_is_not_ignored():
    with pytest.raises(KeyboardInterrupt) as info:
        v.PathParameters(rayset=InterruptedLen([1]), path_duration_model=0)
    assert info.value.__notes__ == ["while processing 'rayset'"]


@pytest.mark.parametrize(
    "rayset, error, text",
    [
        ("12", TypeError, "a str cannot be taken as a list of integers"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        ((x for x in [1]), TypeError, "'generator' object is not an instance of 'Sequence'"),
        ({1: 1}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        ([1.5], TypeError, None),
        ([1, "2"], TypeError, None),
        ([2**31], OverflowError, None),
    ],
)
def test_rayset_refusals(rayset, error, text):
    with pytest.raises(error) as info:
        v.PathParameters(rayset=rayset, path_duration_model=0)
    if text is not None:
        assert str(info.value) == text
    assert info.value.__notes__ == ["while processing 'rayset'"]


@pytest.mark.parametrize("rayset, first_negative", [([1, -2, -5], -2), ((1, -1), -1), ([-(2**31)], -(2**31))])
def test_negative_ray_codes_are_refused_when_the_path_is_built(rayset, first_negative):
    # Refused here, a negative code can never reach a station run.
    with pytest.raises(ValueError) as info:
        v.PathParameters(rayset=rayset, path_duration_model=0)
    assert str(info.value) == (
        f"ray type {first_negative} is negative; "
        "ray types are 0 for the straight ray and 1 or more for layered rays"
    )


def test_hf_config_requires_exact_instances_in_signature_order(source, path, site, record):
    with pytest.raises(TypeError) as info:
        v.HfConfig(source=path, path=path, site=site, record=record)
    assert str(info.value) == "'PathParameters' object is not an instance of 'SourceParameters'"
    assert info.value.__notes__ == ["while processing 'source'"]

    with pytest.raises(TypeError) as info:
        v.HfConfig(source=None, path=None, site=site, record=record)
    assert str(info.value) == "'None' is not an instance of 'SourceParameters'"

    with pytest.raises(TypeError) as info:
        v.HfConfig(source=source, path=path, site=site, record=3)
    assert str(info.value) == "'int' object is not an instance of 'RecordParameters'"
    assert info.value.__notes__ == ["while processing 'record'"]


def config_parts(fmax_hz=20.0, rayset=(1, 2)):
    return dict(
        source=v.SourceParameters(**SOURCE_KEYS),
        path=v.PathParameters(rayset=list(rayset), path_duration_model=11),
        site=v.SiteParameters(fmax_hz=fmax_hz),
        record=v.RecordParameters(duration_s=10.0, dt=0.02),
    )


def records_with(config):
    simulator = v.Simulator(config, v.SlipModel([segment((2, 3))]), v.VelocityModel1D(**layers()))
    return simulator.run_stations(**stations([10.0, 30.0]))


def test_hf_config_copies_its_parts():
    config = v.HfConfig(**config_parts())  # the parts are dropped once it is built
    gc.collect()
    others = config_parts(fmax_hz=5.0, rayset=(0, 3))  # likely to take the memory the parts had
    expected = records_with(v.HfConfig(**config_parts()))
    assert np.any(expected != 0)
    assert np.array_equal(records_with(config), expected)
    del others
