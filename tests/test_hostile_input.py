"""Every constructor and run_stations fed hostile arguments. A call either returns a valid object
or raises TypeError, ValueError, OverflowError or MemoryError with a message; an exception raised
by the caller's own object comes through unchanged. Which parameter is refused, and with which
type, is predicted from the interpreter's own conversions in signature order."""

import faulthandler
import inspect
import math
import operator
import os
import sys

import numpy as np
import pytest
from hostile import EDGE_FLOATS, FLOATS, GRID_LAYOUTS, INTEGERS, RAYSETS, Sabotage, arrays_for, laid_out
from hypothesis import HealthCheck, given, note, settings
from hypothesis import strategies as st
from scenario_data import CRUST as PLAIN_CRUST
from scenario_data import SOURCE_KEYWORDS, make_simulator

import _velmora as v

pytestmark = pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")

ALLOWED = (TypeError, ValueError, OverflowError, MemoryError)
# VELMORA_FUZZ_SCALE multiplies the number of examples, for a longer search by hand.
SCALE = float(os.environ.get("VELMORA_FUZZ_SCALE", "1"))


def bounded(examples):
    return settings(
        max_examples=max(1, int(examples * SCALE)),
        deadline=None,
        suppress_health_check=[HealthCheck.too_slow],
    )


BOUNDED = bounded(150)


@pytest.fixture(autouse=True)
def no_hang():
    """A call that never returns ends the run with every thread's traceback, not a silent stall."""
    faulthandler.dump_traceback_later(120, exit=True, file=sys.__stderr__)
    yield
    faulthandler.cancel_dump_traceback_later()


# ---------------------------------------------------------------------------------------------
# What a conversion of each kind refuses, by the interpreter's own rules


def float_refusal(value):
    try:
        math.copysign(value, 1.0)  # the same conversion as a C float argument
    except Exception as error:
        return type(error)
    return None


def int32_refusal(value):
    try:
        index = operator.index(value)
    except Exception as error:
        return type(error)
    return None if -(2**31) <= index < 2**31 else OverflowError


def array_refusal(value, dtype, ndim):
    wanted = isinstance(value, np.ndarray) and value.ndim == ndim and value.dtype == np.dtype(dtype)
    return None if wanted else TypeError


def items_of(value):
    return [item for item in iter(value)]  # no length hint: __len__ only sizes a reservation


def sequence_refusal(value, item_refusal):
    if isinstance(value, str) or not hasattr(type(value), "__getitem__") or isinstance(value, dict):
        return TypeError
    try:
        for item in iter(value):  # items convert as they come
            if (refusal := item_refusal(item)) is not None:
                return refusal
    except Exception as error:
        return type(error)
    return None


def instance_refusal(value, cls):
    return None if type(value) is cls else TypeError


def laid_out_in_place(array):
    return array.size == 0 or ((array.flags.c_contiguous or array.flags.f_contiguous) and array.flags.aligned)


def call(function, parameters, **arguments):
    """Runs one call: ("ok", result, None), or ("refused", exception, the parameter its note names)."""
    try:
        return "ok", function(**arguments), None
    except (*ALLOWED, Sabotage) as error:
        assert str(error).strip(), f"{type(error).__name__} without a message"
        notes = getattr(error, "__notes__", [])
        assert len(notes) <= 1, notes
        named = None
        if notes:
            assert notes[0].startswith("while processing '") and notes[0].endswith("'"), notes
            named = notes[0][len("while processing '") : -1]
            assert named in parameters, notes
        return "refused", error, named


def expect_refusal_at(outcome, parameter, error_type):
    status, error, named = outcome
    assert status == "refused", f"accepted although '{parameter}' should be refused"
    assert named == parameter, (named, parameter, error)
    assert isinstance(error, error_type), (error, error_type)


def first_refusal(checks):
    for parameter, refusal in checks:
        if refusal is not None:
            return parameter, refusal
    return None


# ---------------------------------------------------------------------------------------------
# The parameter classes

SCALAR_CLASSES = [
    (v.SiteParameters, ["fmax_hz"]),
    (v.RecordParameters, ["duration_s", "dt"]),
    (
        v.SourceParameters,
        [
            "corner_frequency_constant",
            "corner_frequency_alpha",
            "rupture_velocity_fraction",
            "rupture_velocity_shallow",
            "rupture_velocity_deep",
            "rupture_velocity_sigma",
        ],
    ),
]


