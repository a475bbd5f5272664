"""Building and dropping every class, refusing bad arguments and running small batches ten thousand
times each keeps the process flat: no growth of Python allocations (tracemalloc), of resident
memory (native allocations, read from /proc/self/statm) or of the reference counts of the
arguments. The objects are made large enough (grids of 256 subfaults, 64 layers, rays sets of
256 codes) that a leak of one copy per call would show as megabytes."""

import gc
import os
import sys
import tracemalloc

import numpy as np
import pytest
from hostile import IterFailsMidway, Sabotage
from scenario_data import SEGMENT_GEOMETRY, SOURCE_KEYWORDS, make_simulator, stations

import _velmora as v

ITERATIONS = 10_000
WARM_UP = 300
PYTHON_SLACK = 64 * 1024  # bytes of Python allocations that may come and go (caches, free lists)
NATIVE_SLACK = 4 * 1024 * 1024  # bytes of resident memory, for the allocator's own book-keeping

# AddressSanitizer holds freed memory in quarantine, so resident size grows without a leak there;
# its own leak checker covers the native side of the C++ tests instead.
with open("/proc/self/maps") as maps:
    SANITIZED = "libasan" in maps.read()


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def assert_flat(action, *arguments):
    """Runs action ITERATIONS times after a warm-up and checks that nothing accumulates."""
    for _ in range(WARM_UP):
        action()
    gc.collect()
    references = [sys.getrefcount(argument) for argument in arguments]
    tracemalloc.start()
    try:
        python_before = tracemalloc.get_traced_memory()[0]
        native_before = resident_bytes()
        for _ in range(ITERATIONS):
            action()
        gc.collect()
        python_growth = tracemalloc.get_traced_memory()[0] - python_before
        native_growth = resident_bytes() - native_before
    finally:
        tracemalloc.stop()
    assert python_growth < PYTHON_SLACK, f"Python allocations grew by {python_growth} bytes"
    if not SANITIZED:
        assert native_growth < NATIVE_SLACK, f"resident memory grew by {native_growth} bytes"
    assert [sys.getrefcount(argument) for argument in arguments] == references


def refused(call, error):
    def action():
        try:
            call()
        except error:
            pass
        else:
            raise AssertionError("the call was expected to be refused")

    return action


GRID = (16, 16)
GRIDS = dict(
    slip=np.full(GRID, 100.0, np.float32),
    rise_time_s=np.ones(GRID, np.float32),
    rupture_time_s=np.zeros(GRID, np.float32),
    stress_drop_bars=np.full(GRID, 50.0, np.float32),
)
LAYERS = 64
CRUST = dict(
    thickness_km=np.full(LAYERS, 0.5, np.float32),
    vp_km_s=np.linspace(3.5, 6.5, LAYERS),
    vsh_km_s=np.linspace(2.0, 3.7, LAYERS),
    density_g_cm3=np.full(LAYERS, 2.7),
    quality_factor_p=np.full(LAYERS, 400, np.float32),
    quality_factor_s=np.full(LAYERS, 200, np.float32),
)
SOURCE = {**SOURCE_KEYWORDS, "rupture_velocity_sigma": 0.1}
RAYSET = [1, 2] * 128


@pytest.fixture(scope="module")
def parts():
    segment = v.FaultSegment(**SEGMENT_GEOMETRY, **GRIDS)
    path = v.PathParameters(rayset=RAYSET, path_duration_model=11)
    config = v.HfConfig(
        source=v.SourceParameters(**SOURCE),
        path=path,
        site=v.SiteParameters(fmax_hz=20.0),
        record=v.RecordParameters(duration_s=4.0, dt=0.05),
    )
    return dict(
        segment=segment,
        slip=v.SlipModel([segment] * 4),
        crust=v.VelocityModel1D(**CRUST, vs_moho_km_s=4.4),
        config=config,
    )


