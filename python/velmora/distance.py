"""Distance from stations to the rupture, for tables and plots.

The rupture distance here is the distance from the station (at the surface) to the nearest
subfault centre, on a sphere of radius 6371 km: within half a subfault of the distance to the
fault plane, which is what a plot against distance needs.
"""

import numpy as np

EARTH_RADIUS_KM = 6371.0


def subfault_centres(segment):
    """Latitude (deg), longitude (deg) and depth (km) of every subfault centre, as grids
    (down_dip, along_strike). The down-dip direction points 90° clockwise from strike."""
    rows, columns = segment.slip.shape
    strike, dip = np.radians(segment.strike_deg), np.radians(segment.dip_deg)
    along = (np.arange(columns) + 0.5) * segment.subfault_length_km - 0.5 * columns * segment.subfault_length_km
    down = (np.arange(rows) + 0.5) * segment.subfault_width_km
    horizontal = down[:, None] * np.cos(dip)
    north = along[None, :] * np.cos(strike) - horizontal * np.sin(strike)
    east = along[None, :] * np.sin(strike) + horizontal * np.cos(strike)
    km_per_degree = np.radians(EARTH_RADIUS_KM)
    latitude = segment.latitude_deg + north / km_per_degree
    longitude = segment.longitude_deg + east / (km_per_degree * np.cos(np.radians(segment.latitude_deg)))
    depth = np.broadcast_to(segment.top_depth_km + down[:, None] * np.sin(dip), latitude.shape)
    return latitude, longitude, depth


def surface_distance_km(lat1, lon1, lat2, lon2):
    """Great-circle distance (haversine) between points given in degrees; broadcasts."""
    lat1, lon1, lat2, lon2 = (np.radians(np.asarray(x, np.float64)) for x in (lat1, lon1, lat2, lon2))
    h = np.sin(0.5 * (lat2 - lat1)) ** 2 + np.cos(lat1) * np.cos(lat2) * np.sin(0.5 * (lon2 - lon1)) ** 2
    return 2.0 * EARTH_RADIUS_KM * np.arcsin(np.sqrt(np.clip(h, 0.0, 1.0)))


def rupture_distance_km(segments, latitude_deg, longitude_deg):
    """For each station, the distance (km) to the nearest subfault centre of any segment."""
    latitude_deg = np.asarray(latitude_deg, np.float64)
    longitude_deg = np.asarray(longitude_deg, np.float64)
    nearest = np.full(latitude_deg.shape, np.inf)
    for segment in segments:
        lat, lon, depth = (x.ravel() for x in subfault_centres(segment))
        horizontal = surface_distance_km(latitude_deg[:, None], longitude_deg[:, None], lat[None, :], lon[None, :])
        nearest = np.minimum(nearest, np.min(np.hypot(horizontal, depth[None, :]), axis=1))
    return nearest