@pytest.mark.parametrize("cls, parameters", SCALAR_CLASSES, ids=[cls.__name__ for cls, _ in SCALAR_CLASSES])
@BOUNDED
@given(data=st.data())
def test_float_parameters_take_exactly_what_converts_to_float(cls, parameters, data):
    arguments = {name: data.draw(FLOATS, label=name) for name in parameters}
    outcome = call(cls, parameters, **arguments)
    refusal = first_refusal((name, float_refusal(arguments[name])) for name in parameters)
    if refusal is None:
        assert outcome[0] == "ok", outcome
        assert type(outcome[1]) is cls
    else:
        expect_refusal_at(outcome, *refusal)


@BOUNDED
@given(rayset=RAYSETS, model=INTEGERS)
def test_path_parameters(rayset, model):
    outcome = call(
        v.PathParameters, ["rayset", "path_duration_model"], rayset=rayset, path_duration_model=model
    )
    refusal = first_refusal(
        [("rayset", sequence_refusal(rayset, int32_refusal)), ("path_duration_model", int32_refusal(model))]
    )
    if refusal is not None:
        expect_refusal_at(outcome, *refusal)
        return
    code = operator.index(model)
    negative = any(operator.index(item) < 0 for item in items_of(rayset))
    if (code > 0 and code not in (1, 2, 11, 12)) or negative:
        assert outcome[0] == "refused" and type(outcome[1]) is ValueError and outcome[2] is None, outcome
    else:
        assert outcome[0] == "ok" and type(outcome[1]) is v.PathParameters, outcome


GOOD_SOURCE = {**SOURCE_KEYWORDS, "rupture_velocity_sigma": 0.1}
GOOD = dict(
    source=v.SourceParameters(**GOOD_SOURCE),
    path=v.PathParameters(rayset=[1, 2], path_duration_model=11),
    site=v.SiteParameters(fmax_hz=20.0),
    record=v.RecordParameters(duration_s=4.0, dt=0.05),
)
INSTANCES = st.sampled_from(list(GOOD.values()) + [None, 1.0, "source", v.SiteParameters, object()])


@BOUNDED
@given(data=st.data())
def test_hf_config(data):
    arguments = {
        name: data.draw(st.sampled_from([value]) | INSTANCES, label=name) for name, value in GOOD.items()
    }
    outcome = call(v.HfConfig, list(GOOD), **arguments)
    refusal = first_refusal((name, instance_refusal(arguments[name], type(GOOD[name]))) for name in GOOD)
    if refusal is None:
        assert outcome[0] == "ok" and type(outcome[1]) is v.HfConfig, outcome
    else:
        expect_refusal_at(outcome, *refusal)


# ---------------------------------------------------------------------------------------------
# Slip model and velocity model

SEGMENT_SCALARS = [
    "longitude_deg",
    "latitude_deg",
    "strike_deg",
    "dip_deg",
    "rake_deg",
    "top_depth_km",
    "subfault_length_km",
    "subfault_width_km",
    "hypocentre_along_strike_km",
    "hypocentre_down_dip_km",
]
SEGMENT_GRIDS = ["slip", "rise_time_s", "rupture_time_s", "stress_drop_bars"]
PLAIN_SEGMENT = dict(zip(SEGMENT_SCALARS, [-118.0, 34.0, 90.0, 45.0, 90.0, 3.0, 2.0, 2.0, 2.0, 1.0]))


