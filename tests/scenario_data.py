"""A small valid scenario as parsed TOML data, for tests that change one thing at a time."""

import copy

_BASE = {
    "name": "small",
    "record": {"duration_s": 20.0, "dt": 0.02},
    "source": {
        "corner_frequency_constant": 1.0, "corner_frequency_alpha": 0.5, "rupture_velocity_fraction": 0.8,
        "rupture_velocity_shallow": 0.7, "rupture_velocity_deep": 1.0, "rupture_velocity_sigma": 0.0,
    },
    "path": {"rayset": [1, 2], "path_duration_model": 11},
    "site": {"fmax_hz": 20.0},
    "rupture": {"rupture_speed_km_s": 2.8},
    "segments": [{
        "longitude_deg": -118.0, "latitude_deg": 34.0, "strike_deg": 90.0, "dip_deg": 45.0, "rake_deg": 90.0,
        "top_depth_km": 3.0, "subfault_length_km": 2.0, "subfault_width_km": 2.0,
        "hypocentre_along_strike_km": 3.0, "hypocentre_down_dip_km": 2.0,
        "along_strike_count": 3, "down_dip_count": 2,
        "slip": 100.0, "rise_time_s": 1.0, "stress_drop_bars": 50.0,
    }],
    "velocity_model": {
        "vs_moho_km_s": 4.4,
        "thickness_km": [1.0, 4.0, 20.0, 0.0],
        "vp_km_s": [3.5, 5.5, 6.3, 7.9],
        "vsh_km_s": [2.0, 3.2, 3.6, 4.5],
        "density_g_cm3": [2.3, 2.6, 2.8, 3.3],
        "quality_factor_p": [200.0, 400.0, 600.0, 900.0],
        "quality_factor_s": [100.0, 200.0, 300.0, 450.0],
    },
    "stations": [
        {"name": f"S{i}", "latitude_deg": 34.0 + km / 111.0, "longitude_deg": -118.0,
         "kappa_s": 0.03, "q_frequency_exponent": 0.6}
        for i, km in enumerate((8.0, 15.0, 25.0, 40.0))
    ],
}


def base_scenario():
    """A fresh deep copy of the base data: 3 x 2 subfaults, four stations due north."""
    return copy.deepcopy(_BASE)
