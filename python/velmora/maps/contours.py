"""Contours of a map as GeoJSON (RFC 7946): one feature per level, a MultiLineString of
longitude-latitude positions, the level and unit in its properties. Levels run 1, 2, 5 times the
powers of ten within the values; lines are traced by linear interpolation between sites."""

import json

import numpy as np

STEPS = (1.0, 2.0, 5.0)


def contour_levels(values):
    """The levels 1, 2 and 5 × 10^k strictly inside the range of the positive finite `values`."""
    positive = values[np.isfinite(values) & (values > 0)]
    if positive.size == 0:
        return []
    low, high = float(positive.min()), float(positive.max())
    levels = []
    for power in range(int(np.floor(np.log10(low))), int(np.ceil(np.log10(high))) + 1):
        levels += [step * 10.0**power for step in STEPS if low < step * 10.0**power < high]
    return levels


def contour_features(longitude_deg, latitude_deg, values, properties):
    """One GeoJSON feature per level of `values` (latitude, longitude) that has lines, each with
    `properties` and its level."""
    import contourpy

    generator = contourpy.contour_generator(
        longitude_deg, latitude_deg, np.ma.masked_invalid(values), line_type=contourpy.LineType.Separate
    )
    features = []
    for level in contour_levels(values):
        lines = [line.tolist() for line in generator.lines(level) if len(line) >= 2]
        if lines:
            features.append(
                {
                    "type": "Feature",
                    "geometry": {"type": "MultiLineString", "coordinates": lines},
                    "properties": {**properties, "level": level},
                }
            )
    return features


def write_contours(path, site_map, index):
    """The contours of the simulated measure `index` of `site_map`."""
    grid = site_map.grid
    properties = {"measure": site_map.names[index], "units": site_map.units}
    collection = {
        "type": "FeatureCollection",
        "features": contour_features(
            grid.longitude_deg, grid.latitude_deg, site_map.simulated[index], properties
        ),
        "description": site_map.description,
    }
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(collection, handle)
        handle.write("\n")