@BOUNDED
@given(data=st.data())
def test_fault_segment(data):
    arguments = {
        name: data.draw(st.sampled_from([value]) | FLOATS, label=name)
        for name, value in PLAIN_SEGMENT.items()
    }
    shape = data.draw(st.tuples(st.integers(0, 3), st.integers(0, 3)), label="shape")
    for name in SEGMENT_GRIDS:
        same_shape = laid_out(np.float32, shape, st.floats(width=32))
        arguments[name] = data.draw(same_shape | arrays_for(np.float32, 2), label=name)
    parameters = SEGMENT_SCALARS + SEGMENT_GRIDS
    outcome = call(v.FaultSegment, parameters, **arguments)
    refusal = first_refusal(
        [(name, float_refusal(arguments[name])) for name in SEGMENT_SCALARS]
        + [(name, array_refusal(arguments[name], np.float32, 2)) for name in SEGMENT_GRIDS]
    )
    if refusal is not None:
        expect_refusal_at(outcome, *refusal)
        return
    grids = [np.asarray(arguments[name]) for name in SEGMENT_GRIDS]
    stress = grids[-1]
    valid = (
        len({grid.shape for grid in grids}) == 1
        and bool(np.all((stress > 0) & np.isfinite(stress)))
        and stress.size > 0
    )
    if valid:
        assert outcome[0] == "ok" and type(outcome[1]) is v.FaultSegment, outcome
        assert v.SlipModel([outcome[1]]).subfault_count == stress.size
    else:
        assert outcome[0] == "refused" and type(outcome[1]) is ValueError and outcome[2] is None, outcome


def plain_segment(shape=(1, 1), **overrides):
    grids = {name: np.ones(shape, np.float32) for name in SEGMENT_GRIDS}
    return v.FaultSegment(**{**PLAIN_SEGMENT, **grids, **overrides})


SEGMENT_CHOICES = [
    (plain_segment(), 1),
    (plain_segment((2, 3)), 6),
    (plain_segment(subfault_length_km=3.0), 1),
]
SUBFAULTS_OF = {id(segment): count for segment, count in SEGMENT_CHOICES}
SEGMENTS = st.sampled_from([segment for segment, _ in SEGMENT_CHOICES])


@BOUNDED
@given(
    segments=st.one_of(
        st.lists(SEGMENTS | st.sampled_from([None, 1, v.SlipModel([plain_segment()])]), max_size=4),
        st.lists(SEGMENTS, max_size=3).map(tuple),
        st.lists(SEGMENTS, min_size=1, max_size=3).map(lambda items: items[0] if len(items) == 1 else items),
        RAYSETS,
    )
)
def test_slip_model(segments):
    outcome = call(v.SlipModel, ["segments"], segments=segments)
    refusal = sequence_refusal(segments, lambda item: instance_refusal(item, v.FaultSegment))
    if refusal is not None:
        expect_refusal_at(outcome, "segments", refusal)
    elif items := items_of(segments):
        assert outcome[0] == "ok", outcome
        assert outcome[1].subfault_count == sum(SUBFAULTS_OF[id(item)] for item in items)
    else:
        assert outcome[0] == "refused" and type(outcome[1]) is ValueError and outcome[2] is None, outcome


LAYER_ARRAYS = [
    ("thickness_km", np.float32),
    ("vp_km_s", np.float64),
    ("vsh_km_s", np.float64),
    ("density_g_cm3", np.float64),
    ("quality_factor_p", np.float32),
    ("quality_factor_s", np.float32),
]


@BOUNDED
@given(data=st.data())
def test_velocity_model(data):
    n = data.draw(st.integers(0, 5), label="layers")
    arguments = {}
    for name, dtype in LAYER_ARRAYS:
        plain = laid_out(dtype, (n,), st.floats(width=8 * np.dtype(dtype).itemsize))
        arguments[name] = data.draw(plain | arrays_for(dtype, 1, max_side=6), label=name)
    arguments["vs_moho_km_s"] = data.draw(FLOATS, label="vs_moho_km_s")
    parameters = [name for name, _ in LAYER_ARRAYS] + ["vs_moho_km_s"]
    outcome = call(v.VelocityModel1D, parameters, **arguments)
    refusal = first_refusal(
        [(name, array_refusal(arguments[name], dtype, 1)) for name, dtype in LAYER_ARRAYS]
        + [("vs_moho_km_s", float_refusal(arguments["vs_moho_km_s"]))]
    )
    if refusal is not None:
        expect_refusal_at(outcome, *refusal)
        return
    layers = [arguments[name] for name, _ in LAYER_ARRAYS]
    if not all(laid_out_in_place(array) for array in layers):
        assert (
            outcome[0] == "refused"
            and str(outcome[1]) == "The given array is not contiguous or is misaligned."
        )
    elif len({array.size for array in layers}) != 1 or layers[0].size == 0:
        assert outcome[0] == "refused" and type(outcome[1]) is ValueError, outcome
    elif outcome[0] == "ok":
        assert 1 <= outcome[1].layer_count <= n
    else:
        assert type(outcome[1]) is ValueError and str(outcome[1]).startswith(
            "the first layer already reaches"
        )


