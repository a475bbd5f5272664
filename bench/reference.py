"""The reference scenario of the benchmarks (bench/engines/scenario.cpp): one segment of 20 x 10
subfaults of 2 km, ray set [1, 2], 100 s at 0.01 s, stations 5 to 60 km north of the fault,
cycling through eight distances."""

import numpy as np

from velmora import Crust, Scenario, Segment, StationTable


def reference_scenario(count):
    """The reference scenario with `count` stations, seeded 0 ... count - 1."""
    k = np.arange(200)

    def grid(values):  # (down_dip, along_strike)
        return np.asarray(values, np.float32).reshape(10, 20)

    segment = Segment(
        longitude_deg=-118.0,
        latitude_deg=34.0,
        strike_deg=90.0,
        dip_deg=45.0,
        rake_deg=90.0,
        top_depth_km=2.0,
        subfault_length_km=2.0,
        subfault_width_km=2.0,
        hypocentre_along_strike_km=20.0,
        hypocentre_down_dip_km=10.0,
        slip=grid(100.0 + (k % 7) * 20.0),
        rise_time_s=grid(np.ones(200)),
        rupture_time_s=grid(np.float32(0.1) * (k % 20).astype(np.float32)),
        stress_drop_bars=grid(np.full(200, 50.0)),
    )
    crust = Crust.build(
        4.4,
        thickness_km=[1.0, 4.0, 20.0, 0.0],
        vp_km_s=[3.5, 5.5, 6.3, 7.9],
        vsh_km_s=[2.0, 3.2, 3.6, 4.5],
        density_g_cm3=[2.3, 2.6, 2.8, 3.3],
        quality_factor_p=[200, 400, 600, 900],
        quality_factor_s=[100, 200, 300, 450],
    )
    km = 5.0 + 55.0 * (np.arange(count) % 8) / 7.0
    stations = StationTable.build(
        name=[f"S{i}" for i in range(count)],
        latitude_deg=34.0 + km / 111.0,
        longitude_deg=np.full(count, -118.0),
        kappa_s=np.full(count, 0.03),
        q_frequency_exponent=np.full(count, 0.6),
        seed=range(count),
    )
    return Scenario(
        name="reference",
        segments=(segment,),
        crust=crust,
        stations=stations,
        source={
            "corner_frequency_constant": 1.0,
            "corner_frequency_alpha": 0.5,
            "rupture_velocity_fraction": 0.8,
            "rupture_velocity_shallow": 0.7,
            "rupture_velocity_deep": 1.0,
            "rupture_velocity_sigma": 0.0,
        },
        path={"rayset": [1, 2], "path_duration_model": 11},
        site={"fmax_hz": 25.0},
        record={"duration_s": 100.0, "dt": 0.01},
    )
