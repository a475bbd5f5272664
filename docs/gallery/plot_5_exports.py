"""
Records into ObsPy, xarray and pandas
=====================================

`Records` and `Summary` convert to the objects of the seismological Python stack: an ObsPy
``Stream`` and ``Inventory``, an xarray ``Dataset`` and a pandas ``DataFrame``. ObsPy and xarray
are imported on first use (``velmora[obspy,xarray]``).
"""

import pathlib

import matplotlib.pyplot as plt
import numpy as np

import velmora

scenario = velmora.load_scenario(pathlib.Path("scenario.toml"))
records = velmora.simulate(scenario, scenario.stations.select(slice(0, 40, 10)), threads=1)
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