# ---------------------------------------------------------------------------------------------
# Simulator and run_stations

REALS = st.one_of(st.floats(), st.floats(width=32), st.sampled_from(EDGE_FLOATS), st.floats(-100, 100))
REALS32 = st.one_of(st.floats(width=32), st.sampled_from([x for x in EDGE_FLOATS if abs(x) < 3.4028236e38]))


def record_length(duration_s, dt):
    """Samples per record: the truncated 32-bit quotient, 0 when not positive, saturated above."""
    with np.errstate(all="ignore"):
        quotient = np.float32(duration_s) / np.float32(dt)
    if not quotient > 0:
        return 0
    return 2**64 - 1 if quotient >= 2.0**64 else int(quotient)


def small_or_impossible(samples):
    # Records up to a few thousand samples run in milliseconds; beyond 2^44 samples a station's
    # record cannot be had, so the batch must fail with MemoryError rather than run.
    return samples <= 4000 or samples >= 2**44


def check_output(out, stations, samples):
    assert type(out) is np.ndarray and out.dtype == np.float32
    assert out.shape == (3, stations, samples)
    assert out.flags.c_contiguous and out.flags.writeable and out.flags.aligned
    assert out.base is not None and not isinstance(out.base, np.ndarray)


def maybe(plain, hostile):
    return st.sampled_from([plain]) | hostile


@st.composite
def hostile_simulators(draw):
    """A Simulator of one or two small segments whose every number may be hostile, with a short
    record (or one that cannot be had), and the record length it must produce."""
    duration_s, dt = draw(st.sampled_from([(2.0, 0.05), (3.0, 0.02), (1.0, 0.1)]) | st.tuples(REALS, REALS))
    samples = record_length(duration_s, dt)
    if not small_or_impossible(samples):
        duration_s, dt, samples = 2.0, 0.05, 40
    source = {name: draw(maybe(value, REALS)) for name, value in GOOD_SOURCE.items()}
    path = dict(
        rayset=draw(st.lists(st.integers(0, 7), max_size=3)),
        path_duration_model=draw(st.sampled_from([0, 1, 2, 11, 12])),
    )
    site = dict(fmax_hz=draw(maybe(20.0, REALS)))
    record = dict(duration_s=duration_s, dt=dt)
    note(f"source {source}\npath {path}\nsite {site}\nrecord {record}")
    config = v.HfConfig(
        source=v.SourceParameters(**source),
        path=v.PathParameters(**path),
        site=v.SiteParameters(**site),
        record=v.RecordParameters(**record),
    )
    # Segments share their subfault size, or the Simulator refuses them.
    size = {
        name: draw(maybe(PLAIN_SEGMENT[name], REALS)) for name in ("subfault_length_km", "subfault_width_km")
    }
    segments = []
    for _ in range(draw(st.integers(1, 2))):
        shape = draw(st.tuples(st.integers(1, 2), st.integers(1, 2)))
        scalars = {name: draw(maybe(value, REALS)) for name, value in PLAIN_SEGMENT.items()}
        grids = {name: draw(laid_out(np.float32, shape, REALS32, GRID_LAYOUTS)) for name in SEGMENT_GRIDS[:3]}
        positive = st.floats(1.401298464324817e-45, 3.4028234663852886e38, width=32)
        stress = draw(laid_out(np.float32, shape, positive, GRID_LAYOUTS))
        note(f"segment { ({**scalars, **size}) }\n  grids {grids}\n  stress {stress!r}")
        segments.append(v.FaultSegment(**{**scalars, **size}, **grids, stress_drop_bars=stress))
    n = draw(st.integers(1, 4))
    with np.errstate(over="ignore"):
        layers = {
            name: draw(
                maybe(
                    plain[:n],
                    st.lists(REALS, min_size=n, max_size=n).map(lambda x, t=plain.dtype: np.array(x, t)),
                )
            )
            for name, plain in PLAIN_CRUST.items()
        }
    vs_moho_km_s = draw(maybe(4.4, REALS))
    try:
        crust = v.VelocityModel1D(**layers, vs_moho_km_s=vs_moho_km_s)
        note(f"crust {layers} vs_moho_km_s {vs_moho_km_s}")
    except ValueError:
        crust = v.VelocityModel1D(**PLAIN_CRUST, vs_moho_km_s=4.4)
    outcome = call(
        v.Simulator,
        ["config", "slip_model", "velocity_model"],
        config=config,
        slip_model=v.SlipModel(segments),
        velocity_model=crust,
    )
    if outcome[0] == "refused":
        assert type(outcome[1]) is ValueError and outcome[2] is None, outcome
        message = str(outcome[1])
        if "must be diced the same way" in message:
            # A NaN subfault size equals no other, not even another NaN.
            assert any(math.isnan(value) for value in size.values()), outcome
        else:
            assert message.startswith(
                ("a velocity model of one layer needs", "ray type 1 (the direct upgoing ray)")
            )
        return None, samples
    return outcome[1], samples


