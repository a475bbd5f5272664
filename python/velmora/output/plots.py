"""PNG plots of a run: waveforms of a few stations, and PGA and PSA against distance.

Each plot is its own `Figure`, drawn and saved without pyplot, so plotting neither changes
the caller's backend nor leaves figures open in pyplot's global state.
"""

import numpy as np

from ..files import replacing
from ..measures.summary import horizontal_mean

COMPONENT_TITLES = {
    "090": "090 (east)",
    "000": "000 (north)",
    "vertical": "vertical (high frequencies SV only: too weak)",
}
PSA_PLOT_PERIODS_S = (0.1, 0.3, 1.0, 3.0)
# The method fills frequencies above about 1 Hz; PSA from this period up lacks the long-period
# motion a low-frequency method would add, and is labelled so.
LONG_PERIOD_S = 1.0


def spread_by_distance(distance_km, count):
    """Indices of up to `count` stations from nearest to farthest, evenly spaced in rank."""
    order = np.argsort(distance_km, kind="stable")
    if len(order) <= count:
        return order
    return order[np.unique(np.round(np.linspace(0, len(order) - 1, count)).astype(int))]


def with_motion(acceleration):
    """Per station: whether its record is finite throughout and moves at all. The others
    (a NaN anywhere, or silence) cannot be drawn on a scale and are left out of the plots."""
    return np.all(np.isfinite(acceleration), axis=(0, 2)) & np.any(acceleration != 0, axis=(0, 2))


def summary_with_motion(summary):
    """`with_motion` read off a summary: a NaN or an infinity in a record makes its PGA so, and
    a station without motion has PGA 0 in every component."""
    pga = summary.pga_cm_s2
    return np.all(np.isfinite(pga), axis=0) & np.any(pga != 0, axis=0)


def _note_left_out(figure, shown):
    left_out = int(np.count_nonzero(~shown))
    if left_out:
        what = (
            "station has NaN or no motion in its record"
            if left_out == 1
            else "stations have NaN or no motion in their records"
        )
        figure.text(
            0.01,
            0.005,
            f"not shown: {left_out} {what}",
            fontsize=8,
            color="firebrick",
            ha="left",
            va="bottom",
        )


def _save(figure, path):
    with replacing(path) as handle:
        figure.savefig(handle, format="png", dpi=110)


def plot_waveforms(path, records, summary, title, count=4):
    """Three components of up to `count` stations spread over distance, one row per station."""
    shown = with_motion(records.acceleration)
    candidates = np.flatnonzero(shown)
    chosen = candidates[spread_by_distance(summary.rupture_distance_km[candidates], count)]
    time = records.time_s
    from matplotlib.figure import Figure

    figure = Figure(figsize=(13, 1.2 + 2.0 * max(1, len(chosen))))
    _note_left_out(figure, shown)
    if not len(chosen):
        figure.suptitle(f"{title}: acceleration (cm/s²)")
        figure.text(0.5, 0.5, "no station has a finite record with motion", ha="center", va="center")
        _save(figure, path)
        return
    axes = figure.subplots(len(chosen), 3, sharex=True, squeeze=False)
    for row, i in enumerate(chosen):
        limit = 1.05 * float(np.max(np.abs(records.acceleration[:, i]))) or 1.0
        for c, component in enumerate(records.components):
            ax = axes[row, c]
            ax.plot(time, records.acceleration[c, i], lw=0.5, color="0.15")
            ax.set_ylim(-limit, limit)
            ax.grid(alpha=0.3)
            ax.text(
                0.99,
                0.95,
                f"PGA {summary.pga_cm_s2[c, i]:.3g}",
                transform=ax.transAxes,
                ha="right",
                va="top",
                fontsize=8,
            )
            if row == 0:
                ax.set_title(COMPONENT_TITLES.get(component, component))
        axes[row, 0].set_ylabel(f"{records.stations.name[i]}\n{summary.rupture_distance_km[i]:.0f} km\ncm/s²")
    for ax in axes[-1]:
        ax.set_xlabel("time after the origin time (s)")
    figure.suptitle(f"{title}: acceleration (cm/s²)")
    figure.tight_layout()
    _save(figure, path)


def _label_points(ax, x, y, names):
    if len(names) <= 12:
        for xi, yi, name in zip(x, y, names):
            ax.annotate(str(name), (xi, yi), textcoords="offset points", xytext=(4, 3), fontsize=7)


def plot_pga_distance(path, records, summary, title):
    """PGA of each component against rupture distance, log-log; read off the summary alone
    (`records` may be None)."""
    shown = summary_with_motion(summary)
    distance = summary.rupture_distance_km[shown]
    pga = summary.pga_cm_s2[:, shown]
    from matplotlib.figure import Figure

    figure = Figure(figsize=(7, 5))
    _note_left_out(figure, shown)
    ax = figure.subplots()
    for c, (component, marker) in enumerate(zip(summary.components, ("o", "s", "^"))):
        ax.loglog(
            distance, pga[c], marker, ls="none", alpha=0.8, label=COMPONENT_TITLES.get(component, component)
        )
    _label_points(ax, distance, horizontal_mean(pga), summary.stations.name[shown])
    ax.set_xlabel("rupture distance Rrup (km)")
    ax.set_ylabel("PGA (cm/s²)")
    ax.set_title(f"{title}: peak ground acceleration")
    ax.grid(which="both", alpha=0.3)
    ax.legend()
    figure.tight_layout()
    _save(figure, path)


def _period_source(period_s, crossover_hz):
    """Which records of a broadband merge a period's PSA mainly comes from."""
    if np.isclose(period_s * crossover_hz, 1.0):
        return " (at the crossover)"
    return " (low-frequency records)" if period_s * crossover_hz > 1.0 else " (velmora)"


def plot_psa_distance(path, records, summary, title, periods_s=PSA_PLOT_PERIODS_S, crossover_hz=None):
    """Geometric mean of the horizontal 5 %-damped PSA at a few periods against distance. For
    broadband records, each period says which records it mainly comes from, and periods longer
    than the crossover period are drawn dashed. Read off the summary alone (`records` may be
    None)."""
    shown = summary_with_motion(summary)
    distance = summary.rupture_distance_km[shown]
    order = np.argsort(distance)
    psa = horizontal_mean(summary.psa_cm_s2[:, shown])
    from matplotlib.figure import Figure

    figure = Figure(figsize=(7, 5))
    _note_left_out(figure, shown)
    ax = figure.subplots()
    for period in periods_s:
        k = int(np.argmin(np.abs(summary.periods_s - period)))
        period = summary.periods_s[k]
        label, style = f"T = {period:g} s", "o-"
        if crossover_hz is not None:
            label += _period_source(period, crossover_hz)
            style = "o--" if period * crossover_hz > 1.0 else style
        elif period >= LONG_PERIOD_S:
            label += " (beyond the method's band)"
        ax.loglog(distance[order], psa[order, k], style, lw=0.8, label=label)
    ax.set_xlabel("rupture distance Rrup (km)")
    ax.set_ylabel("PSA, geometric mean of horizontals (cm/s²)")
    ax.set_title(f"{title}: 5 %-damped pseudo-spectral acceleration", wrap=True)
    ax.grid(which="both", alpha=0.3)
    ax.legend(
        title=None if crossover_hz is None else f"crossover {crossover_hz:g} Hz (T = {1 / crossover_hz:g} s)"
    )
    figure.tight_layout()
    _save(figure, path)
