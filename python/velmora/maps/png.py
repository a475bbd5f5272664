"""A PNG per measure: the simulated map, the models' median map on the same colour scale, and
the ratio of the two, each with the rupture's outline and the epicentre, and beneath them what
the motions are. Each figure is its own `Figure`, kept out of pyplot's global state."""

import textwrap

import numpy as np

# The ratio's colour scale spans this factor either way of 1.
RATIO_SPAN = 10.0


def _cell_edges(axis):
    step = axis[1] - axis[0]
    return np.append(axis - 0.5 * step, axis[-1] + 0.5 * step)


def _draw_rupture(ax, site_map):
    for longitude, latitude in site_map.outlines:
        ax.plot(longitude, latitude, color="black", linewidth=1.2)
        ax.plot(longitude[:2], latitude[:2], color="black", linewidth=2.5)  # the top edge
    ax.plot(*site_map.epicentre, marker="*", markersize=12, color="white", markeredgecolor="black")


def _panel(figure, ax, site_map, values, norm, cmap, title, label):
    grid = site_map.grid
    mesh = ax.pcolormesh(
        _cell_edges(grid.longitude_deg), _cell_edges(grid.latitude_deg), values, norm=norm, cmap=cmap
    )
    _draw_rupture(ax, site_map)
    ax.set_aspect(1.0 / np.cos(np.radians(float(np.mean(grid.latitude_deg)))))
    ax.set_title(title, fontsize=10)
    ax.set_xlabel("longitude (°)")
    ax.set_ylabel("latitude (°)")
    figure.colorbar(mesh, ax=ax, label=label, shrink=0.8)


def _log_norm(*arrays):
    from matplotlib.colors import LogNorm

    positive = np.concatenate([a[np.isfinite(a) & (a > 0)] for a in arrays])
    if positive.size == 0:
        return LogNorm(1.0, 10.0)
    return LogNorm(positive.min(), max(positive.max(), positive.min() * 1.001))


def plot_measure(path, site_map, index):
    """The PNG of measure `index` of `site_map`."""
    from matplotlib.colors import LogNorm
    from matplotlib.figure import Figure

    title = site_map.titles[index] + ("" if site_map.in_band[index] else ", beyond the method's band")
    simulated, median = site_map.simulated[index], site_map.model_median[index]
    # Zero (a site whose record holds no motion) has no place on a log scale: left blank.
    simulated = np.where(simulated > 0, simulated, np.nan)
    norm = _log_norm(simulated, median)
    figure = Figure(figsize=(16, 6.2), layout="constrained")
    axes = figure.subplots(1, 3)
    unit = f"RotD50 ({site_map.units})"
    _panel(figure, axes[0], site_map, simulated, norm, "viridis", f"{title}: velmora", unit)
    _panel(figure, axes[1], site_map, median, norm, "viridis", f"{title}: models' median", unit)
    _panel(
        figure,
        axes[2],
        site_map,
        site_map.ratio[index],
        LogNorm(1.0 / RATIO_SPAN, RATIO_SPAN),
        "RdBu_r",
        f"{title}: velmora / models",
        "ratio",
    )
    figure.suptitle(f"{site_map.scenario.name}, Mw {site_map.magnitude:.2f}: {title}")
    # The bottom tenth is left to the description.
    figure.get_layout_engine().set(rect=(0.0, 0.1, 1.0, 0.9))
    figure.text(
        0.01, 0.01, textwrap.fill(site_map.description, 230), fontsize=7, ha="left", va="bottom", wrap=True
    )
    figure.savefig(path, format="png", dpi=90)