STATION_ARRAYS = [
    ("latitude_deg", np.float32),
    ("longitude_deg", np.float32),
    ("station_seed", np.uint64),
    ("kappa_s", np.float32),
    ("q_frequency_exponent", np.float32),
]
STATION_PARAMETERS = [name for name, _ in STATION_ARRAYS]


@bounded(60)
@given(built=hostile_simulators(), data=st.data())
def test_hostile_models_and_stations_run_or_fail_cleanly(built, data):
    simulator, samples = built
    if simulator is None:
        return
    n = data.draw(st.integers(0, 3), label="stations")
    values = {name: st.lists(REALS32, min_size=n, max_size=n) for name in STATION_PARAMETERS}
    values["station_seed"] = st.lists(st.integers(0, 2**64 - 1), min_size=n, max_size=n)
    arrays = {name: np.array(data.draw(values[name], label=name), dtype) for name, dtype in STATION_ARRAYS}
    outcome = call(simulator.run_stations, STATION_PARAMETERS, **arrays)
    if samples > (2**63 - 1) // 12 or (n > 0 and samples >= 2**44):
        assert outcome[0] == "refused" and type(outcome[1]) is MemoryError, outcome
        return
    assert outcome[0] == "ok", outcome
    check_output(outcome[1], n, samples)
    again = simulator.run_stations(**arrays)
    assert again.tobytes() == outcome[1].tobytes(), "the same call gave a different record"


@pytest.fixture(scope="module")
def tiny_simulator():
    return make_simulator(rayset=(0, 1), duration_s=2.0, dt=0.05, shape=(1, 2))


@bounded(100)
@given(data=st.data())
def test_run_stations_arguments(tiny_simulator, data):
    n = data.draw(st.integers(0, 3), label="stations")
    arguments = {}
    for name, dtype in STATION_ARRAYS:
        plain = laid_out(dtype, (n,), REALS32 if dtype == np.float32 else None)
        arguments[name] = data.draw(plain | arrays_for(dtype, 1), label=name)
    outcome = call(tiny_simulator.run_stations, STATION_PARAMETERS, **arguments)
    refusal = first_refusal(
        (name, array_refusal(arguments[name], dtype, 1)) for name, dtype in STATION_ARRAYS
    )
    if refusal is not None:
        expect_refusal_at(outcome, *refusal)
        return
    given_arrays = list(arguments.values())
    if not all(laid_out_in_place(array) for array in given_arrays):
        assert (
            outcome[0] == "refused"
            and str(outcome[1]) == "The given array is not contiguous or is misaligned."
        )
    elif len({array.size for array in given_arrays}) != 1:
        assert outcome[0] == "refused" and type(outcome[1]) is ValueError and outcome[2] is None, outcome
    else:
        assert outcome[0] == "ok", outcome
        check_output(outcome[1], given_arrays[0].size, 40)


# ---------------------------------------------------------------------------------------------
# Argument lists: the interpreter's own binding of the published signature is the oracle


