"""
Many stations into a store on a local dask cluster
==================================================

When records outgrow memory, ``velmora.simulate_to_store`` writes them into a Zarr store as
the chunks of stations arrive, so memory holds one chunk at a time. Here a local dask cluster
runs the chunks; on a real cluster, pass a ``distributed.Client`` connected to its scheduler
instead (needs ``velmora[cluster,xarray]`` on every machine).
"""

import pathlib
import tempfile

import matplotlib.pyplot as plt
import numpy as np
from distributed import Client, LocalCluster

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


workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-store-"))
write_stations(workdir / "stations.csv", 60, 80.0)
SCENARIO = """
name = "many stations"
stations = { file = "stations.csv" }

[record]
duration_s = 30.0
dt = 0.02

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
fmax_hz = 20.0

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

# %%
# One worker with two threads in this process; the threads of a worker share one simulator.
# Chunks of 10 stations each become one task and one chunk of the store.
with LocalCluster(n_workers=1, threads_per_worker=2, processes=False, dashboard_address=None) as cluster:
    with Client(cluster) as client:
        dataset = velmora.simulate_to_store(scenario, workdir / "records.zarr", client=client, chunk_size=10)
print(dataset)

# %%
# The store opens lazily in any later process; a station's values are read only when asked.
stored = velmora.open_store(workdir / "records.zarr")
peak_cm_s2 = np.abs(stored.acceleration.sel(component=["090", "000"])).max("time").max("component")
figure, axis = plt.subplots(figsize=(5, 4.5))
points = axis.scatter(stored.longitude_deg, stored.latitude_deg, c=np.log10(peak_cm_s2), cmap="magma_r")
axis.plot(-117.5, 35.0, "k*", ms=12)
axis.set_xlabel("longitude (°)")
axis.set_ylabel("latitude (°)")
figure.colorbar(points, label="log10 horizontal PGA (cm/s²)")
