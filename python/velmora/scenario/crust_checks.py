"""Checks of a crust's layer columns: each value within its plausible range, and no thickness
given to the half-space, which has none.

The half-space is the first layer below the top whose shear velocity reaches `vs_moho_km_s`,
or the last layer when none does. The layers below a Moho half-space are dropped, as the
velocity model documents; a thickness on the last layer, though, would be dropped without a
word, and with it the depth the user meant the Moho to lie at.
"""

import numpy as np

from . import plausible
from .reading import ScenarioError


def check_layers(columns, vs_moho_km_s, where):
    """Raise `ScenarioError` at the first value out of its range, else at a half-space given a
    thickness. `columns` maps each crust column to its values from the surface down;
    `where(name, row)` is the start of a message about that value."""
    for name, values in columns.items():
        bounds = plausible.CRUST_RANGES[name]
        outside = np.flatnonzero(~plausible.holds(values, bounds))
        if outside.size:
            row = int(outside[0])
            raise ScenarioError(
                f"{where(name, row)}: expected a value {plausible.describe(bounds)}, got {values[row]!r}"
            )
    _check_half_space(columns["thickness_km"], columns["vsh_km_s"], vs_moho_km_s, where)


def half_space_row(vsh_km_s, vs_moho_km_s):
    """The row of the half-space: the first below the top that reaches the Moho, else the last."""
    reaching = [row for row in range(1, len(vsh_km_s)) if vsh_km_s[row] >= vs_moho_km_s]
    return reaching[0] if reaching else len(vsh_km_s) - 1


def _check_half_space(thickness_km, vsh_km_s, vs_moho_km_s, where):
    # A crust of one layer is a half-space whose thickness places the engine's air layer: the
    # engine refuses it below 0.001 km.
    row = half_space_row(vsh_km_s, vs_moho_km_s)
    if row == 0 or row < len(thickness_km) - 1 or thickness_km[row] == 0:
        return
    which = (
        f"the layer whose shear velocity reaches vs_moho_km_s = {vs_moho_km_s:g} km/s"
        if vsh_km_s[row] >= vs_moho_km_s
        else f"the last layer, as no layer reaches vs_moho_km_s = {vs_moho_km_s:g} km/s"
    )
    top_km = float(np.sum(np.asarray(thickness_km[:row], np.float64)))
    raise ScenarioError(
        f"{where('thickness_km', row)}: expected 0 for the half-space ({which}), which reaches "
        f"down from {top_km:g} km without end, got {thickness_km[row]!r}; write 0, or add the "
        f"layer that lies below it"
    )
