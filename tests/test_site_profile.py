"""The crust's top built for a site's Vs30: the profile it lays, the response it gives against
the ground-motion models' site terms, and the settings refused."""

import numpy as np
import pytest
from scenario_data import base_scenario

from velmora import ScenarioError, load_scenario, simulate
from velmora.measures.spectra import pseudo_spectral_acceleration
from velmora.scenario.loading import parse_scenario
from velmora.scenario.model import CRUST_COLUMNS, crust_vs30_m_s
from velmora.scenario.run_copy import write_scenario

# The generic rock crust of the recommended values (Vs30 760 m/s), its Q scaled by 0.7.
ROCK_CRUST = {
    "vs_moho_km_s": 4.4,
    "thickness_km": [0.03, 0.07, 0.2, 0.7, 1.0, 2.0, 4.0, 8.0, 16.0, 0.0],
    "vp_km_s": [1.6, 2.1, 2.7, 3.6, 4.6, 5.4, 5.9, 6.1, 6.5, 7.8],
    "vsh_km_s": [0.76, 1.0, 1.4, 2.0, 2.6, 3.1, 3.4, 3.5, 3.75, 4.5],
    "density_g_cm3": [2.1, 2.2, 2.3, 2.45, 2.55, 2.65, 2.7, 2.75, 2.85, 3.3],
    "quality_factor_p": [91, 119, 168, 238, 308, 371, 406, 420, 448, 532],
    "quality_factor_s": [45.5, 59.5, 84, 119, 154, 185.5, 203, 210, 224, 266],
}


def on_site(vs30_m_s, profile="generic"):
    data = base_scenario()
    data["velocity_model"] = dict(ROCK_CRUST)
    data["site"].update(vs30_m_s=vs30_m_s, profile=profile)
    return data


@pytest.mark.parametrize("vs30_m_s", [300.0, 560.0, 1100.0])
def test_the_profile_has_the_vs30_and_keeps_the_crust_below_two_km(tmp_path, vs30_m_s):
    crust = parse_scenario(on_site(vs30_m_s), tmp_path / "s.toml").crust
    assert crust_vs30_m_s(crust) == pytest.approx(vs30_m_s, rel=1e-6)
    bottoms = np.cumsum(crust.thickness_km)
    below = bottoms > 2.0 + 1e-6
    assert crust.vsh_km_s[below].tolist() == ROCK_CRUST["vsh_km_s"][-5:]
    assert np.all(crust.thickness_km[:-1] > 0)
    assert np.all(np.diff(crust.vsh_km_s) >= 0), "no layer slower than the one above"


def mean_ln_psa(tmp_path, data):
    """Mean ln PSA of the horizontals at 0.05 and 0.5 s over the reference's four stations."""
    data["record"] = {"duration_s": 30.0, "dt": 0.01}
    for station in data["stations"]:
        station["kappa_s"] = 0.025
    scenario = parse_scenario(data, tmp_path / "s.toml")
    records = simulate(scenario, threads=2)
    psa = pseudo_spectral_acceleration(records.acceleration[:2], 0.01, periods_s=(0.05, 0.5))
    return np.log(psa).mean(axis=(0, 1))


def test_a_soft_site_amplifies_long_periods_more_than_short_ones_as_the_models_do(tmp_path):
    """Vs30 300 against 760 m/s: the mean site term of BSSA14, ASK14 and CY14 for weak motion
    is 0.28 ln at 0.05 s and 0.84 ln at 0.5 s (pygmm, Mw 6 reverse at 30 km); a profile that only changes
    the top few hundred metres lifts every period alike. The profile gives 0.33 and 0.46 ln
    here: the right trend, short of the models at 0.5 s (docs/method.md)."""
    rock = mean_ln_psa(tmp_path, on_site(760.0))
    soft = mean_ln_psa(tmp_path, on_site(300.0))
    short, long = soft - rock
    assert long - short > 0.1
    assert long == pytest.approx(0.84, abs=0.4)
    assert short == pytest.approx(0.28, abs=0.2)


REFUSED = [
    ("no Vs30", {"profile": "generic"}, "site.profile", "expected with the site's vs30_m_s"),
    ("unknown profile", {"vs30_m_s": 400.0, "profile": "deep"}, "site.profile", "expected one of generic"),
    ("Vs30 below the range", {"vs30_m_s": 150.0, "profile": "generic"}, "site.vs30_m_s", "from 250 to 1500"),
]


@pytest.mark.parametrize("site, key, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_profile_that_cannot_be_built_is_refused(tmp_path, site, key, message):
    data = base_scenario()
    data["site"].update(site)
    with pytest.raises(ScenarioError) as caught:
        parse_scenario(data, tmp_path / "s.toml")
    assert str(caught.value).startswith(f"{tmp_path / 's.toml'}: {key}: "), str(caught.value)
    assert message in str(caught.value)


def test_the_run_copy_of_a_sized_fault_on_a_generic_profile_loads_as_the_run(tmp_path):
    """The copy holds the built crust, the fault's grids and the rule's stress, not the options
    that made them, so loading it builds nothing twice."""
    data = on_site(300.0)
    segment = data["segments"][0]
    for key in (
        "along_strike_count",
        "down_dip_count",
        "hypocentre_along_strike_km",
        "hypocentre_down_dip_km",
    ):
        del segment[key]
    segment.update(
        slip={"generate": "random", "seed": 5},
        size={"relation": "thingbaijam_2017"},
        stress_drop_bars={"rule": "magnitude_area"},
    )
    data["rupture"]["magnitude"] = 6.0
    original = parse_scenario(data, tmp_path / "s.toml")
    *_, path = write_scenario(tmp_path / "out", original)
    copy = load_scenario(path)
    for name in CRUST_COLUMNS:
        np.testing.assert_array_equal(getattr(copy.crust, name), getattr(original.crust, name), err_msg=name)
    for name, value in copy.segments[0].keywords().items():
        np.testing.assert_array_equal(value, original.segments[0].keywords()[name], err_msg=name)
