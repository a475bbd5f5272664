"""The rupture drawn on a map: the surface projection of each segment's rectangle and the
epicentre. A segment's rectangle spans its subfault grid, centred along strike on the midpoint
of its top edge and reaching down dip 90° clockwise from strike, placed on the sphere of the
distances as `scenario.distance` places the subfaults."""

import numpy as np

from ..scenario.distance import EARTH_RADIUS_KM
from ..scenario.hypocentre import hypocentre

KM_PER_DEGREE = np.radians(EARTH_RADIUS_KM)


def segment_outline(segment):
    """(longitudes, latitudes) in degrees of the corners of `segment`'s surface projection,
    the first corner repeated at the end: the top edge from its start, then the bottom edge
    back."""
    rows, columns = segment.slip.shape
    half_km = 0.5 * columns * segment.subfault_length_km
    across_km = rows * segment.subfault_width_km * np.cos(np.radians(segment.dip_deg))
    along = np.array([-half_km, half_km, half_km, -half_km, -half_km])
    across = np.array([0.0, 0.0, across_km, across_km, 0.0])
    strike = np.radians(segment.strike_deg)
    north = along * np.cos(strike) - across * np.sin(strike)
    east = along * np.sin(strike) + across * np.cos(strike)
    latitude = segment.latitude_deg + north / KM_PER_DEGREE
    longitude = segment.longitude_deg + east / (KM_PER_DEGREE * np.cos(np.radians(segment.latitude_deg)))
    return longitude, latitude


def rupture_outlines(scenario):
    """One (longitudes, latitudes) outline per segment of `scenario`."""
    return [segment_outline(segment) for segment in scenario.segments]


def epicentre(scenario):
    """(longitude, latitude) in degrees of the scenario's hypocentre."""
    centre = hypocentre(scenario.segments)
    return centre.longitude_deg, centre.latitude_deg
