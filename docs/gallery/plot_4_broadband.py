"""
A broadband run
===============

velmora's records hold the high frequencies, above about 1 Hz. ``velmora.broadband`` merges
them with the records of a deterministic low-frequency method: low-passed below the crossover,
velmora's high-passed above it, with weights that add to one at every frequency.

A scenario's ``[broadband]`` section merges them with velmora's own low-frequency method
(see the broadband records page). This example shows the merge of low-frequency records of your
own, which a real run reads from files (MiniSEED, SAC, NPZ or netCDF). So that it needs no
external data, it makes a **stand-in**: a smooth S pulse per station, which is not a
low-frequency method and only shows how the merge works.
"""

import pathlib

import matplotlib.pyplot as plt
import numpy as np

import velmora

scenario = velmora.load_scenario(pathlib.Path("scenario.toml"))
records = velmora.simulate(scenario, scenario.stations.select([0, 10, 20]), threads=1)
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