def test_building_and_dropping_every_class(parts):
    segment, slip, crust, config = parts["segment"], parts["slip"], parts["crust"], parts["config"]
    segments = [segment] * 4
    actions = {
        "FaultSegment": (lambda: v.FaultSegment(**SEGMENT_GEOMETRY, **GRIDS), *GRIDS.values()),
        "SlipModel": (lambda: v.SlipModel(segments), segment, segments),
        "VelocityModel1D": (lambda: v.VelocityModel1D(**CRUST, vs_moho_km_s=4.4), *CRUST.values()),
        "SourceParameters": (lambda: v.SourceParameters(**SOURCE),),
        "PathParameters": (lambda: v.PathParameters(rayset=RAYSET, path_duration_model=11), RAYSET),
        "SiteParameters": (lambda: v.SiteParameters(fmax_hz=20.0),),
        "RecordParameters": (lambda: v.RecordParameters(duration_s=4.0, dt=0.05),),
        "HfConfig": (
            lambda: v.HfConfig(
                source=config_parts[0], path=config_parts[1], site=config_parts[2], record=config_parts[3]
            ),
        ),
        "Simulator": (lambda: v.Simulator(config, slip, crust), config, slip, crust),
        "properties": (lambda: (slip.subfault_count, crust.layer_count), slip, crust),
    }
    config_parts = (
        v.SourceParameters(**SOURCE),
        v.PathParameters(rayset=RAYSET, path_duration_model=11),
        v.SiteParameters(fmax_hz=20.0),
        v.RecordParameters(duration_s=4.0, dt=0.05),
    )
    actions["HfConfig"] += config_parts
    for name, (action, *arguments) in actions.items():
        try:
            assert_flat(action, *arguments)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}") from None


def test_refusals_release_what_they_took(parts):
    segment, crust = parts["segment"], parts["crust"]
    bad_float = object()
    wide_thickness = CRUST["thickness_km"].astype(np.float64)
    midway = IterFailsMidway([1, 2, 3])
    mixed = [segment, segment, 5]
    cases = {
        "scalar refused with a note": (
            refused(lambda: v.FaultSegment(**{**SEGMENT_GEOMETRY, "dip_deg": bad_float}, **GRIDS), TypeError),
            bad_float,
            *GRIDS.values(),
        ),
        "grid values refused": (
            refused(
                lambda: v.FaultSegment(**SEGMENT_GEOMETRY, **{**GRIDS, "stress_drop_bars": -GRIDS["slip"]}),
                ValueError,
            ),
            *GRIDS.values(),
        ),
        "segment list refused midway": (refused(lambda: v.SlipModel(mixed), TypeError), segment, mixed),
        "array type refused": (
            refused(
                lambda: v.VelocityModel1D(**{**CRUST, "thickness_km": wide_thickness}, vs_moho_km_s=4.4),
                TypeError,
            ),
            wide_thickness,
        ),
        "layer lengths refused": (
            refused(
                lambda: v.VelocityModel1D(**{**CRUST, "vp_km_s": CRUST["vp_km_s"][:3]}, vs_moho_km_s=4.4),
                ValueError,
            ),
            *CRUST.values(),
        ),
        "ray set failing while iterated": (
            refused(lambda: v.PathParameters(rayset=midway, path_duration_model=0), Sabotage),
            midway,
        ),
        "negative ray code": (
            refused(lambda: v.PathParameters(rayset=[1, -1], path_duration_model=0), ValueError),
        ),
        "wrong instance": (
            refused(lambda: v.Simulator(parts["config"], crust, crust), TypeError),
            parts["config"],
            crust,
        ),
        "unknown keyword": (refused(lambda: v.SiteParameters(fmax_hz=1.0, extra=crust), TypeError), crust),
    }
    for name, (action, *arguments) in cases.items():
        try:
            assert_flat(action, *arguments)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}") from None


def test_small_batches(parts):
    simulator = make_simulator(rayset=(0,), duration_s=4.0, dt=0.05, shape=(1, 1))
    one = stations([3])
    empty = stations([])
    seeds_of_int64 = {**one, "station_seed": np.array([1])}
    strided = {**stations([3, 3]), "kappa_s": np.full(4, 0.03, np.float32)[::2]}
    enormous = make_simulator(rayset=(0,), duration_s=1e12, dt=1e-6, shape=(1, 1))
    cases = {
        "one station": (lambda: simulator.run_stations(**one), simulator, *one.values()),
        "empty batch": (lambda: simulator.run_stations(**empty), *empty.values()),
        "seed type refused": (
            refused(lambda: simulator.run_stations(**seeds_of_int64), TypeError),
            *seeds_of_int64.values(),
        ),
        "layout refused": (refused(lambda: simulator.run_stations(**strided), TypeError), *strided.values()),
        "record that cannot be had": (
            refused(lambda: enormous.run_stations(**one), MemoryError),
            enormous,
            *one.values(),
        ),
    }
    for name, (action, *arguments) in cases.items():
        try:
            assert_flat(action, *arguments)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}") from None
