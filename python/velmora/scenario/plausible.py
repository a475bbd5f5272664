"""The ranges a scenario's physical values must lie in, each named with its unit.

The engine takes any finite number, but values far outside what the Earth holds make records
that are shrunk, silent or NaN without a word: a density in kg/m³ (2100-3300 for the usual
crust) shrinks the motion by orders of magnitude or silences it, velocities in m/s end in a
refusal about the Moho, or pass when the Moho's velocity is in m/s too, and a stress parameter
from 4.3e16 bar on turns most samples into NaN. Each upper bound lies far above any published
value, so that only a value in another unit, or one that makes no sense, is refused; the
message says which unit is expected.
"""

import dataclasses

import numpy as np


@dataclasses.dataclass(frozen=True)
class Range:
    """Values above `low` (or from `low` on, when `low_included`) up to `high` inclusive, in
    `unit`; `hint` says what a value above `high` probably is."""

    low: float
    high: float
    unit: str
    low_included: bool = False
    hint: str = ""


def holds(values, bounds):
    """Whether each of `values` lies in the `Range` `bounds` (an array of booleans)."""
    values = np.asarray(values, np.float64)
    above_low = values >= bounds.low if bounds.low_included else values > bounds.low
    return above_low & (values <= bounds.high)


def describe(bounds):
    """How a range reads in a message, e.g. 'greater than 0 and at most 10 km/s (...)'."""
    if bounds.high == np.inf:
        text = f"of at least {bounds.low:g}" if bounds.low_included else f"greater than {bounds.low:g}"
    elif bounds.low_included:
        text = f"from {bounds.low:g} to {bounds.high:g}"
    else:
        text = f"greater than {bounds.low:g} and at most {bounds.high:g}"
    if bounds.unit:
        text += f" {bounds.unit}"
    return f"{text} ({bounds.hint})" if bounds.hint else text


# The Earth's densest mantle rock is about 5.6 g/cm³ and its fastest waves travel at 13.7 km/s
# (P) and 7.3 km/s (S); no layer of a crust and upper-mantle model is thicker than 1000 km.
CRUST_RANGES = {
    "thickness_km": Range(0.0, 1000.0, "km", low_included=True, hint="a thickness in km, not m"),
    "vp_km_s": Range(0.0, 15.0, "km/s", hint="a P velocity in km/s, not m/s"),
    "vsh_km_s": Range(0.0, 10.0, "km/s", hint="a shear velocity in km/s, not m/s"),
    "density_g_cm3": Range(0.0, 6.0, "g/cm³", hint="a density in g/cm³, not kg/m³"),
    "quality_factor_p": Range(0.0, np.inf, ""),
    "quality_factor_s": Range(0.0, np.inf, ""),
}
VS_MOHO_KM_S = Range(0.0, 10.0, "km/s", hint="a shear velocity in km/s, not m/s")

# 10⁵ bar (10 GPa) is several times the strength of any rock; published stress parameters
# stay below a few thousand bar.
STRESS_DROP_BARS = Range(0.0, 1e5, "bars", hint="a stress in bars: 1 MPa is 10 bars")

# Source keys whose values outside these ranges give silent or NaN records: a corner-frequency
# constant of 0 or below, or from 1.4e19 on, and a rupture velocity of 0 or below. The
# rupture velocity is a fraction of the shear velocity, 0.8 as a rule, scaled by a multiplier
# near the surface and one at depth: a fraction above 2 is most likely a percentage.
SOURCE_RANGES = {
    "corner_frequency_constant": Range(0.0, 100.0, "", hint="a factor of the order of 1"),
    "rupture_velocity_fraction": Range(
        0.0, 2.0, "", hint="a fraction of the shear velocity, not a percentage"
    ),
    "rupture_velocity_shallow": Range(0.0, 2.0, "", hint="a factor of the rupture velocity fraction"),
    "rupture_velocity_deep": Range(0.0, 2.0, "", hint="a factor of the rupture velocity fraction"),
}

# The samples of one component of a record, (duration_s + pre_event_s) / dt. A station of 10⁸
# samples takes 1.2 GB and its transforms hours; the engine numbers samples in 32 bits, and a
# dt of 1e-30 s asks for transforms longer than memory can be addressed with.
MAX_RECORD_SAMPLES = 10**8
