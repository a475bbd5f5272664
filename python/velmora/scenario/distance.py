"""Distances from stations to the rupture, measured on each segment's rectangle.

Notation (the conventions of the NGA-West2 ground-motion models):
- Rrup: shortest distance from the station to the rupture plane, km;
- Rjb: shortest horizontal distance to the surface projection of the rupture, km;
- Rx: horizontal distance from the top edge's trace (extended to infinity), measured
  perpendicular to strike, positive on the hanging-wall side (the down-dip direction), km;
- Ry0: horizontal distance beyond either end of the top edge's trace, measured along strike,
  0 between the ends, km.

A segment is the rectangle its subfault grid covers: `along_strike_count` ×
`subfault_length_km` along strike, centred on the midpoint of the top edge, and
`down_dip_count` × `subfault_width_km` down dip, the down-dip direction 90° clockwise from
strike. Stations are placed in a local east/north/down frame about each segment's midpoint by
their great-circle distance and azimuth on a sphere of radius 6371 km; over 300 km this
differs from the ellipsoid by a few tenths of a percent. With several segments, Rrup and Rjb
are the smallest over the segments, and Rx and Ry0 those of the segment nearest in Rrup.
"""

import dataclasses

import numpy as np

EARTH_RADIUS_KM = 6371.0


@dataclasses.dataclass(frozen=True, eq=False)
class FaultDistances:
    """Per-station distances in km, each an array with one value per station."""

    rupture_km: np.ndarray
    joyner_boore_km: np.ndarray
    rx_km: np.ndarray
    ry0_km: np.ndarray


def subfault_centres(segment):
    """Latitude (deg), longitude (deg) and depth (km) of every subfault centre, as grids
    (down_dip, along_strike). The down-dip direction points 90° clockwise from strike."""
    rows, columns = segment.slip.shape
    strike, dip = np.radians(segment.strike_deg), np.radians(segment.dip_deg)
    along = (
        np.arange(columns) + 0.5
    ) * segment.subfault_length_km - 0.5 * columns * segment.subfault_length_km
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


def local_east_north_km(origin_lat, origin_lon, latitude_deg, longitude_deg):
    """East and north offsets (km) of points from an origin: the azimuthal equidistant
    projection on the sphere, so distances from the origin are exact great-circle ones."""
    lat0, lon0 = np.radians(origin_lat), np.radians(origin_lon)
    lat, lon = (
        np.radians(np.asarray(latitude_deg, np.float64)),
        np.radians(np.asarray(longitude_deg, np.float64)),
    )
    distance = surface_distance_km(origin_lat, origin_lon, latitude_deg, longitude_deg)
    azimuth = np.arctan2(
        np.sin(lon - lon0) * np.cos(lat),
        np.cos(lat0) * np.sin(lat) - np.sin(lat0) * np.cos(lat) * np.cos(lon - lon0),
    )
    return distance * np.sin(azimuth), distance * np.cos(azimuth)


def segment_distances(segment, latitude_deg, longitude_deg):
    """(Rrup, Rjb, Rx, Ry0) in km of stations from one segment's rectangle."""
    rows, columns = segment.slip.shape
    length = columns * segment.subfault_length_km
    width = rows * segment.subfault_width_km
    strike, dip = np.radians(segment.strike_deg), np.radians(segment.dip_deg)
    east, north = local_east_north_km(
        segment.latitude_deg, segment.longitude_deg, latitude_deg, longitude_deg
    )
    along = east * np.sin(strike) + north * np.cos(strike)  # along strike from the midpoint
    across = east * np.cos(strike) - north * np.sin(strike)  # towards the down-dip side
    half = 0.5 * length
    beyond_end = np.maximum(np.abs(along) - half, 0.0)
    # Plan view: the surface projection spans [0, W·cos δ] across strike (a line when vertical).
    projected = width * max(np.cos(dip), 0.0)
    outside_across = np.maximum(np.maximum(-across, across - projected), 0.0)
    joyner_boore = np.hypot(beyond_end, outside_across)
    # In the plane: the station (across, depth -top) seen in down-dip coordinates.
    down_dip = across * np.cos(dip) - segment.top_depth_km * np.sin(dip)
    normal = across * np.sin(dip) + segment.top_depth_km * np.cos(dip)
    outside_down = np.maximum(np.maximum(-down_dip, down_dip - width), 0.0)
    rupture = np.sqrt(beyond_end**2 + outside_down**2 + normal**2)
    return rupture, joyner_boore, across, beyond_end


def fault_distances(segments, latitude_deg, longitude_deg):
    """`FaultDistances` of stations from a rupture of one or more segments."""
    latitude_deg = np.asarray(latitude_deg, np.float64)
    longitude_deg = np.asarray(longitude_deg, np.float64)
    per_segment = np.array([segment_distances(s, latitude_deg, longitude_deg) for s in segments])
    nearest = np.argmin(per_segment[:, 0], axis=0)
    stations = np.arange(latitude_deg.size)
    return FaultDistances(
        rupture_km=per_segment[:, 0].min(axis=0),
        joyner_boore_km=per_segment[:, 1].min(axis=0),
        rx_km=per_segment[nearest, 2, stations],
        ry0_km=per_segment[nearest, 3, stations],
    )


def rupture_distance_km(segments, latitude_deg, longitude_deg):
    """For each station, Rrup (km): the shortest distance to the rupture plane."""
    return fault_distances(segments, latitude_deg, longitude_deg).rupture_km
