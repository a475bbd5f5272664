"""Settings the engine accepts but the method cannot use soundly: refused or warned about.

The synthesis fills the spectrum up to the record's Nyquist frequency 1/(2·dt) and shapes it
there by kappa, exp(−π·κ·f), or when kappa is 0 by 1/(1 + f/fmax). A record sampled too
coarsely for that band loses the short-period motion the method is for, so a dt above the
Nyquist interval of the band is refused: the band ends at `fmax_hz`, and for kappa > 0 also
where the kappa filter has fallen to a tenth, f = ln 10/(π·κ), for the smallest kappa given.
Kappa above 0.2 s, and stress parameters outside 1-2000 bar, are far outside what the
recommended values and published studies use, and get a warning. So does a `site.vs30_m_s`
more than a tenth away from the Vs30 of the crust's top 30 m: the records follow the crust,
and the Vs30 given changes only the ground-motion models they are compared with.
"""

import math
import warnings

import numpy as np

from .model import crust_vs30_m_s
from .reading import ScenarioError

KAPPA_FLOOR_FRACTION = 0.1
KAPPA_WARN_S = 0.2
STRESS_RANGE_BARS = (1.0, 2000.0)
VS30_TOLERANCE = 0.1


class ScenarioWarning(UserWarning):
    """A setting the engine accepts but that is probably not what was meant."""


def band_limit_hz(scenario):
    """The highest frequency the method fills for this scenario's settings, Hz."""
    limit = float(scenario.site["fmax_hz"])
    kappas = scenario.stations.kappa_s[scenario.stations.kappa_s > 0]
    if kappas.size:
        limit = min(limit, math.log(1.0 / KAPPA_FLOOR_FRACTION) / (math.pi * float(kappas.min())))
    return limit


def refuse_coarse_sampling(scenario, path):
    """Raise `ScenarioError` when dt is too coarse for the band the method fills."""
    dt = float(scenario.record["dt"])
    limit = band_limit_hz(scenario)
    longest = 1.0 / (2.0 * limit)
    if dt > longest:
        kappa_note = (
            ""
            if limit == float(scenario.site["fmax_hz"])
            else f" (where exp(-pi*kappa*f) falls to {KAPPA_FLOOR_FRACTION:g} for the smallest kappa, "
            f"{float(scenario.stations.kappa_s[scenario.stations.kappa_s > 0].min()):g} s)"
        )
        raise ScenarioError(
            f"{path}: record.dt: {dt:g} s samples only up to {1.0 / (2.0 * dt):g} Hz, below the "
            f"{limit:.3g} Hz the method fills{kappa_note}; use dt of at most {longest:.3g} s, "
            f"or a lower site.fmax_hz" + ("" if not kappa_note else " and a larger kappa")
        )


def warn_unusual(scenario):
    """Warn (`ScenarioWarning`) of kappa above 0.2 s, stress outside 1-2000 bar and a Vs30
    unlike the crust's."""
    high = scenario.stations.kappa_s > KAPPA_WARN_S
    if np.any(high):
        names = ", ".join(str(n) for n in scenario.stations.name[high][:5])
        warnings.warn(
            f"kappa above {KAPPA_WARN_S:g} s at {int(high.sum())} station(s) ({names}): "
            f"such a kappa removes nearly all motion above a few Hz",
            ScenarioWarning,
            stacklevel=3,
        )
    low, high = STRESS_RANGE_BARS
    for i, segment in enumerate(scenario.segments):
        stress = segment.stress_drop_bars
        if np.any((stress < low) | (stress > high)):
            warnings.warn(
                f"segments[{i}].stress_drop_bars: values from {float(stress.min()):g} to "
                f"{float(stress.max()):g} bar, outside {low:g}-{high:g} bar; the recommended "
                f"values are 145-180 bar (see docs/method.md)",
                ScenarioWarning,
                stacklevel=3,
            )
    _warn_vs30_unlike_crust(scenario)


def _warn_vs30_unlike_crust(scenario):
    if scenario.vs30_m_s is None:
        return
    crust_m_s = crust_vs30_m_s(scenario.crust)
    if abs(scenario.vs30_m_s - crust_m_s) > VS30_TOLERANCE * crust_m_s:
        warnings.warn(
            f"site.vs30_m_s: {scenario.vs30_m_s:g} m/s differs from the {crust_m_s:.0f} m/s of the "
            f"crust's top 30 m, which the records follow; the value given changes only the "
            f"ground-motion models the records are validated against",
            ScenarioWarning,
            stacklevel=4,
        )
