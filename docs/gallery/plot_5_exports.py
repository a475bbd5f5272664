"""
Records into ObsPy, xarray and pandas
=====================================

`Records` and `Summary` convert to the objects of the seismological Python stack: an ObsPy
``Stream`` and ``Inventory``, an xarray ``Dataset`` and a pandas ``DataFrame``. ObsPy and xarray
are imported on first use (``velmora[obspy,xarray]``).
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


workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-exports-"))
write_stations(workdir / "stations.csv", 4, 60.0)
SCENARIO = """
name = "exports"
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
# ObsPy: a trace per station and component, with coordinates and units in its stats. Band-pass
# a copy and compare it with the record.
stream = records.to_stream()
print(stream)
trace = stream.select(station="S000", channel="HNE")[0]
filtered = trace.copy().filter("bandpass", freqmin=1.0, freqmax=5.0, corners=4, zerophase=True)
figure, axis = plt.subplots(figsize=(7, 3))
axis.plot(trace.times(), trace.data, lw=0.5, label="record")
axis.plot(filtered.times(), filtered.data, lw=0.7, label="1–5 Hz")
axis.set_xlabel(f"time after {trace.stats.starttime} (s)")
axis.set_ylabel("cm/s²")
axis.legend()
inventory = records.to_inventory()
print(inventory.get_coordinates(f"{trace.id}"))

# %%
# xarray: acceleration (component, station, time) with coordinates; select by label.
dataset = records.to_xarray()
peak = np.abs(dataset.acceleration).max("time")
print(peak.sel(component="090").to_series())

# %%
# pandas: the summary, one row per station and component; the geometric mean of the
# horizontals' PGA per station.
table = summary.to_dataframe()
horizontal = table[table.component != "vertical"]
print(horizontal.groupby("station").pga_cm_s2.apply(lambda values: np.exp(np.log(values).mean())))
