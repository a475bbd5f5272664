"""The reference scenario whose records are checked into tests/data/reference_records.npz.

The scenario is small and fixed, and reaches the parts of the engine a station run goes through:
- both kinds of draw source (PCG32, and the SplitMix64 fixture source selected by the environment
  variable KORVEX_FIXTURE_RNG), with a rupture-velocity perturbation so that the draws matter;
- two segments: a reverse fault whose subfaults lie in layers 1 and 2, and a steep strike-slip
  segment entirely in layer 2, the lower crust above the Moho;
- ray codes 0 (straight ray), 1 (direct), 2 (Moho reflection) and 3 (surface-to-Moho multiple);
- a station almost above the shallow segment, so that its rays leave steeply and arrive early,
  and two farther ones.

The records were produced once by the engine as it stood before the performance work, and
test_reference_records.py compares every later run with them. To produce them again on purpose
(an intended change of the records, never to make the test pass), build the extension and run

    python tests/reference_records.py

which rewrites the data file. The tests never call `regenerate`.
"""

import os
import pathlib

import numpy as np
from scenario_data import CRUST, SEGMENT_GEOMETRY, SOURCE_KEYWORDS, VS_MOHO_KM_S

import _velmora as v

DATA_FILE = pathlib.Path(__file__).parent / "data" / "reference_records.npz"

# The draw-source kinds by the name of their record in the data file; the value says whether
# KORVEX_FIXTURE_RNG is set for that run.
KINDS = {"pcg": False, "fixture": True}

_SHAPE_A = (2, 3)  # (down dip, along strike)
_SHAPE_B = (2, 2)


def _grid(shape, values):
    return np.asarray(values, np.float32).reshape(shape)


def build_simulator():
    """The reference Simulator: two segments, ray codes 0 to 3, the tests' four-layer crust."""
    reverse = v.FaultSegment(
        **{**SEGMENT_GEOMETRY, "hypocentre_along_strike_km": 3.0, "hypocentre_down_dip_km": 2.0},
        slip=_grid(_SHAPE_A, [80, 120, 60, 150, 200, 90]),
        rise_time_s=_grid(_SHAPE_A, [0.8, 1.0, 0.9, 1.2, 1.4, 1.1]),
        rupture_time_s=_grid(_SHAPE_A, [0.9, 0.4, 1.1, 1.0, 0.7, 1.3]),
        stress_drop_bars=_grid(_SHAPE_A, [40, 50, 60, 55, 70, 45]),
    )
    strike_slip = v.FaultSegment(
        longitude_deg=-117.95,
        latitude_deg=34.02,
        strike_deg=30.0,
        dip_deg=80.0,
        rake_deg=180.0,
        top_depth_km=9.0,
        subfault_length_km=2.0,
        subfault_width_km=2.0,
        hypocentre_along_strike_km=1.0,
        hypocentre_down_dip_km=1.0,
        slip=_grid(_SHAPE_B, [50, 70, 110, 40]),
        rise_time_s=_grid(_SHAPE_B, [0.7, 0.9, 1.0, 0.8]),
        rupture_time_s=_grid(_SHAPE_B, [1.6, 2.0, 2.2, 2.5]),
        stress_drop_bars=_grid(_SHAPE_B, [30, 45, 60, 35]),
    )
    crust = v.VelocityModel1D(**CRUST, vs_moho_km_s=VS_MOHO_KM_S)
    config = v.HfConfig(
        source=v.SourceParameters(**{**SOURCE_KEYWORDS, "rupture_velocity_sigma": 0.1}),
        path=v.PathParameters(rayset=[0, 1, 2, 3], path_duration_model=11),
        site=v.SiteParameters(fmax_hz=20.0),
        record=v.RecordParameters(duration_s=16.0, dt=0.02),
    )
    return v.Simulator(config, v.SlipModel([reverse, strike_slip]), crust)


def station_arrays():
    """Three stations: 0.3 km north of the reverse fault's trace, then 12 km and 30 km away."""
    return dict(
        latitude_deg=np.array([34.0027, 34.11, 34.25], np.float32),
        longitude_deg=np.array([-117.99, -118.02, -117.9], np.float32),
        station_seed=np.array([11, 2**40 + 7, 123456789], np.uint64),
        kappa_s=np.array([0.04, 0.03, 0.025], np.float32),
        q_frequency_exponent=np.array([0.6, 0.5, 0.7], np.float32),
    )


def run(simulator, fixture):
    """The records of the reference stations with the given draw-source kind.

    The caller owns the environment: this sets or clears KORVEX_FIXTURE_RNG for the run and
    puts back what was there before, so that nothing leaks into whatever runs next.
    """
    name = "KORVEX_FIXTURE_RNG"
    before = os.environ.get(name)
    try:
        if fixture:
            os.environ[name] = ""
        else:
            os.environ.pop(name, None)
        return simulator.run_stations(**station_arrays())
    finally:
        if before is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = before


def regenerate(path=DATA_FILE):
    """Runs the scenario with both kinds of source and writes the records (float32) to path."""
    simulator = build_simulator()
    records = {kind: run(simulator, fixture) for kind, fixture in KINDS.items()}
    path.parent.mkdir(parents=True, exist_ok=True)
    np.savez_compressed(path, **records)
    return records


if __name__ == "__main__":
    written = regenerate()
    for kind, acc in written.items():
        print(f"{kind}: shape {acc.shape}, peak {np.abs(acc).max():.6g} cm/s^2")
    print(f"wrote {DATA_FILE} ({DATA_FILE.stat().st_size} bytes)")
