"""The tests' reference scenario: a reverse fault of 2 km subfaults under a four-layer crust,
as engine keywords, as engine objects and as parsed TOML data, so that every test module
starts from the same source and crust and changes one thing at a time."""

import copy

import numpy as np

import _velmora as v

# A reverse fault segment of 2 km subfaults, without its grids.
SEGMENT_GEOMETRY = dict(
    longitude_deg=-118.0,
    latitude_deg=34.0,
    strike_deg=90.0,
    dip_deg=45.0,
    rake_deg=90.0,
    top_depth_km=3.0,
    subfault_length_km=2.0,
    subfault_width_km=2.0,
    hypocentre_along_strike_km=4.0,
    hypocentre_down_dip_km=3.0,
)

SOURCE_KEYWORDS = dict(
    corner_frequency_constant=1.0,
    corner_frequency_alpha=0.5,
    rupture_velocity_fraction=0.8,
    rupture_velocity_shallow=0.7,
    rupture_velocity_deep=1.0,
    rupture_velocity_sigma=0.0,
)

# The crust's layers from the surface down, in the element types the engine takes; the last
# reaches VS_MOHO_KM_S and becomes the half-space.
CRUST = dict(
    thickness_km=np.array([1, 4, 20, 0], np.float32),
    vp_km_s=np.array([3.5, 5.5, 6.3, 7.9]),
    vsh_km_s=np.array([2.0, 3.2, 3.6, 4.5]),
    density_g_cm3=np.array([2.3, 2.6, 2.8, 3.3]),
    quality_factor_p=np.array([200, 400, 600, 900], np.float32),
    quality_factor_s=np.array([100, 200, 300, 450], np.float32),
)
VS_MOHO_KM_S = 4.4


def make_simulator(rayset=(1, 2), duration_s=20.0, dt=0.02, fmax_hz=20.0, shape=(3, 4), slip=100.0):
    """A simulator of the reference segment with uniform grids of `shape` under the crust."""
    grid = np.full(shape, slip, np.float32)
    segment = v.FaultSegment(
        **SEGMENT_GEOMETRY,
        slip=grid,
        rise_time_s=np.ones(shape, np.float32),
        rupture_time_s=np.zeros(shape, np.float32),
        stress_drop_bars=np.full(shape, 50.0, np.float32),
    )
    config = v.HfConfig(
        source=v.SourceParameters(**SOURCE_KEYWORDS),
        path=v.PathParameters(rayset=list(rayset), path_duration_model=11),
        site=v.SiteParameters(fmax_hz=fmax_hz),
        record=v.RecordParameters(duration_s=duration_s, dt=dt),
    )
    return v.Simulator(config, v.SlipModel([segment]), v.VelocityModel1D(**CRUST, vs_moho_km_s=VS_MOHO_KM_S))


def stations(km_north, seeds=None):
    """Station arrays due north of the fault at the given distances."""
    km = np.asarray(km_north, np.float32)
    n = km.size
    return dict(
        latitude_deg=(34.0 + km / 111.0).astype(np.float32),
        longitude_deg=np.full(n, -118.0, np.float32),
        station_seed=np.arange(1, n + 1, dtype=np.uint64) if seeds is None else np.asarray(seeds, np.uint64),
        kappa_s=np.full(n, 0.03, np.float32),
        q_frequency_exponent=np.full(n, 0.6, np.float32),
    )


_BASE = {
    "name": "small",
    "record": {"duration_s": 20.0, "dt": 0.02},
    "source": dict(SOURCE_KEYWORDS),
    "path": {"rayset": [1, 2], "path_duration_model": 11},
    "site": {"fmax_hz": 20.0},
    "rupture": {"rupture_speed_km_s": 2.8},
    "segments": [
        {
            **SEGMENT_GEOMETRY,
            "hypocentre_along_strike_km": 3.0,
            "hypocentre_down_dip_km": 2.0,
            "along_strike_count": 3,
            "down_dip_count": 2,
            "slip": 100.0,
            "rise_time_s": 1.0,
            "stress_drop_bars": 50.0,
        }
    ],
    "velocity_model": {
        "vs_moho_km_s": VS_MOHO_KM_S,
        **{name: values.tolist() for name, values in CRUST.items()},
    },
    "stations": [
        {
            "name": f"S{i}",
            "latitude_deg": 34.0 + km / 111.0,
            "longitude_deg": -118.0,
            "kappa_s": 0.03,
            "q_frequency_exponent": 0.6,
        }
        for i, km in enumerate((8.0, 15.0, 25.0, 40.0))
    ],
}


def base_scenario():
    """A fresh deep copy of the reference scenario as parsed TOML data: 3 x 2 subfaults, four
    stations due north."""
    return copy.deepcopy(_BASE)
