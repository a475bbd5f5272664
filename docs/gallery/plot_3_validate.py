"""
Validating a run against ground-motion models
=============================================

``velmora.validate`` compares the horizontal motions of a run with the NGA-West2 models BSSA14,
ASK14 and CY14 at each station's exact distances (RotD50 and the geometric mean), as
``velmora validate OUTDIR`` does for a finished run. It needs ``velmora[validate]`` (pygmm).
"""

import pathlib
import tempfile

import matplotlib.pyplot as plt
import numpy as np

import velmora


def write_stations(path, count, farthest_km):
    """`count` stations on a spiral from 5 km to `farthest_km` around the fault's centre."""
    distance_km = np.geomspace(5.0, farthest_km, count)
    azimuth = np.radians(np.arange(count) * 137.5)
    latitude = 35.05 + distance_km * np.cos(azimuth) / 111.2
    longitude = -117.5 + distance_km * np.sin(azimuth) / (111.2 * np.cos(np.radians(35.05)))
    lines = ["name,latitude_deg,longitude_deg,kappa_s,q_frequency_exponent"]
    lines += [f"S{i:03d},{la:.4f},{lo:.4f},0.025,0.6" for i, (la, lo) in enumerate(zip(latitude, longitude))]
    path.write_text("\n".join(lines) + "\n")


workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-validate-"))
write_stations(workdir / "stations.csv", 12, 100.0)
SCENARIO = """
name = "validation"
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
(workdir / "scenario.toml").write_text(SCENARIO)
scenario = velmora.load_scenario(workdir / "scenario.toml")
records = velmora.simulate(scenario, threads=1)

# %%
# The residuals ln(simulated / model) of RotD50 against the mean of the three models' medians:
# one row per station, column 0 PGA, then one column per period.
validation = velmora.validate(records, scenario)
print("mean residual:", dict(zip(validation.labels, np.round(validation.bias(), 2))))

# %%
# Residuals against rupture distance at PGA and 0.2 s, with the models' ±1 sigma band.
residual = validation.residual_ln["RotD50"]["mean"]
distance_km = validation.distances.rupture_km
figure, axes = plt.subplots(1, 2, sharey=True, figsize=(8, 3.5))
for axis, label in zip(axes, ["PGA", "0.2"]):
    column = validation.labels.index(label)
    sigma = np.mean([validation.sigma_ln[model][:, column] for model in validation.sigma_ln], axis=0)
    order = np.argsort(distance_km)
    axis.fill_between(distance_km[order], -sigma[order], sigma[order], color="0.85", label="±1 sigma")
    axis.semilogx(distance_km, residual[:, column], "o", label="stations")
    axis.axhline(0.0, color="k", lw=0.8)
    axis.set_title(label if label == "PGA" else f"PSA {label} s")
    axis.set_xlabel("rupture distance (km)")
axes[0].set_ylabel("ln(sim / model)")
axes[0].legend()
