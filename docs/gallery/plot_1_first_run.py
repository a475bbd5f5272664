"""
A first run and its plots
=========================

Write a small scenario file, run it, and plot the records and their peak accelerations
against distance: what ``velmora run scenario.toml -o OUTDIR`` does, from Python.
"""

import pathlib
import tempfile

import matplotlib.pyplot as plt
import numpy as np

import velmora

# %%
# The scenario: a Mw 6 strike-slip fault of 6 x 4 subfaults of 2 km with a random slip scaled to
# the magnitude, a three-layer crust and four stations. Short records keep the run quick.
SCENARIO = """
name = "first run"
stations = [
    { name = "NEAR", latitude_deg = 35.02, longitude_deg = -117.45, kappa_s = 0.025, q_frequency_exponent = 0.6 },
    { name = "MID", latitude_deg = 35.15, longitude_deg = -117.25, kappa_s = 0.025, q_frequency_exponent = 0.6 },
    { name = "FAR", latitude_deg = 34.70, longitude_deg = -117.10, kappa_s = 0.025, q_frequency_exponent = 0.6 },
    { name = "WEST", latitude_deg = 35.05, longitude_deg = -118.00, kappa_s = 0.025, q_frequency_exponent = 0.6 },
]

[record]
duration_s = 40.0
dt = 0.01

[source]
corner_frequency_constant = 1.0
corner_frequency_alpha = 0.1
rupture_velocity_fraction = 0.8
rupture_velocity_shallow = 0.7
rupture_velocity_deep = 1.0
rupture_velocity_sigma = 0.0

[path]
rayset = [1, 2]
path_duration_model = 11

[site]
fmax_hz = 25.0

[rupture]
magnitude = 6.0
rupture_speed_km_s = 3.0

[[segments]]
longitude_deg = -117.5
latitude_deg = 35.0
strike_deg = 0.0
dip_deg = 90.0
rake_deg = 180.0
top_depth_km = 1.0
subfault_length_km = 2.0
subfault_width_km = 2.0
along_strike_count = 6
down_dip_count = 4
hypocentre_along_strike_km = 3.0
hypocentre_down_dip_km = 5.0
slip = { generate = "random", seed = 7 }
rise_time_s = 1.0
stress_drop_bars = 160.0

[velocity_model]
vs_moho_km_s = 4.4
thickness_km = [1.0, 30.0, 0.0]
vp_km_s = [4.0, 6.2, 7.9]
vsh_km_s = [2.3, 3.6, 4.5]
density_g_cm3 = [2.4, 2.8, 3.3]
quality_factor_p = [276.0, 432.0, 540.0]
quality_factor_s = [138.0, 216.0, 270.0]
"""
workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-first-run-"))
scenario_file = workdir / "scenario.toml"
scenario_file.write_text(SCENARIO)

# %%
# Load it (every error names the file and key) and run its stations on one thread.
scenario = velmora.load_scenario(scenario_file)
records = velmora.simulate(scenario, threads=1)
summary = velmora.summarise(records, scenario.segments)
print(records.acceleration.shape, "(component, station, sample), dt =", records.dt, "s")

# %%
# The three components at the nearest station, against the time after the origin.
nearest = int(np.argmin(summary.rupture_distance_km))
figure, axes = plt.subplots(3, 1, sharex=True, figsize=(7, 5))
for axis, component, trace in zip(axes, records.components, records.acceleration[:, nearest]):
    axis.plot(records.time_s, trace, lw=0.5)
    axis.set_ylabel(f"{component}\ncm/s²")
axes[0].set_title(f"{records.stations.name[nearest]}, Rrup {summary.rupture_distance_km[nearest]:.1f} km")
axes[-1].set_xlabel("time after the origin (s)")

# %%
# Peak ground acceleration of each horizontal component against rupture distance.
figure, axis = plt.subplots(figsize=(6, 4))
for row, component in enumerate(records.components[:2]):
    axis.loglog(summary.rupture_distance_km, summary.pga_cm_s2[row], "o", label=component)
axis.set_xlabel("rupture distance (km)")
axis.set_ylabel("PGA (cm/s²)")
axis.legend()

# %%
# The summary as a table, one row per station and component.
print(summary.to_dataframe()[["station", "component", "rupture_distance_km", "pga_cm_s2"]])
