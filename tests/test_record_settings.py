"""Pre-event time, refused sampling, warnings about unusual settings, and the scenario copy."""

import warnings

import numpy as np
import pytest
from scenario_data import base_scenario

from velmora import ScenarioError, load_scenario, simulate
from velmora.measures.quality import check_records
from velmora.scenario.checks import ScenarioWarning
from velmora.scenario.loading import parse_scenario
from velmora.scenario.run_copy import write_scenario


def scenario_with(tmp_path, change=lambda data: None):
    data = base_scenario()
    change(data)
    return parse_scenario(data, tmp_path / "s.toml")


def set_pre_event(seconds):
    return lambda data: data["record"].update(pre_event_s=seconds)


def test_pre_event_time_prepends_quiet_samples_and_keeps_time_zero_at_the_origin(tmp_path):
    plain = simulate(scenario_with(tmp_path, set_pre_event(0.0)), threads=1)
    early = simulate(scenario_with(tmp_path, set_pre_event(1.0)), threads=1)
    # The nearest station's windows open before the origin: without pre-event time its
    # record starts mid-motion, with one second the motion before the origin is kept.
    assert check_records(plain.acceleration, plain.dt).starts_mid_motion.tolist() == [
        True,
        False,
        False,
        False,
    ]
    assert early.acceleration.shape[-1] == plain.acceleration.shape[-1] + 50
    np.testing.assert_array_equal(early.acceleration[..., 50:], plain.acceleration)
    assert np.any(early.acceleration[:, 0, :50] != 0)
    assert early.time_s[0] == -1.0 and early.time_s[50] == pytest.approx(0.0, abs=1e-6)


def test_the_default_pre_event_time_leaves_no_station_starting_mid_motion(tmp_path):
    records = simulate(scenario_with(tmp_path), threads=1)
    assert records.start_time_s == -5.0
    assert not check_records(records.acceleration, records.dt).starts_mid_motion.any()


REFUSED = [
    # (name, change, words in the message)
    (
        "dt above 1/(2 fmax)",
        lambda d: d["record"].update(dt=0.04),
        ["record.dt: 0.04 s samples only up to 12.5 Hz", "at most 0.025 s", "site.fmax_hz"],
    ),
    (
        "dt too coarse for the smallest kappa",
        lambda d: (
            d["site"].update(fmax_hz=100.0),
            d["record"].update(dt=0.01),
            d["stations"][2].update(kappa_s=0.01),
        ),
        ["record.dt: 0.01 s samples only up to 50 Hz", "smallest kappa, 0.01 s", "at most 0.00682 s"],
    ),
    ("negative pre-event time", set_pre_event(-1.0), ["record.pre_event_s: expected a number of at least 0"]),
]


@pytest.mark.parametrize("name, change, words", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_settings_say_what_to_change(tmp_path, name, change, words):
    with pytest.raises(ScenarioError) as caught:
        scenario_with(tmp_path, change)
    for text in words:
        assert text in str(caught.value)


def test_kappa_zero_leaves_the_band_to_fmax(tmp_path):
    def change(data):
        for station in data["stations"]:
            station["kappa_s"] = 0.0
        data["record"]["dt"] = 0.025

    assert scenario_with(tmp_path, change).record["dt"] == 0.025


WARNED = [
    (
        "kappa above 0.2 s",
        lambda d: d["stations"][1].update(kappa_s=0.25),
        "kappa above 0.2 s at 1 station(s) (S1)",
    ),
    ("stress below 1 bar", lambda d: d["segments"][0].update(stress_drop_bars=0.5), "from 0.5 to 0.5 bar"),
    (
        "stress above 2000 bar",
        lambda d: d["segments"][0].update(stress_drop_bars=2500.0),
        "outside 1-2000 bar",
    ),
    (
        "Vs30 unlike the crust's top 30 m",
        lambda d: d["site"].update(vs30_m_s=760.0),
        "site.vs30_m_s: 760 m/s differs from the 2000 m/s of the crust's top 30 m",
    ),
    ("Vs30 within a tenth of the crust's", lambda d: d["site"].update(vs30_m_s=1850.0), None),
    ("usual values", lambda d: None, None),
]


@pytest.mark.parametrize("name, change, text", WARNED, ids=[c[0] for c in WARNED])
def test_unusual_kappa_stress_and_vs30_are_warned_about(tmp_path, name, change, text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        scenario_with(tmp_path, change)
    messages = [str(w.message) for w in caught if issubclass(w.category, ScenarioWarning)]
    assert len(messages) == (0 if text is None else 1)
    if text is not None:
        assert text in messages[0]


def test_the_scenario_copy_reproduces_the_run(tmp_path):
    def change(data):
        data["record"]["pre_event_s"] = 2.5
        data["site"]["vs30_m_s"] = 1900.0
        data["segments"][0]["slip"] = {"generate": "random", "seed": 3}
        data["rupture"]["magnitude"] = 5.6
        data["name"] = 'quoted "name" and ü'

    original = scenario_with(tmp_path, change)
    *_, path = write_scenario(tmp_path / "out", original)
    copy = load_scenario(path)
    assert (copy.name, copy.pre_event_s, copy.vs30_m_s, copy.record) == (
        original.name,
        2.5,
        1900.0,
        original.record,
    )
    for a, b in zip(copy.segments, original.segments):
        for name, value in a.keywords().items():
            np.testing.assert_array_equal(value, b.keywords()[name], err_msg=name)
    np.testing.assert_array_equal(copy.stations.seed, original.stations.seed)
    np.testing.assert_array_equal(
        simulate(copy, threads=1).acceleration, simulate(original, threads=1).acceleration
    )
