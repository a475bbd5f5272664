"""The stress parameter from the rupture's magnitude and size: `stress_drop_bars = { rule = ... }`.

The engine's high-frequency level grows with the stress parameter and with the square root of
the fault's area (docs/method.md), while the ground-motion models it is checked against know
only the magnitude. The rule `magnitude_area` picks, for the whole rupture, the stress
parameter that keeps the records at the models' level whatever the fault's size:

    Δσ = 160 bar · exp(0.91·(Mw − 6.5) − 0.10·(Mw − 6.5)² − 0.56·max(0, 5.5 − Mw)) · √(300 km² / A_eff)

with A_eff = W·min(L, 3·W) the fault's effective area, W its mean down-dip width and L its
area over W. A station takes its high frequencies from the part of a long fault near it, so
beyond three widths a fault's length no longer raises them. The coefficients were fitted to
simulations of strike-slip and reverse faults of Mw 5.0-7.8 and of 0.5 to 2 times the
Wells & Coppersmith (1994) area on 2 km subfaults, against the mean of BSSA14, ASK14 and CY14 at
5-150 km with the other recommended values. Below Mw 5.5 the spectra of small events are too
rich at 0.3-0.5 s for their PGA; the last term lowers their level so that both lie within 0.3 ln
of the models, set on the Mw 5.0 events of validation/extended_set.py (docs/method.md).
"""

import math

import numpy as np

from . import slip as slipgen

RULES = ("magnitude_area",)
STRESS_AT_REFERENCE_BARS = 160.0
REFERENCE_EFFECTIVE_AREA_KM2 = 300.0
MAGNITUDE_SLOPE = 0.91
MAGNITUDE_CURVATURE = -0.10
# Below this magnitude the stress falls further, by SMALL_EVENT_SLOPE in ln per unit of Mw.
SMALL_EVENT_MAGNITUDE = 5.5
SMALL_EVENT_SLOPE = 0.56
REFERENCE_MAGNITUDE = 6.5
# How many widths of a fault's length raise its high frequencies.
EFFECTIVE_LENGTH_IN_WIDTHS = 3.0


def effective_area_km2(length_km, width_km):
    return width_km * min(length_km, EFFECTIVE_LENGTH_IN_WIDTHS * width_km)


def magnitude_area_bars(magnitude, length_km, width_km):
    """The rule's stress parameter (bar) for a rupture of `magnitude`, `length_km` and
    `width_km`."""
    excess = magnitude - REFERENCE_MAGNITUDE
    small = max(0.0, SMALL_EVENT_MAGNITUDE - magnitude)
    scaling = math.exp(MAGNITUDE_SLOPE * excess + MAGNITUDE_CURVATURE * excess**2 - SMALL_EVENT_SLOPE * small)
    area = effective_area_km2(length_km, width_km)
    return STRESS_AT_REFERENCE_BARS * scaling * math.sqrt(REFERENCE_EFFECTIVE_AREA_KM2 / area)


def apply(parts, crust):
    """Fill the stress grid of every segment that asks for the rule, from the moment and size
    of the whole rupture. `parts` are the loader's (table, geometry, grids, generated slip)."""
    asking = [part for part in parts if part[2]["stress_drop_bars"] is None]
    if not asking:
        return
    for table, _, _, _ in asking:
        rule_table = table.table("stress_drop_bars")
        rule = rule_table.string("rule")
        if rule not in RULES:
            raise rule_table.error("rule", f"expected one of {', '.join(RULES)}, got {rule!r}")
        rule_table.finish(("rule",))
    moment, area, width_area = 0.0, 0.0, 0.0
    for _, geometry, grids, _ in parts:
        moment += slipgen.seismic_moment(
            grids["slip"], crust, **{key: geometry[key] for key in slipgen.MOMENT_GEOMETRY}
        )
        rows, columns = grids["slip"].shape
        segment_area = rows * columns * geometry["subfault_length_km"] * geometry["subfault_width_km"]
        area += segment_area
        width_area += segment_area * rows * geometry["subfault_width_km"]
    width = width_area / area
    stress = magnitude_area_bars(float(slipgen.magnitude_from_moment(moment)), area / width, width)
    for _, _, grids, _ in asking:
        grids["stress_drop_bars"] = np.full(grids["slip"].shape, stress)
