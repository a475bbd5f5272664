import numpy as np
import pytest
from scenario_data import SEGMENT_GEOMETRY as GEOMETRY
from scenario_data import SOURCE_KEYWORDS, stations
from test_velocity_model import layers

import _velmora as v

GRIDS = ("slip", "rise_time_s", "rupture_time_s", "stress_drop_bars")


def segment(shape=(2, 3), **overrides):
    grids = {name: np.ones(shape, np.float32) for name in GRIDS}
    return v.FaultSegment(**{**GEOMETRY, **grids, **overrides})


def test_grids_may_have_any_memory_layout():
    base = np.arange(1, 13, dtype=np.float32).reshape(3, 4)
    for grid in (base.T, base[::2, ::-1], np.asfortranarray(base)):
        assert (
            v.SlipModel([segment(grid.shape, slip=grid, stress_drop_bars=grid)]).subfault_count == grid.size
        )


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
    "value",
    [
        np.ones((2, 3), np.float64),
        [[1.0, 2.0]],
        np.ones(3, np.float32),
        np.ones((1, 2, 3), np.float32),
        np.ones((2, 3), ">f4"),
    ],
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


def first_arrival_samples(strike_deg, dip_deg, azimuths_deg, distance_km=30.0):
    """First moving sample (or the record length) at stations around one 20 km subfault topped at 1 km."""
    ones = np.ones((1, 1), np.float32)
    geometry = GEOMETRY | dict(
        strike_deg=strike_deg,
        dip_deg=dip_deg,
        top_depth_km=1.0,
        subfault_length_km=20.0,
        subfault_width_km=20.0,
        hypocentre_along_strike_km=10.0,
        hypocentre_down_dip_km=10.0,
    )
    grids = dict(slip=100 * ones, rise_time_s=ones, rupture_time_s=0 * ones, stress_drop_bars=50 * ones)
    fault = v.FaultSegment(**geometry, **grids)
    config = v.HfConfig(
        source=v.SourceParameters(**SOURCE_KEYWORDS),
        path=v.PathParameters(rayset=[1], path_duration_model=11),
        site=v.SiteParameters(fmax_hz=20.0),
        record=v.RecordParameters(duration_s=30.0, dt=0.01),
    )
    simulator = v.Simulator(config, v.SlipModel([fault]), v.VelocityModel1D(**layers()))
    azimuths = np.radians(azimuths_deg)
    arrays = stations(np.zeros(len(azimuths_deg)))
    arrays["latitude_deg"] = (GEOMETRY["latitude_deg"] + distance_km * np.cos(azimuths) / 111.0).astype(
        np.float32
    )
    km_per_deg_east = 111.0 * np.cos(np.radians(GEOMETRY["latitude_deg"]))
    arrays["longitude_deg"] = (
        GEOMETRY["longitude_deg"] + distance_km * np.sin(azimuths) / km_per_deg_east
    ).astype(np.float32)
    moving = np.any(simulator.run_stations(**arrays) != 0, axis=0)
    return [int(np.argmax(station)) if station.any() else station.size for station in moving]


@pytest.mark.parametrize("strike_deg", [0.0, 90.0, 180.0, 270.0])
def test_a_fault_lies_on_the_side_it_dips_towards(strike_deg):
    # Down dip is 90 degrees clockwise from strike, so a gently dipping subfault lies nearer the
    # station on that side than the one opposite.
    dip_side, other_side = first_arrival_samples(strike_deg, 30.0, [strike_deg + 90.0, strike_deg - 90.0])
    assert dip_side < other_side
