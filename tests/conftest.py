import numpy as np
import pytest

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


@pytest.fixture
def source():
    return v.SourceParameters(**SOURCE_KEYWORDS)


@pytest.fixture
def path():
    return v.PathParameters(rayset=[1, 2], path_duration_model=11)


@pytest.fixture
def site():
    return v.SiteParameters(fmax_hz=25.0)


@pytest.fixture
def record():
    return v.RecordParameters(duration_s=20.0, dt=0.01)


@pytest.fixture
def config(source, path, site, record):
    return v.HfConfig(source=source, path=path, site=site, record=record)


def make_simulator(rayset=(1, 2), duration_s=20.0, dt=0.02, fmax_hz=20.0, shape=(3, 4), slip=100.0):
    """A reverse fault of 2 km subfaults under a four-layer crust."""
    grid = np.full(shape, slip, np.float32)
    segment = v.FaultSegment(
        **SEGMENT_GEOMETRY,
        slip=grid,
        rise_time_s=np.ones(shape, np.float32),
        rupture_time_s=np.zeros(shape, np.float32),
        stress_drop_bars=np.full(shape, 50.0, np.float32),
    )
    crust = v.VelocityModel1D(
        thickness_km=np.array([1, 4, 20, 0], np.float32),
        vp_km_s=np.array([3.5, 5.5, 6.3, 7.9]),
        vsh_km_s=np.array([2.0, 3.2, 3.6, 4.5]),
        density_g_cm3=np.array([2.3, 2.6, 2.8, 3.3]),
        quality_factor_p=np.array([200, 400, 600, 900], np.float32),
        quality_factor_s=np.array([100, 200, 300, 450], np.float32),
        vs_moho_km_s=4.4,
    )
    config = v.HfConfig(
        source=v.SourceParameters(**SOURCE_KEYWORDS),
        path=v.PathParameters(rayset=list(rayset), path_duration_model=11),
        site=v.SiteParameters(fmax_hz=fmax_hz),
        record=v.RecordParameters(duration_s=duration_s, dt=dt),
    )
    return v.Simulator(config, v.SlipModel([segment]), crust)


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
