"""Sites on a square grid around a point, for the benchmarks that run many sites."""

import numpy as np

import velmora


def grid_positions(centre_latitude_deg, centre_longitude_deg, count, width_km):
    """Latitudes and longitudes (deg) of `count` sites on a square grid `width_km` wide, row by
    row from its south-west corner, centred on the point given."""
    side = int(np.ceil(np.sqrt(count)))
    offset_km = np.linspace(-0.5 * width_km, 0.5 * width_km, side)
    north_km, east_km = (axis.ravel()[:count] for axis in np.meshgrid(offset_km, offset_km))
    latitude_deg = centre_latitude_deg + north_km / 111.0
    longitude_deg = centre_longitude_deg + east_km / (111.0 * np.cos(np.radians(latitude_deg)))
    return latitude_deg, longitude_deg


def site_grid(centre_latitude_deg, centre_longitude_deg, count, width_km, **columns):
    """A `StationTable` of the grid's sites, named G000000 on, kappa 0.025 s and Q exponent 0.6,
    with any further `columns` of `StationTable.build`."""
    latitude_deg, longitude_deg = grid_positions(centre_latitude_deg, centre_longitude_deg, count, width_km)
    return velmora.StationTable.build(
        name=[f"G{i:06d}" for i in range(count)],
        latitude_deg=latitude_deg,
        longitude_deg=longitude_deg,
        kappa_s=np.full(count, 0.025),
        q_frequency_exponent=np.full(count, 0.6),
        **columns,
    )
