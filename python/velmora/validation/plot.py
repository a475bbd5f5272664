"""validation.png: residuals of a run against distance, with the models' ±1 sigma band.

The plot is its own `Figure`, drawn and saved without pyplot, so it neither changes the
caller's backend nor leaves a figure open in pyplot's global state.
"""

import numpy as np

from ..files import replacing
from .gmpe import MODEL_NAMES

PLOT_COLUMNS = ("PGA", "0.1", "0.3", "1", "3", "PGV")


def plot_validation(path, validation, title):
    """ln(sim/model) of RotD50 against Rrup at PGA, four periods and PGV: each model's residuals,
    the residual against the mean of the three, and the band of ±1 mean sigma, at the stations
    compared."""
    labels = validation.labels
    compared = validation.compared
    rupture_km = validation.distances.rupture_km[compared]
    order = np.argsort(rupture_km)
    residual = {model: values[compared] for model, values in validation.residual_ln["RotD50"].items()}
    from matplotlib.figure import Figure

    in_band = validation.in_band()
    figure = Figure(figsize=(15, 8))
    axes = figure.subplots(2, 3, sharex=True, sharey=True)
    for ax, column in zip(axes.flat, PLOT_COLUMNS):
        k = labels.index(column)
        sigma = np.mean([validation.sigma_ln[m][compared, k] for m in MODEL_NAMES], axis=0)
        ax.fill_between(
            rupture_km[order], -sigma[order], sigma[order], color="0.88", label="±1 sigma (mean of models)"
        )
        ax.axhline(0.0, color="0.4", lw=0.8)
        for model, marker in zip(MODEL_NAMES, ("^", "s", "v")):
            ax.semilogx(rupture_km, residual[model][:, k], marker, ms=4, ls="none", alpha=0.6, label=model)
        ax.semilogx(
            rupture_km, residual["mean"][:, k], "o", color="k", ms=5, ls="none", label="mean of models"
        )
        bias = validation.bias()[k]
        name = column if column in ("PGA", "PGV") else f"T = {column} s"
        note = "" if in_band[k] else "\n(beyond the method's band: no long-period part)"
        ax.set_title(f"{name}: bias {bias:+.2f}{note}", fontsize=10)
        ax.grid(which="both", alpha=0.3)
    for ax in axes[-1]:
        ax.set_xlabel("Rrup (km)")
    for ax in axes[:, 0]:
        ax.set_ylabel("ln(sim / model), RotD50")
    handles, names = axes[0, 0].get_legend_handles_labels()
    figure.legend(handles, names, loc="lower center", ncol=len(names), fontsize=9)
    r = validation.rupture
    figure.suptitle(
        f"{title}: against BSSA14, ASK14, CY14 (Mw {r.magnitude:.2f} {r.mechanism}, "
        f"Vs30 {validation.vs30_m_s:.0f} m/s)"
    )
    figure.tight_layout(rect=(0, 0.04, 1, 1))
    with replacing(path) as handle:
        figure.savefig(handle, format="png", dpi=110)
