"""
A first run and its plots
=========================

Load the gallery's scenario file, run it, and plot the records and their peak accelerations
against distance: what ``velmora run scenario.toml -o OUTDIR`` does, from Python. The scenario
file and its ``stations.csv`` lie beside the gallery's scripts.
"""

import pathlib

import matplotlib.pyplot as plt
import numpy as np

import velmora

# %%
# The scenario: a Mw 6 strike-slip fault with a random slip scaled to the magnitude, a
# three-layer crust and stations from a CSV file beside it. Every key is in the scenario
# reference.
scenario_file = pathlib.Path("scenario.toml")
print(scenario_file.read_text())

# %%
# Load it (every error names the file and key) and run every fifth station on one thread.
scenario = velmora.load_scenario(scenario_file)
records = velmora.simulate(scenario, scenario.stations.select(slice(None, None, 5)), threads=1)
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
