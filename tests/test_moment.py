"""The package's seismic moment against the engine's.

The package scales generated slip and reports magnitudes with its own sum of μ·A·D over the
layers the engine simulates (the crust cut at the Moho, an air layer on top). The engine
treats a source whose whole moment is at most 1e17 dyne-cm (0.001 in its unit of 1e20) as no
source and returns silent records, so one subfault with slip just below and just above the
package's slip for that moment shows whether both sides agree on the subfault's rigidity.
"""

import numpy as np
import pytest
from scenario_data import SOURCE_KEYWORDS, stations

import _velmora as v
from velmora.scenario.model import Crust
from velmora.scenario.slip import rigidity_area

SILENT_MOMENT = 0.001  # in units of 1e20 dyne-cm

# Cut at the Moho (vs 4.5 reaches 4.4): its layer is the half-space from 25 km down, and the
# faster layer below it never counts.
CRUST = Crust.build(
    4.4,
    thickness_km=[1.0, 4.0, 20.0, 10.0, 0.0],
    vp_km_s=[3.5, 5.5, 6.3, 7.9, 8.2],
    vsh_km_s=[2.0, 3.2, 3.6, 4.5, 4.7],
    density_g_cm3=[2.3, 2.6, 2.8, 3.3, 3.4],
    quality_factor_p=[200.0, 400.0, 600.0, 900.0, 900.0],
    quality_factor_s=[100.0, 200.0, 300.0, 450.0, 450.0],
)

# (dip_deg, top_depth_km, subfault_width_km): where the single subfault's centre lies.
CENTRES = {
    "in the air layer": (0.001, 0.0, 1.0),
    "in the top layer": (90.0, 0.0, 1.0),
    "on the top layer's bottom": (90.0, 0.5, 1.0),
    "in the second layer": (90.0, 2.5, 1.0),
    "in the layer above the Moho": (90.0, 15.0, 2.0),
    "below the Moho": (90.0, 30.0, 2.0),
    "below the layer dropped at the Moho": (90.0, 50.0, 2.0),
}


def _peak(dip_deg, top_depth_km, width_km, slip_cm):
    ones = np.ones((1, 1), np.float32)
    segment = v.FaultSegment(
        longitude_deg=-118.0,
        latitude_deg=34.0,
        strike_deg=90.0,
        dip_deg=dip_deg,
        rake_deg=90.0,
        top_depth_km=top_depth_km,
        subfault_length_km=1.0,
        subfault_width_km=width_km,
        hypocentre_along_strike_km=0.5,
        hypocentre_down_dip_km=0.5 * width_km,
        slip=np.full((1, 1), slip_cm, np.float32),
        rise_time_s=ones,
        rupture_time_s=0 * ones,
        stress_drop_bars=50 * ones,
    )
    config = v.HfConfig(
        source=v.SourceParameters(**SOURCE_KEYWORDS),
        path=v.PathParameters(rayset=[1], path_duration_model=11),
        site=v.SiteParameters(fmax_hz=10.0),
        record=v.RecordParameters(duration_s=30.0, dt=0.05),
    )
    simulator = v.Simulator(config, v.SlipModel([segment]), v.VelocityModel1D(**CRUST.keywords()))
    return float(np.max(np.abs(simulator.run_stations(**stations([10.0])))))


@pytest.mark.parametrize("dip_deg, top_depth_km, width_km", CENTRES.values(), ids=CENTRES.keys())
def test_the_engine_sums_the_same_rigidity(dip_deg, top_depth_km, width_km):
    [mu_area] = rigidity_area(1, CRUST, dip_deg, top_depth_km, 1.0, width_km)
    silent_slip_cm = SILENT_MOMENT / mu_area
    assert _peak(dip_deg, top_depth_km, width_km, 0.99 * silent_slip_cm) == 0
    assert _peak(dip_deg, top_depth_km, width_km, 1.01 * silent_slip_cm) > 0
