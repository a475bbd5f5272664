"""The records of the reference scenario stay those the engine produced before the performance work.

Every run is compared with the checked-in records (tests/data/reference_records.npz, written by
tests/reference_records.py). The comparison allows a difference of 1e-5 relative to the peak of
each record (one component at one station), not bit-for-bit equality: the engine is exact to the
bit on one machine, but FFTW chooses its codelets by the processor it runs on (its planner measures
or estimates per machine, and other instruction sets give other kernels and summation orders), so
another processor may round the transforms differently. An engine change that moves a record by
more than such rounding fails here.
"""

import os

import numpy as np
import pytest
import reference_records

RELATIVE_TOLERANCE = 1e-5


@pytest.fixture(scope="module")
def simulator():
    return reference_records.build_simulator()


@pytest.fixture(scope="module")
def expected():
    with np.load(reference_records.DATA_FILE) as data:
        return {kind: data[kind] for kind in data.files}


def test_the_data_file_holds_both_kinds_as_float32(expected):
    assert sorted(expected) == sorted(reference_records.KINDS)
    for records in expected.values():
        assert records.dtype == np.float32
        assert records.shape == (3, 3, 800)
        assert np.all(np.isfinite(records))
        assert np.all(np.abs(records).max(axis=2) > 1.0)  # every record has signal
    assert not np.array_equal(expected["pcg"], expected["fixture"])


@pytest.mark.parametrize("kind", sorted(reference_records.KINDS))
def test_records_match_the_reference(simulator, expected, kind, monkeypatch):
    # The draw-source kind is read from the environment on every station run; monkeypatch puts
    # back whatever was there, so the setting cannot reach another test.
    if reference_records.KINDS[kind]:
        monkeypatch.setenv("KORVEX_FIXTURE_RNG", "")
    else:
        monkeypatch.delenv("KORVEX_FIXTURE_RNG", raising=False)
    got = simulator.run_stations(**reference_records.station_arrays())
    want = expected[kind]
    assert got.shape == want.shape and got.dtype == want.dtype
    scale = np.abs(want).max(axis=2, keepdims=True)
    worst = (np.abs(got.astype(np.float64) - want) / scale).max(axis=2)
    assert np.all(worst <= RELATIVE_TOLERANCE), (
        f"{kind} records moved; largest difference relative to each record's peak "
        f"(component x station):\n{worst}"
    )


def test_running_the_scenario_leaves_the_environment_as_it_was(simulator):
    before = os.environ.get("KORVEX_FIXTURE_RNG")
    for fixture in reference_records.KINDS.values():
        reference_records.run(simulator, fixture)
        assert os.environ.get("KORVEX_FIXTURE_RNG") == before
