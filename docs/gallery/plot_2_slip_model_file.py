"""
A scenario from a slip model file
=================================

A finite-fault slip model usually comes as a grid of slip on the fault's subfaults. Write it
as a CSV file beside the scenario (one line per row down dip, one column per subfault along
strike), name it in the scenario with its unit, and give the stations as a CSV file too.
"""

import pathlib
import tempfile

import matplotlib.pyplot as plt
import numpy as np

import velmora

workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-slip-file-"))

# %%
# A slip model of 6 rows down dip by 10 columns along strike, in metres: an elliptical patch
# peaking at 1.2 m, as an inversion or a rupture model would hand it over. Row 0 lies along the
# top edge, column 0 at the start of the top edge (here its south end: the strike is 0°).
down_dip, along_strike = np.meshgrid(np.linspace(-1, 1, 6), np.linspace(-1, 1, 10), indexing="ij")
slip_m = np.clip(1.2 * (1 - (along_strike / 1.1) ** 2 - (down_dip / 1.2) ** 2), 0.0, None)
np.savetxt(workdir / "slip.csv", slip_m, fmt="%.3f", delimiter=",", header="slip in metres")

stations = [
    ("NEAR", 35.02, -117.45),
    ("MID", 35.15, -117.25),
    ("FAR", 34.70, -117.10),
    ("WEST", 35.05, -118.00),
]
lines = ["name,latitude_deg,longitude_deg,kappa_s,q_frequency_exponent"]
lines += [f"{name},{latitude},{longitude},0.025,0.6" for name, latitude, longitude in stations]
(workdir / "stations.csv").write_text("\n".join(lines) + "\n")

# %%
# The scenario names both files; files are looked up beside it. Without ``rupture_time_s``,
# rupture times spread from the hypocentre at ``[rupture] rupture_speed_km_s``.
SCENARIO = """
name = "slip model from a file"
stations = { file = "stations.csv" }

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
along_strike_count = 10
down_dip_count = 6
hypocentre_along_strike_km = 8.0
hypocentre_down_dip_km = 7.0
slip = { file = "slip.csv", unit = "m" }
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

(workdir / "scenario.toml").write_text(SCENARIO)
scenario = velmora.load_scenario(workdir / "scenario.toml")
segment = scenario.segments[0]
print("slip grid", segment.slip.shape, "in cm, peak", segment.slip.max())

# %%
# The slip as the loader read it (in cm), with the hypocentre.
figure, axis = plt.subplots(figsize=(6, 3.5))
extent_km = (0, along_strike.shape[1] * 2.0, down_dip.shape[0] * 2.0, 0)
image = axis.imshow(segment.slip, extent=extent_km, cmap="viridis")
axis.plot(segment.hypocentre_along_strike_km, segment.hypocentre_down_dip_km, "r*", ms=14)
axis.set_xlabel("along strike (km)")
axis.set_ylabel("down dip (km)")
figure.colorbar(image, label="slip (cm)")

# %%
# Run it and plot the 0.1-s pseudo-spectral acceleration of the horizontals against distance.
records = velmora.simulate(scenario, threads=1)
summary = velmora.summarise(records, scenario.segments)
column = int(np.argmin(np.abs(summary.periods_s - 0.1)))
figure, axis = plt.subplots(figsize=(6, 4))
for row, component in enumerate(records.components[:2]):
    axis.loglog(summary.rupture_distance_km, summary.psa_cm_s2[row, :, column], "o", label=component)
axis.set_xlabel("rupture distance (km)")
axis.set_ylabel("PSA at 0.1 s (cm/s²)")
axis.legend()
