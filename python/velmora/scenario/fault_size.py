"""Fault size from magnitude: published magnitude-area and magnitude-width relations.

Each relation gives log10(area / km²) = a + b·Mw and log10(width / km) = a + b·Mw, per
mechanism (SS strike-slip, RS reverse, NS normal):

- `wells_coppersmith_1994`: Wells & Coppersmith (1994), Table 2A, rupture area and down-dip
  width by slip type. The recommended stress values were calibrated on faults of their area for
  all slip types, log10 A = −3.49 + 0.91·Mw (`REFERENCE_AREA`).
- `thingbaijam_2017`: Thingbaijam, Mai & Goda (2017), crustal strike-slip, reverse and normal
  faults (subduction interfaces excluded).

A fault's width is the relation's, cut to the seismogenic layer below its top edge; its length
is the relation's area over that width, so that the area is the relation's whatever the cut.
"""

import dataclasses
import math
import warnings

from .checks import ScenarioWarning

# log10 of area (km²) and of width (km) as a + b·Mw: {mechanism: ((a, b) area, (a, b) width)}.
RELATIONS = {
    "wells_coppersmith_1994": {
        "SS": ((-3.42, 0.90), (-0.76, 0.27)),
        "RS": ((-3.99, 0.98), (-1.61, 0.41)),
        "NS": ((-2.87, 0.82), (-1.14, 0.35)),
    },
    "thingbaijam_2017": {
        "SS": ((-3.486, 0.942), (-0.543, 0.261)),
        "RS": ((-4.362, 1.049), (-1.669, 0.435)),
        "NS": ((-2.551, 0.808), (-0.829, 0.323)),
    },
}
# Wells & Coppersmith (1994), all slip types: the areas the recommended values hold for.
REFERENCE_AREA = (-3.49, 0.91)
DEFAULT_SEISMOGENIC_DEPTH_KM = 16.0
# The magnitudes the relations' data span, roughly: Mw 4.8-7.9 for Wells & Coppersmith (1994),
# up to 9 for Thingbaijam et al. (2017).
MAGNITUDE_RANGE = (4.5, 9.0)
# A fault whose area lies beyond this factor of the relation's gets a warning.
AREA_FACTOR_WARNING = 2.0


def mechanism_of_rake(rake_deg):
    """SS within 30° of pure strike slip, RS for rakes in (30°, 150°), NS in (−150°, −30°)."""
    rake = (float(rake_deg) + 180.0) % 360.0 - 180.0
    if 30.0 < rake < 150.0:
        return "RS"
    if -150.0 < rake < -30.0:
        return "NS"
    return "SS"


def relation_area_km2(relation, magnitude, mechanism):
    (a, b), _ = RELATIONS[relation][mechanism]
    return 10.0 ** (a + b * magnitude)


def reference_area_km2(magnitude):
    """The fault area the recommended values were calibrated on, km²."""
    a, b = REFERENCE_AREA
    return 10.0 ** (a + b * magnitude)


@dataclasses.dataclass(frozen=True)
class FaultSize:
    length_km: float
    width_km: float
    along_strike_count: int
    down_dip_count: int


def fault_size(relation, magnitude, rake_deg, dip_deg, top_depth_km, seismogenic_depth_km, subfault_km):
    """The relation's fault for `magnitude` and the mechanism of `rake_deg`, its width cut to
    the seismogenic layer, in whole subfaults of `subfault_km` = (length, width)."""
    mechanism = mechanism_of_rake(rake_deg)
    area = relation_area_km2(relation, magnitude, mechanism)
    _, (a, b) = RELATIONS[relation][mechanism]
    room_km = (seismogenic_depth_km - top_depth_km) / math.sin(math.radians(dip_deg))
    width = min(10.0 ** (a + b * magnitude), room_km)
    length = area / width
    along, down = (max(1, round(size / step)) for size, step in zip((length, width), subfault_km))
    return FaultSize(length, width, along, down)


def from_table(table, magnitude, geometry):
    """The `FaultSize` a segment's `size` table asks for: its `relation` and the
    `seismogenic_depth_km` that bounds the width, from the segment's `geometry`."""
    relation = table.string("relation")
    if relation not in RELATIONS:
        raise table.error("relation", f"expected one of {', '.join(RELATIONS)}, got {relation!r}")
    depth_km = table.number("seismogenic_depth_km", DEFAULT_SEISMOGENIC_DEPTH_KM, positive=True)
    table.finish(("relation", "seismogenic_depth_km"))
    if not depth_km > geometry["top_depth_km"]:
        raise table.expected(
            "seismogenic_depth_km",
            f"a depth below the segment's top edge ({geometry['top_depth_km']:g} km)",
            table.raw("seismogenic_depth_km", DEFAULT_SEISMOGENIC_DEPTH_KM),
        )
    return fault_size(
        relation,
        magnitude,
        geometry["rake_deg"],
        geometry["dip_deg"],
        geometry["top_depth_km"],
        depth_km,
        (geometry["subfault_length_km"], geometry["subfault_width_km"]),
    )


def warn_area_unlike_magnitude(magnitude, area_km2):
    """Warn (`ScenarioWarning`) when a rupture scaled to `magnitude` has an area beyond a
    factor of 2 of the reference area: the engine's high-frequency level follows the square
    root of the area, and the recommended values hold for the reference area."""
    usual = reference_area_km2(magnitude)
    ratio = area_km2 / usual
    if 1.0 / AREA_FACTOR_WARNING <= ratio <= AREA_FACTOR_WARNING:
        return
    warnings.warn(
        f"segments: the fault's area, {area_km2:.4g} km², is {ratio:.2g} times the {usual:.4g} km² that "
        f"Wells & Coppersmith (1994) give for Mw {magnitude:.2f}; at a fixed stress parameter the "
        f"high frequencies follow the square root of the area, here {'+' if ratio > 1 else '-'}"
        f"{abs(0.5 * math.log(ratio)):.2f} ln from the level the recommended values hold for; "
        f"stress_drop_bars = {{ rule = 'magnitude_area' }} sets the stress from the magnitude and "
        f"the size instead (see docs/method.md)",
        ScenarioWarning,
        stacklevel=5,
    )
