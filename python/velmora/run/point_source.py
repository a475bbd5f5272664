"""Low-frequency motion of a point double couple in a layered half-space.

The frequency-wavenumber kernel of the `_velmora_lf` extension computes the complete wave field
(near field, surface waves and the static offset included) at the free surface; see the
"Point-source motion by frequency-wavenumber integration" section of docs/method.md for the
method, its accuracy parameters and their checks. The arguments are checked here, before any
long work, and a bad one raises `ValueError` naming it.
"""

import math
from collections.abc import Mapping
from numbers import Real

import numpy as np

import _velmora_lf

from ..scenario.crust_checks import half_space_row
from ..scenario.model import CRUST_COLUMNS, Crust

__all__ = ["point_source_displacement"]


def point_source_displacement(
    crust,
    *,
    depth_km,
    distance_km,
    azimuth_deg,
    strike_deg,
    dip_deg,
    rake_deg,
    moment_dyn_cm,
    dt,
    duration_s,
    fmax_hz=1.0,
    static=False,
):
    """Displacement (cm) at the surface for a step in moment of a point double couple.

    `crust` maps the crust CSV's columns (thickness_km, vp_km_s, vsh_km_s, density_g_cm3,
    quality_factor_p, quality_factor_s: one value per layer from the top, the last layer the
    half-space) or is the scenario's `Crust`, whose half-space is the first layer reaching its
    vs_moho_km_s. `distance_km` and `azimuth_deg` (clockwise from north, source to station) are
    arrays of one length. The record is shaped (3, n_station, n_time), east/north/up, sampled at
    `dt` from the origin time for `duration_s`, band-limited to `fmax_hz` (flat to fmax/2, a
    cosine taper to zero at fmax). With `static=True`, the final static offset, (3, n_station).
    The source time function is the caller's to apply (convolve with its derivative).
    """
    table = _crust_table(crust)
    depth = _positive("depth_km", depth_km)
    distances = _stations("distance_km", distance_km)
    azimuths = _stations("azimuth_deg", azimuth_deg)
    if distances.shape != azimuths.shape:
        raise ValueError(
            f"distance_km and azimuth_deg must have the same length, got {distances.size} and {azimuths.size}"
        )
    if np.any(distances < 0):
        raise ValueError("distance_km: distances must not be negative")
    angles = [
        _finite(name, value)
        for name, value in (("strike_deg", strike_deg), ("dip_deg", dip_deg), ("rake_deg", rake_deg))
    ]
    if not 0.0 <= angles[1] <= 90.0:
        raise ValueError(f"dip_deg must lie between 0 and 90 degrees, got {dip_deg!r}")
    moment = _positive("moment_dyn_cm", moment_dyn_cm)
    step = _positive("dt", dt)
    duration = _positive("duration_s", duration_s)
    fmax = _positive("fmax_hz", fmax_hz)
    if not isinstance(static, bool):
        raise ValueError(f"static must be True or False, got {static!r}")
    return _velmora_lf.point_source_displacement(
        table, depth, distances, azimuths, *angles, moment, step, duration, fmax, 0.0, static
    )


def _crust_table(crust):
    """The (n_layer, 6) table of the crust down to its half-space."""
    if isinstance(crust, Crust):
        columns = {name: getattr(crust, name) for name in CRUST_COLUMNS}
        rows = half_space_row(np.asarray(crust.vsh_km_s), crust.vs_moho_km_s) + 1
    elif isinstance(crust, Mapping):
        missing = [name for name in CRUST_COLUMNS if name not in crust]
        if missing:
            raise ValueError(
                f"crust: missing column(s) {', '.join(missing)}; expected {', '.join(CRUST_COLUMNS)}"
            )
        columns = {name: crust[name] for name in CRUST_COLUMNS}
        rows = None
    else:
        raise ValueError(
            f"crust must be a mapping of the crust columns or a Crust, got {type(crust).__name__}"
        )
    arrays = {}
    for name, values in columns.items():
        try:
            array = np.asarray(values, dtype=np.float64)
        except (TypeError, ValueError):
            raise ValueError(f"crust: {name} must hold numbers, one per layer") from None
        if array.ndim != 1 or array.size == 0:
            raise ValueError(f"crust: {name} must hold one number per layer, got shape {array.shape}")
        arrays[name] = array
    lengths = {array.size for array in arrays.values()}
    if len(lengths) != 1:
        raise ValueError(f"crust: the columns must have one length each, got {sorted(lengths)}")
    table = np.column_stack([arrays[name] for name in CRUST_COLUMNS])
    return table[:rows] if rows else table


def _stations(name, values):
    try:
        array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be an array of numbers") from None
    if array.ndim != 1:
        raise ValueError(f"{name} must be a 1-dimensional array, got shape {array.shape}")
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} must hold finite numbers")
    return array


def _finite(name, value):
    if isinstance(value, bool) or not isinstance(value, Real) or not math.isfinite(value):
        raise ValueError(f"{name} must be a finite number, got {value!r}")
    return float(value)


def _positive(name, value):
    number = _finite(name, value)
    if number <= 0:
        raise ValueError(f"{name} must be positive, got {value!r}")
    return number
