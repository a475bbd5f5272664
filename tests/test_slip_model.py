import numpy as np
import pytest

import _velmora as v
from conftest import SEGMENT_GEOMETRY as GEOMETRY

GRIDS = ("slip", "rise_time_s", "rupture_time_s", "stress_drop_bars")


def segment(shape=(2, 3), **overrides):
    grids = {name: np.ones(shape, np.float32) for name in GRIDS}
    return v.FaultSegment(**{**GEOMETRY, **grids, **overrides})


def test_grids_may_have_any_memory_layout():
    base = np.arange(1, 13, dtype=np.float32).reshape(3, 4)
    for grid in (base.T, base[::2, ::-1], np.asfortranarray(base)):
        assert v.SlipModel([segment(grid.shape, slip=grid, stress_drop_bars=grid)]).subfault_count == grid.size


def test_unaligned_grid_is_read_element_by_element():
    raw = np.zeros(4 * 6 + 1, np.uint8)[1:].view(np.float32).reshape(2, 3)
    raw[...] = 2.0
    assert not raw.flags.aligned
    assert v.SlipModel([segment(stress_drop_bars=raw)]).subfault_count == 6


def test_shapes_must_agree():
    with pytest.raises(ValueError) as info:
        segment(stress_drop_bars=np.ones((3, 2), np.float32))
    assert str(info.value) == (
        "slip (2, 3), rise_time_s (2, 3), rupture_time_s (2, 3) and stress_drop_bars (3, 2) must have the same "
        "shape -- they describe the same subfaults"
    )


@pytest.mark.parametrize(
    "stress, shown",
    [
        ([[1, 2], [0, -1]], "0"),
        ([[1, np.nan]], "NaN"),
        ([[1, -0.0]], "-0"),
        ([[np.inf]], "inf"),
        ([[2.5, -2.5]], "-2.5"),
    ],
)
def test_stress_drops_must_be_positive_and_finite(stress, shown):
    stress = np.array(stress, np.float32)
    with pytest.raises(ValueError) as info:
        segment(stress.shape, stress_drop_bars=stress)
    assert str(info.value) == f"stress_drop_bars must be positive and finite everywhere; got {shown}"


def test_subnormal_stress_drop_passes():
    segment((1, 1), stress_drop_bars=np.array([[1e-45]], np.float32))


def test_empty_grid_is_refused_after_the_shape_and_stress_checks():
    with pytest.raises(ValueError, match="^a segment needs at least one subfault; got an empty grid$"):
        segment((0, 5))


@pytest.mark.parametrize(
    "value", [np.ones((2, 3), np.float64), [[1.0, 2.0]], np.ones(3, np.float32), np.ones((1, 2, 3), np.float32), np.ones((2, 3), ">f4")]
)
def test_grid_type_refusals_name_the_parameter(value):
    with pytest.raises(TypeError) as info:
        segment(slip=value)
    assert str(info.value) == f"'{type(value).__name__}' object is not an instance of 'ndarray'"
    assert info.value.__notes__ == ["while processing 'slip'"]


def test_scalars_convert_before_grids():
    with pytest.raises(TypeError) as info:
        segment(top_depth_km="deep", slip=None)
    assert info.value.__notes__ == ["while processing 'top_depth_km'"]


def test_slip_model_counts_subfaults_of_all_segments():
    model = v.SlipModel(segments=(segment((2, 3)), segment((1, 4))))
    assert model.subfault_count == 10
    with pytest.raises(AttributeError):
        model.subfault_count = 3


@pytest.mark.parametrize(
    "segments, error, text",
    [
        ([], ValueError, "a slip model needs at least one segment"),
        ((x for x in []), TypeError, "'generator' object is not an instance of 'Sequence'"),
        ("ab", TypeError, "a str cannot be taken as a list of FaultSegment"),
        (None, TypeError, "'NoneType' object is not an instance of 'Sequence'"),
    ],
)
def test_slip_model_refusals(segments, error, text):
    with pytest.raises(error) as info:
        v.SlipModel(segments)
    assert str(info.value) == text


def test_slip_model_items_must_be_fault_segments():
    with pytest.raises(TypeError) as info:
        v.SlipModel([segment(), 5])
    assert str(info.value) == "'int' object is not an instance of 'FaultSegment'"
    assert info.value.__notes__ == ["while processing 'segments'"]


def test_slip_model_keeps_its_own_copy():
    segments = [segment((3, 2))]
    model = v.SlipModel(segments)
    segments.clear()
    assert model.subfault_count == 6


class FreshSegments:
    """A sequence whose items live only as long as the caller holds them."""

    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index >= 2:
            raise IndexError(index)
        return segment((index + 1, 2))


def test_items_handed_out_fresh_are_copied_while_held():
    import gc

    model = v.SlipModel(FreshSegments())
    gc.collect()
    assert model.subfault_count == 2 + 4
