"""A fault sized from its magnitude, the warning for a fault far from the usual size, and the
stress rule that keeps the high frequencies at the level of the magnitude whatever the size."""

import math
import warnings

import numpy as np
import pytest
from scenario_data import base_scenario

from velmora import ScenarioError, simulate
from velmora.measures.spectra import peak_ground_acceleration
from velmora.scenario import fault_size
from velmora.scenario.checks import ScenarioWarning
from velmora.scenario.loading import parse_scenario
from velmora.scenario.stress_rule import magnitude_area_bars

# The published length relations, log10(L / km) = a + b·Mw, independent of the area and width
# coefficients the code holds: Wells & Coppersmith (1994) subsurface rupture length, Table 2A;
# Thingbaijam et al. (2017).
PUBLISHED_LENGTH = {
    ("wells_coppersmith_1994", "SS"): (-2.57, 0.62),
    ("wells_coppersmith_1994", "RS"): (-2.42, 0.58),
    ("wells_coppersmith_1994", "NS"): (-1.88, 0.50),
    ("thingbaijam_2017", "SS"): (-2.943, 0.681),
    ("thingbaijam_2017", "RS"): (-2.693, 0.614),
    ("thingbaijam_2017", "NS"): (-1.722, 0.485),
}


@pytest.mark.parametrize(
    "relation, mechanism", PUBLISHED_LENGTH, ids=[f"{r} {m}" for r, m in PUBLISHED_LENGTH]
)
def test_area_and_width_agree_with_the_published_length(relation, mechanism):
    a, b = PUBLISHED_LENGTH[relation, mechanism]
    (_, _), (wa, wb) = fault_size.RELATIONS[relation][mechanism]
    for magnitude in (5.0, 6.0, 7.0):
        area = fault_size.relation_area_km2(relation, magnitude, mechanism)
        length_times_width = 10.0 ** (a + b * magnitude) * 10.0 ** (wa + wb * magnitude)
        assert area == pytest.approx(length_times_width, rel=0.2), magnitude


def sized(magnitude, rake_deg=180.0, dip_deg=90.0, **size):
    """The reference scenario with its segment sized by a relation, slip generated to
    `magnitude`."""
    data = base_scenario()
    segment = data["segments"][0]
    for key in (
        "along_strike_count",
        "down_dip_count",
        "hypocentre_along_strike_km",
        "hypocentre_down_dip_km",
    ):
        del segment[key]
    segment.update(
        rake_deg=rake_deg,
        dip_deg=dip_deg,
        top_depth_km=1.0,
        slip={"generate": "uniform"},
        size={"relation": "wells_coppersmith_1994", **size},
    )
    data["rupture"]["magnitude"] = magnitude
    return data


@pytest.mark.parametrize(
    "magnitude, rake, dip, size, shape",
    [
        # Mw 6.0 strike-slip: A = 10^(−3.42 + 5.40) = 95.5 km², W = 10^(−0.76 + 1.62) = 7.24 km,
        # L = 13.2 km: 4 x 7 subfaults of 2 km.
        (6.0, 180.0, 90.0, {}, (4, 7)),
        # Mw 6.0 reverse: A = 10^(−3.99 + 5.88) = 77.6 km², W = 10^(−1.61 + 2.46) = 7.08 km,
        # L = 11.0 km: 4 x 5 (5.48 rounds to 5).
        (6.0, 90.0, 45.0, {}, (4, 5)),
        # Mw 7.5 strike-slip: W = 18.4 km does not fit between 1 and 13 km, so W = 12 km and
        # L = 10^(−3.42 + 6.75) / 12 = 178 km: 6 x 89.
        (7.5, 180.0, 90.0, {"seismogenic_depth_km": 13.0}, (6, 89)),
        # Thingbaijam et al. (2017), Mw 6.0 normal: A = 10^(−2.551 + 4.848) = 198 km²,
        # W = 10^(−0.829 + 1.938) = 12.9 km, L = 15.4 km: 6 x 8 (6.43 and 7.72).
        (6.0, -90.0, 60.0, {"relation": "thingbaijam_2017"}, (6, 8)),
    ],
    ids=["strike-slip", "reverse", "width cut to the seismogenic layer", "second relation"],
)
@pytest.mark.filterwarnings("ignore::velmora.scenario.checks.ScenarioWarning")
def test_a_segment_takes_its_size_from_the_magnitude(tmp_path, magnitude, rake, dip, size, shape):
    segment = parse_scenario(sized(magnitude, rake, dip, **size), tmp_path / "s.toml").segments[0]
    assert segment.shape == shape
    assert segment.hypocentre_along_strike_km == pytest.approx(shape[1])
    assert segment.hypocentre_down_dip_km == pytest.approx(0.6 * 2.0 * shape[0])


def with_counts(data):
    data["segments"][0]["along_strike_count"] = 3


def with_given_slip(data):
    data["segments"][0]["slip"] = 100.0


def without_magnitude(data):
    del data["rupture"]["magnitude"]


def with_two_segments(data):
    second = dict(data["segments"][0], longitude_deg=-117.8)
    data["segments"].append(second)


def with_magnitude(magnitude):
    return lambda data: data["rupture"].update(magnitude=magnitude)


def with_relation(name):
    return lambda data: data["segments"][0]["size"].update(relation=name)


def with_shallow_layer(data):
    data["segments"][0]["size"]["seismogenic_depth_km"] = 0.5


