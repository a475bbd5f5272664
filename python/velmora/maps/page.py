"""map.html: one self-contained interactive page of a map. The plotting library's JavaScript is
written into the page and no tiles or fonts are fetched, so it opens with no network. Sites are
markers coloured by the measure a selector chooses (log scale), with their value, the models'
median, the ratio and the distances on hover; the rupture's outline and the epicentre lie over
them, and what the motions are is written beneath."""

import html

import numpy as np

from .site_map import DISTANCE_LABELS

# The trace ids the page's plot gives its sites, rupture and epicentre.
SITES, RUPTURE, EPICENTRE = "sites", "rupture", "epicentre"


def _hover(site_map, index):
    """Per site, the hover lines of measure `index`."""
    sites = site_map.grid.sites
    unit = site_map.units
    simulated = site_map.simulated[index].ravel()
    median = site_map.model_median[index].ravel()
    ratio = site_map.ratio[index].ravel()
    distances = {name: values.ravel() for name, values in site_map.distances_km.items()}
    lines = []
    for k, name in enumerate(sites.name):
        parts = [
            f"<b>{html.escape(str(name))}</b> ({sites.latitude_deg[k]:.4f}°, {sites.longitude_deg[k]:.4f}°)",
            f"{site_map.titles[index]}: "
            + (f"{simulated[k]:.4g} {unit} (velmora)" if simulated[k] > 0 else "no motion in the record"),
            f"models' median: {median[k]:.4g} {unit}, ratio {ratio[k]:.3g}",
            ", ".join(f"{label} {distances[key][k]:.1f} km" for key, label in DISTANCE_LABELS.items()),
        ]
        lines.append("<br>".join(parts))
    return lines


def _colour(values):
    """log10 of the values, NaN where they are not positive (no place on a log scale)."""
    return np.log10(np.where(values > 0, values, np.nan))


def _selector(site_map):
    buttons = [
        dict(
            label=site_map.titles[i] + ("" if site_map.in_band[i] else " (beyond the band)"),
            method="restyle",
            args=[
                {
                    "marker.color": [_colour(site_map.simulated[i].ravel())],
                    "text": [_hover(site_map, i)],
                    "marker.colorbar.title.text": [f"log10 {site_map.titles[i]} ({site_map.units})"],
                },
                [0],
            ],
        )
        for i in range(len(site_map.names))
    ]
    return dict(buttons=buttons, direction="down", x=1.0, xanchor="right", y=1.12, yanchor="bottom")


def figure(site_map):
    """The page's `plotly.graph_objects.Figure`."""
    import plotly.graph_objects as go

    sites = site_map.grid.sites
    plot = go.Figure()
    plot.add_trace(
        go.Scatter(
            uid=SITES,
            name="sites",
            x=np.asarray(sites.longitude_deg, np.float64),
            y=np.asarray(sites.latitude_deg, np.float64),
            mode="markers",
            text=_hover(site_map, 0),
            hovertemplate="%{text}<extra></extra>",
            marker=dict(
                color=_colour(site_map.simulated[0].ravel()),
                colorscale="Viridis",
                size=9,
                colorbar=dict(title=dict(text=f"log10 {site_map.titles[0]} ({site_map.units})")),
            ),
        )
    )
    for number, (longitude, latitude) in enumerate(site_map.outlines):
        plot.add_trace(
            go.Scatter(
                uid=f"{RUPTURE}{number}",
                name="rupture (surface projection)",
                x=longitude,
                y=latitude,
                mode="lines",
                line=dict(color="black", width=2),
                hoverinfo="name",
                showlegend=number == 0,
            )
        )
    plot.add_trace(
        go.Scatter(
            uid=EPICENTRE,
            name="epicentre",
            x=[site_map.epicentre[0]],
            y=[site_map.epicentre[1]],
            mode="markers",
            marker=dict(symbol="star", size=16, color="white", line=dict(color="black", width=1.5)),
            hoverinfo="name",
        )
    )
    middle = float(np.mean(site_map.grid.latitude_deg))
    plot.update_layout(
        title=f"{html.escape(site_map.scenario.name)}, Mw {site_map.magnitude:.2f}: RotD50 of velmora's horizontal motions",
        xaxis=dict(title="longitude (°)"),
        yaxis=dict(title="latitude (°)", scaleanchor="x", scaleratio=1.0 / np.cos(np.radians(middle))),
        updatemenus=[_selector(site_map)],
        legend=dict(orientation="h", y=-0.15),
        height=720,
        margin=dict(t=110),
    )
    return plot


def write_page(path, site_map):
    """map.html: the figure with the library's JavaScript inside, and the description below it."""
    plot_html = figure(site_map).to_html(
        full_html=False, include_plotlyjs=True, config={"displaylogo": False, "responsive": True}
    )
    text = html.escape(site_map.description)
    title = html.escape(f"velmora map: {site_map.scenario.name}")
    notes = "".join(f"<li>{html.escape(note)}</li>" for note in site_map.outside_range)
    outside = f"<p>Model inputs beyond their ranges:</p><ul>{notes}</ul>" if notes else ""
    page = (
        f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{title}</title></head>\n'
        f'<body style="font-family: sans-serif">\n{plot_html}\n<p id="description">{text}</p>{outside}\n</body></html>\n'
    )
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(page)
