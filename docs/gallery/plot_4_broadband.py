"""
A broadband run
===============

velmora's records hold the high frequencies, above about 1 Hz. ``velmora.broadband`` merges
them with the records of a deterministic low-frequency method: low-passed below the crossover,
velmora's high-passed above it, with weights that add to one at every frequency.

A real run reads the low-frequency records from files (MiniSEED, SAC, NPZ or netCDF). So that
this example needs no external data, it makes a **stand-in**: a smooth S pulse per station,
which is not a low-frequency method and only shows how the merge works.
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


workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-broadband-"))
write_stations(workdir / "stations.csv", 3, 40.0)
SCENARIO = """
name = "broadband"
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
summary = velmora.summarise(records, scenario.segments)

# %%
# The stand-in: at each station, a two-sided pulse of about 2 s arriving at the S travel time at
# 3.5 km/s, sampled at 0.05 s, given as `Records` (components east, north, up; cm/s²).
dt_s = 0.05
time_s = records.start_time_s + np.arange(int((records.time_s[-1] - records.start_time_s) / dt_s) + 2) * dt_s
arrival_s = summary.hypocentral_distance_km / 3.5
amplitude = 200.0 / summary.hypocentral_distance_km
shape = (time_s[None, :] - arrival_s[:, None]) / 1.0
pulse = amplitude[:, None] * shape * np.exp(-(shape**2))
low_frequency = velmora.Records(
    acceleration=np.stack([pulse, 0.6 * pulse, 0.2 * pulse]).astype(np.float32),
    dt=dt_s,
    stations=records.stations,
    start_time_s=records.start_time_s,
)

# %%
# Merge at 1 Hz with fourth-order filters, and compare the Fourier amplitudes at one station.
merged = velmora.broadband(records, low_frequency, crossover_hz=1.0, order=4)
station = 0
figure, axis = plt.subplots(figsize=(6, 4))
for label, acceleration in [("velmora", records.acceleration), ("broadband", merged.acceleration)]:
    spectrum = np.abs(np.fft.rfft(acceleration[0, station])) * records.dt
    frequency_hz = np.fft.rfftfreq(acceleration.shape[-1], records.dt)
    axis.loglog(frequency_hz[1:], spectrum[1:], lw=0.7, label=label)
axis.axvline(1.0, color="k", ls="--", lw=0.8, label="crossover")
axis.set_xlabel("frequency (Hz)")
axis.set_ylabel("Fourier amplitude, east (cm/s)")
axis.set_xlim(0.05, 50)
axis.legend()
print(merged.description)
