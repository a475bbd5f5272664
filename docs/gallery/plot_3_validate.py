"""
Validating a run against ground-motion models
=============================================

``velmora.validate`` compares the horizontal motions of a run with the NGA-West2 models BSSA14,
ASK14 and CY14 at each station's exact distances (RotD50 and the geometric mean), as
``velmora validate OUTDIR`` does for a finished run. It needs ``velmora[validate]`` (pygmm).
"""

import pathlib

import matplotlib.pyplot as plt
import numpy as np

import velmora

scenario = velmora.load_scenario(pathlib.Path("scenario.toml"))
records = velmora.simulate(scenario, scenario.stations.select(slice(None, None, 5)), threads=1)

# %%
# The residuals ln(simulated / model) of RotD50 against the mean of the three models' medians:
# one row per station, column 0 PGA, then one column per period.
validation = velmora.validate(records, scenario)
print("mean residual:", dict(zip(validation.labels, np.round(validation.bias(), 2))))

# %%
# Twelve stations and one slip pattern make a small sample: mean residuals of a run this size
# scatter by a few tenths. The validation page gives the recommended values and the bias they
# leave over a standard set of events.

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
