"""The hypocentre of a scenario and the distances of stations from it and from the rupture."""

import dataclasses

import numpy as np

from .distance import EARTH_RADIUS_KM, rupture_distance_km, surface_distance_km


@dataclasses.dataclass(frozen=True)
class Hypocentre:
    latitude_deg: float
    longitude_deg: float
    depth_km: float


def hypocentre(segments):
    """The hypocentre of the segment whose rupture starts first (the first such segment on a
    tie): where the earthquake begins when a source has several segments. A segment's
    hypocentre lies `hypocentre_along_strike_km` from the start of its top edge and
    `hypocentre_down_dip_km` down dip, which points 90° clockwise from strike."""
    first = min(segments, key=lambda s: float(np.min(s.rupture_time_s)))
    along = first.hypocentre_along_strike_km - 0.5 * first.slip.shape[1] * first.subfault_length_km
    strike, dip = np.radians(first.strike_deg), np.radians(first.dip_deg)
    horizontal = first.hypocentre_down_dip_km * np.cos(dip)
    north = along * np.cos(strike) - horizontal * np.sin(strike)
    east = along * np.sin(strike) + horizontal * np.cos(strike)
    km_per_degree = np.radians(EARTH_RADIUS_KM)
    return Hypocentre(
        latitude_deg=float(first.latitude_deg + north / km_per_degree),
        longitude_deg=float(
            first.longitude_deg + east / (km_per_degree * np.cos(np.radians(first.latitude_deg)))
        ),
        depth_km=float(first.top_depth_km + first.hypocentre_down_dip_km * np.sin(dip)),
    )


def station_distances_km(segments, latitude_deg, longitude_deg, centre=None):
    """For each station: the rupture distance, and the epicentral and hypocentral distances
    (km), by name. `centre` is the segments' hypocentre, when it is already known."""
    centre = hypocentre(segments) if centre is None else centre
    epicentral = surface_distance_km(centre.latitude_deg, centre.longitude_deg, latitude_deg, longitude_deg)
    return {
        "rupture_distance_km": rupture_distance_km(segments, latitude_deg, longitude_deg),
        "hypocentral_distance_km": np.hypot(epicentral, centre.depth_km),
        "epicentral_distance_km": epicentral,
    }
