"""Generated subfault grids: uniform or random slip, scaling to a seismic moment, rupture times.

Notation: M0 seismic moment (dyne-cm), Mw moment magnitude, μ = ρ·β² rigidity (ρ in g/cm³,
β shear velocity in km/s), D slip (cm), A subfault area (km²). With these units
M0 = 1e20 · Σ μ·A·D, the same sum the engine uses to normalise the source.
"""

import numpy as np


def moment_from_magnitude(magnitude):
    """M0 in dyne-cm of a moment magnitude: Mw = 2/3 · log10(M0) − 10.7."""
    return 10.0 ** (1.5 * (magnitude + 10.7))


def magnitude_from_moment(moment_dyn_cm):
    return 2.0 / 3.0 * np.log10(moment_dyn_cm) - 10.7


def _simulated_layers(crust):
    """Bottom depths, shear velocities and densities of the layers the engine simulates:
    the crust cut at the Moho, with the thin air layer on top when the model has none."""
    depth, vs, rho = [], [], []
    bottom = np.float32(0.0)
    for thickness, layer_vs, layer_rho in zip(crust.thickness_km, crust.vsh_km_s, crust.density_g_cm3):
        if depth and layer_vs >= crust.vs_moho_km_s:
            depth.append(bottom), vs.append(layer_vs), rho.append(layer_rho)
            break
        bottom = np.float32(bottom + np.float32(thickness))
        depth.append(bottom), vs.append(layer_vs), rho.append(layer_rho)
    if depth[0] > np.float32(0.001) and crust.vp_km_s[0] > 0.01:
        depth.insert(0, np.float32(0.0001))
        vs.insert(0, float(np.float32(0.0005)))
        rho.insert(0, float(np.float32(0.001)))
    return np.array(depth, np.float64), np.array(vs), np.array(rho)


MOMENT_GEOMETRY = ("dip_deg", "top_depth_km", "subfault_length_km", "subfault_width_km")


def rigidity_area(rows, crust, dip_deg, top_depth_km, subfault_length_km, subfault_width_km):
    """μ·A of each of `rows` down-dip rows of subfaults (g/cm³·(km/s)²·km²), from the layer
    that holds the row's centre depth: the first whose bottom lies at or below it, else the
    deepest."""
    depth, vs, rho = _simulated_layers(crust)
    sin_dip = np.sin(np.radians(dip_deg))
    centre = (np.arange(rows) + 0.5) * (sin_dip * subfault_width_km) + top_depth_km
    layer = np.minimum(np.searchsorted(depth, centre, side="left"), len(depth) - 1)
    return vs[layer] ** 2 * rho[layer] * subfault_length_km * subfault_width_km


def seismic_moment(slip, crust, **geometry):
    """M0 (dyne-cm) of a slip grid (cm) on a segment of the given `MOMENT_GEOMETRY` keywords."""
    slip = np.asarray(slip, np.float64)
    return 1e20 * float(np.sum(slip * rigidity_area(slip.shape[0], crust, **geometry)[:, None]))


def segment_moment(segment, crust):
    """M0 (dyne-cm) of a `Segment`."""
    return seismic_moment(segment.slip, crust, **{name: getattr(segment, name) for name in MOMENT_GEOMETRY})


def random_slip(shape, subfault_length_km, subfault_width_km, seed, correlation_length_km, variation):
    """A positive random slip pattern of mean about 1 whose spectrum falls off as k⁻².

    White Gaussian noise is filtered by 1 / (1 + (k·a)²), with k the angular wavenumber
    (rad/km) and a the correlation length, normalised to unit standard deviation, and taken
    as 1 + variation · field, clipped at 0.
    """
    rng = np.random.default_rng(seed)
    rows, columns = shape
    noise = rng.standard_normal(shape)
    k_down = 2.0 * np.pi * np.fft.fftfreq(rows, d=subfault_width_km)
    k_along = 2.0 * np.pi * np.fft.rfftfreq(columns, d=subfault_length_km)
    k_squared = k_down[:, None] ** 2 + k_along[None, :] ** 2
    field = np.fft.irfft2(np.fft.rfft2(noise) / (1.0 + k_squared * correlation_length_km**2), s=shape)
    field -= field.mean()
    spread = field.std()
    if spread > 0.0:
        field /= spread
    return np.clip(1.0 + variation * field, 0.0, None)


def rupture_times(
    segment_shape,
    subfault_length_km,
    subfault_width_km,
    hypocentre_along_strike_km,
    hypocentre_down_dip_km,
    rupture_speed_km_s,
    start_s=0.0,
):
    """Time (s) at which a circular rupture front from the hypocentre reaches each subfault
    centre, at a constant speed on the fault plane."""
    rows, columns = segment_shape
    along = (np.arange(columns) + 0.5) * subfault_length_km - hypocentre_along_strike_km
    down = (np.arange(rows) + 0.5) * subfault_width_km - hypocentre_down_dip_km
    distance = np.hypot(down[:, None], along[None, :])
    return start_s + distance / rupture_speed_km_s