REFUSED = [
    (
        "grid counts as well",
        with_counts,
        "segments[0].along_strike_count",
        "either a 'size' or the grid counts",
    ),
    ("given slip", with_given_slip, "segments[0].size", "only with generated slip"),
    ("no magnitude", without_magnitude, "rupture.magnitude", "the rupture's magnitude"),
    ("magnitude beyond the relations", with_magnitude(12.0), "rupture.magnitude", "a size of Mw 4.5 to 9"),
    ("two segments", with_two_segments, "segments[0].size", "only in a scenario of one segment"),
    ("unknown relation", with_relation("wells1994"), "segments[0].size.relation", "wells_coppersmith_1994"),
    ("layer above the top edge", with_shallow_layer, "segments[0].size.seismogenic_depth_km", "below the"),
]


@pytest.mark.parametrize("change, key, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_size_that_cannot_be_had_is_refused_naming_the_key(tmp_path, change, key, message):
    data = sized(6.0)
    change(data)
    with pytest.raises(ScenarioError) as caught:
        parse_scenario(data, tmp_path / "s.toml")
    assert str(caught.value).startswith(f"{tmp_path / 's.toml'}: {key}: "), str(caught.value)
    assert message in str(caught.value)


def area_warnings(tmp_path, data):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        parse_scenario(data, tmp_path / "s.toml")
    return [str(w.message) for w in caught if issubclass(w.category, ScenarioWarning)]


@pytest.mark.parametrize(
    "magnitude, expected",
    # The reference's 3 x 2 subfaults of 2 km, 24 km²; the usual area is 10^(−3.49 + 0.91·Mw).
    [(5.5, None), (6.0, "is 0.26 times the 93.33 km²"), (4.7, "is 3.9 times the 6.124 km²")],
    ids=["within a factor of 2", "too small", "too large"],
)
def test_a_fault_beyond_twice_or_half_the_usual_area_is_warned_about(tmp_path, magnitude, expected):
    data = base_scenario()
    data["segments"][0]["slip"] = {"generate": "uniform"}
    data["rupture"]["magnitude"] = magnitude
    messages = area_warnings(tmp_path, data)
    if expected is None:
        assert messages == []
    else:
        assert len(messages) == 1 and expected in messages[0], messages
        assert "high frequencies follow the square root of the area" in messages[0]


def test_a_fault_sized_by_the_relation_is_not_warned_about(tmp_path):
    assert area_warnings(tmp_path, sized(6.5)) == []


def mean_ln_pga(tmp_path, columns, rows, stress):
    """Mean ln PGA of the horizontals over four stations 20-35 km off a Mw 6.0 reverse fault of
    `columns` x `rows` subfaults of 2 km."""
    data = base_scenario()
    segment = data["segments"][0]
    segment.update(
        along_strike_count=columns,
        down_dip_count=rows,
        hypocentre_along_strike_km=columns,
        hypocentre_down_dip_km=rows,
        slip={"generate": "random", "seed": 3},
        stress_drop_bars=stress,
    )
    data["rupture"]["magnitude"] = 6.0
    data["record"] = {"duration_s": 30.0, "dt": 0.01}
    for station, km in zip(data["stations"], (20.0, 25.0, 30.0, 35.0)):
        station["latitude_deg"] = 34.0 + km / 111.0
        station["longitude_deg"] = -118.0 + columns / 92.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ScenarioWarning)
        scenario = parse_scenario(data, tmp_path / "s.toml")
    records = simulate(scenario, threads=2)
    return float(np.mean(np.log(peak_ground_acceleration(records.acceleration[:2])))), scenario


def test_the_stress_rule_keeps_a_compact_and_a_large_fault_at_one_level(tmp_path):
    """At a fixed stress parameter a fault of four times the area gives two to three times the
    high-frequency motion; the rule takes most of that back, within the 0.3 ln the recommended
    values aim at, as the models know only the magnitude."""
    rule = {"rule": "magnitude_area"}
    fixed_small, _ = mean_ln_pga(tmp_path, 3, 3, 150.0)
    fixed_large, _ = mean_ln_pga(tmp_path, 6, 6, 150.0)
    rule_small, small = mean_ln_pga(tmp_path, 3, 3, rule)
    rule_large, large = mean_ln_pga(tmp_path, 6, 6, rule)
    assert fixed_large - fixed_small > 0.6
    assert abs(rule_large - rule_small) < 0.3
    # Both faults are shorter than three widths: the stress goes as 1/√(area).
    ratio = float(small.segments[0].stress_drop_bars[0, 0] / large.segments[0].stress_drop_bars[0, 0])
    assert ratio == pytest.approx(2.0, rel=1e-6)


@pytest.mark.parametrize(
    "length_km, width_km, expected_ratio",
    [(60.0, 20.0, 1.0), (90.0, 20.0, 1.0), (30.0, 20.0, math.sqrt(2.0))],
    ids=["three widths", "beyond three widths", "half the length"],
)
def test_the_rule_stops_growing_weaker_with_length_beyond_three_widths(length_km, width_km, expected_ratio):
    reference = magnitude_area_bars(7.0, 60.0, 20.0)
    assert magnitude_area_bars(7.0, length_km, width_km) / reference == pytest.approx(expected_ratio)


def test_an_unknown_stress_rule_is_refused(tmp_path):
    data = base_scenario()
    data["segments"][0]["stress_drop_bars"] = {"rule": "brune"}
    with pytest.raises(ScenarioError) as caught:
        parse_scenario(data, tmp_path / "s.toml")
    assert str(caught.value).startswith(f"{tmp_path / 's.toml'}: segments[0].stress_drop_bars.rule: ")
    assert "expected one of magnitude_area" in str(caught.value)