@pytest.fixture(scope="module")
def valid_arguments(tiny_simulator):
    segment = plain_segment()
    config = v.HfConfig(**GOOD)
    crust = v.VelocityModel1D(**PLAIN_CRUST, vs_moho_km_s=4.4)
    return {
        v.FaultSegment: {**PLAIN_SEGMENT, **{name: np.ones((1, 1), np.float32) for name in SEGMENT_GRIDS}},
        v.SlipModel: {"segments": [segment]},
        v.VelocityModel1D: {**PLAIN_CRUST, "vs_moho_km_s": 4.4},
        v.SourceParameters: GOOD_SOURCE,
        v.PathParameters: {"rayset": [1], "path_duration_model": 0},
        v.SiteParameters: {"fmax_hz": 20.0},
        v.RecordParameters: {"duration_s": 2.0, "dt": 0.05},
        v.HfConfig: GOOD,
        v.Simulator: {"config": config, "slip_model": v.SlipModel([segment]), "velocity_model": crust},
        tiny_simulator.run_stations: dict(
            latitude_deg=np.zeros(1, np.float32),
            longitude_deg=np.zeros(1, np.float32),
            station_seed=np.zeros(1, np.uint64),
            kappa_s=np.full(1, 0.03, np.float32),
            q_frequency_exponent=np.full(1, 0.6, np.float32),
        ),
    }


@bounded(300)
@given(data=st.data())
def test_argument_lists_bind_as_the_signature_says(valid_arguments, data):
    function = data.draw(st.sampled_from(list(valid_arguments)), label="callable")
    values = valid_arguments[function]
    names = list(values)
    positional = [
        values[name] for name in names[: data.draw(st.integers(0, min(len(names), 4)), label="positional")]
    ]
    keywords = data.draw(
        st.lists(st.sampled_from(names + ["extra", "self", "dt_s"]), unique=True), label="keywords"
    )
    keyword_values = {name: values.get(name, 1.0) for name in keywords}
    try:
        inspect.signature(function).bind(*positional, **keyword_values)
        binds = True
    except TypeError:
        binds = False
    try:
        function(*positional, **keyword_values)
    except TypeError as error:
        assert not binds, f"refused a call the signature binds: {error}"
        assert str(error).startswith(function.__qualname__.split(".")[0]), error
        assert not getattr(error, "__notes__", None)
    else:
        assert binds, "accepted a call the signature does not bind"


@bounded(150)
@given(data=st.data())
def test_simulator_takes_exact_instances_in_signature_order(valid_arguments, data):
    good = valid_arguments[v.Simulator]
    junk = st.sampled_from([*GOOD.values(), *good.values(), None, 3, v.HfConfig, np.zeros(3)])
    arguments = {name: data.draw(st.sampled_from([value]) | junk, label=name) for name, value in good.items()}
    outcome = call(v.Simulator, list(good), **arguments)
    refusal = first_refusal((name, instance_refusal(arguments[name], type(good[name]))) for name in good)
    if refusal is None:
        assert outcome[0] == "ok" and type(outcome[1]) is v.Simulator, outcome
    else:
        expect_refusal_at(outcome, *refusal)


# ---------------------------------------------------------------------------------------------
# Every way to make one holder pass for another, or to make one without its record, is refused.
# SiteParameters and RecordParameters have holders of one size, which __class__ assignment would
# otherwise accept as compatible layouts.


def test_no_object_can_pass_for_another_or_lack_its_record(tiny_simulator):
    site = v.SiteParameters(fmax_hz=1.0)
    block_type = type(
        tiny_simulator.run_stations(**{name: np.zeros(0, t) for name, t in STATION_ARRAYS}).base
    )
    attempts = {
        "__class__ assignment": lambda: setattr(site, "__class__", v.RecordParameters),
        "__new__ of another class": lambda: v.SiteParameters.__new__(v.RecordParameters, fmax_hz=1.0),
        "object.__new__": lambda: object.__new__(v.Simulator),
        "subclass": lambda: type("Derived", (v.FaultSegment,), {}),
        "property of another class": lambda: v.SlipModel.subfault_count.__get__(site),
        "method of another class": lambda: v.Simulator.run_stations(site),
        "output block": lambda: block_type(),
    }
    for name, attempt in attempts.items():
        with pytest.raises(TypeError):
            attempt()
            pytest.fail(name)
