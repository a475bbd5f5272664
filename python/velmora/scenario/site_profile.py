"""The crust's top built for a site's Vs30: `[site] vs30_m_s` with `profile = "generic"`.

The engine's site response comes from the crust itself (quarter-wavelength amplification, Joyner
et al., 1981; Boore, 2013, and the attenuation of the shallow layers), so a site of another Vs30
needs another near-surface profile, one whose slow layers reach deep enough to amplify the
periods they amplify in nature. Generic site profiles differ most at the surface and converge
with depth (Boore & Joyner, 1997; Boore, 2016). Here the crust given (for the recommended
values, the generic rock crust of Vs30 760 m/s) is scaled:

    Vs(z) = Vs_crust(z) · (Vs30 / Vs30_crust)^w(z),

with w = 1 in the top 30 m and falling linearly in ln z to 0 at `MERGE_DEPTH_KM`, below which
the crust keeps its own layers. The top 30 m then have the Vs30 asked for. The merge depth was
chosen so that the records' change from Vs30 760 m/s follows the mean site term of BSSA14,
ASK14 and CY14 (docs/method.md). Above the merge depth the crust is laid in layers whose bottoms
are `LAYER_BOTTOMS_KM`, each with the velocity at its middle; densities follow the crust's
density against shear velocity, down to `SOIL_DENSITY_G_CM3` at `SOIL_VS_KM_S`, and Q and the P
velocity keep the crust's ratios to the shear velocity at that depth.
"""

import numpy as np

from .model import CRUST_COLUMNS, Crust, crust_vs30_m_s

PROFILES = ("generic",)
MERGE_DEPTH_KM = 2.0
FULL_DEPTH_KM = 0.3
LAYER_BOTTOMS_KM = (0.01, 0.02, 0.03, 0.05, 0.075, 0.1, 0.15, 0.2, 0.3, 0.45, 0.65, 0.9, 1.25, 1.75, 2.5, 3.5)
SOIL_DENSITY_G_CM3 = 1.8
SOIL_VS_KM_S = 0.2
# The Vs30 the profile was checked for against the models' site terms.
VS30_RANGE_M_S = (250.0, 1500.0)


def _layer_values(crust):
    """The crust's layers as (top, bottom) depths and columns, the half-space bottomless."""
    bottoms = np.round(np.cumsum(np.asarray(crust.thickness_km, np.float64)), 6)
    bottoms[-1] = np.inf
    tops = np.concatenate([[0.0], bottoms[:-1]])
    return tops, bottoms


def generic_crust(crust, vs30_m_s, merge_depth_km=MERGE_DEPTH_KM, full_depth_km=FULL_DEPTH_KM):
    """`crust` with its top scaled to the Vs30 `vs30_m_s` (m/s)."""
    ratio = vs30_m_s / crust_vs30_m_s(crust)
    tops, bottoms = _layer_values(crust)
    vs = np.asarray(crust.vsh_km_s, np.float64)
    rho = np.asarray(crust.density_g_cm3, np.float64)
    by_velocity = np.argsort(vs)

    def crust_index(depth_km):
        return min(int(np.searchsorted(bottoms, depth_km, side="right")), len(vs) - 1)

    columns = {name: [] for name in CRUST_COLUMNS}
    edges = sorted({*(b for b in (*LAYER_BOTTOMS_KM, *bottoms) if b < merge_depth_km), merge_depth_km})
    top = 0.0
    for bottom in edges:
        middle = 0.5 * (top + bottom)
        index = crust_index(middle)
        weight = (
            1.0
            if bottom <= full_depth_km
            else max(0.0, 1.0 - np.log(middle / full_depth_km) / np.log(merge_depth_km / full_depth_km))
        )
        # A stiffer site's scaled layers would otherwise pass under the slower ones above.
        velocity = max(
            float(vs[index]) * ratio**weight, columns["vsh_km_s"][-1] if columns["vsh_km_s"] else 0.0
        )
        columns["thickness_km"].append(bottom - top)
        columns["vsh_km_s"].append(velocity)
        columns["density_g_cm3"].append(
            float(
                np.interp(velocity, [SOIL_VS_KM_S, *vs[by_velocity]], [SOIL_DENSITY_G_CM3, *rho[by_velocity]])
            )
        )
        for name in ("vp_km_s", "quality_factor_p", "quality_factor_s"):
            columns[name].append(float(getattr(crust, name)[index]) * velocity / float(vs[index]))
        top = bottom
    for i in range(crust_index(top), len(vs)):
        thickness = float(crust.thickness_km[i])
        if i < len(vs) - 1 and tops[i] < top:
            thickness = float(bottoms[i]) - top
        columns["thickness_km"].append(thickness)
        for name in CRUST_COLUMNS[1:]:
            columns[name].append(float(getattr(crust, name)[i]))
    return Crust.build(crust.vs_moho_km_s, **columns)
