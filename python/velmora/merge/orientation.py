"""Turning three components of any orientation into east, north and up.

Orientations follow SEED: azimuth clockwise from north, dip down from horizontal (up is −90°).
E, N and Z are (90°, 0°), (0°, 0°) and (0°, −90°). R and T follow ObsPy's rotation: R points
away from the source (azimuth = back-azimuth + 180°) and T 90° clockwise from it (back-azimuth
+ 270°), the back-azimuth being the direction from the station to the epicentre. Any other
component needs its azimuth and dip in the file's header (SAC cmpaz and cmpinc).
"""

import numpy as np

from .errors import LowFrequencyError

FIXED = {"E": (90.0, 0.0), "N": (0.0, 0.0), "Z": (0.0, -90.0)}


def back_azimuth_deg(station_latitude_deg, station_longitude_deg, epicentre):
    """Direction (degrees clockwise from north) from the station to the epicentre, on the WGS84
    ellipsoid."""
    from obspy.geodetics import gps2dist_azimuth

    return gps2dist_azimuth(epicentre[0], epicentre[1], station_latitude_deg, station_longitude_deg)[2]


def component_orientation(trace, back_azimuth):
    """(azimuth, dip) of a trace: from its header, else from its letter; R and T take the
    back-azimuth of the header, else `back_azimuth` (None when unknown)."""
    if trace.azimuth_deg is not None and trace.dip_deg is not None:
        return trace.azimuth_deg, trace.dip_deg
    if trace.component in FIXED:
        return FIXED[trace.component]
    if trace.component in ("R", "T"):
        back_azimuth = trace.back_azimuth_deg if trace.back_azimuth_deg is not None else back_azimuth
        if back_azimuth is None:
            raise LowFrequencyError(
                f"{trace.source}: station {trace.station} component {trace.component} "
                "needs a back-azimuth: none in the header and no epicentre given"
            )
        turn = 180.0 if trace.component == "R" else 270.0
        return (back_azimuth + turn) % 360.0, 0.0
    raise LowFrequencyError(
        f"{trace.source}: station {trace.station} component {trace.component!r} has no "
        "orientation: expected E, N, Z, R or T, or an azimuth and incidence in the header"
    )


def needs_back_azimuth(trace):
    """Whether a trace is radial or transverse with no orientation of its own in its header."""
    return trace.component in ("R", "T") and trace.back_azimuth_deg is None and trace.azimuth_deg is None


def east_north_up(traces, back_azimuth=None):
    """The three traces of one station as an array (3, samples) in the order east, north, up."""
    orientations = [component_orientation(trace, back_azimuth) for trace in traces]
    by_orientation = dict(zip(orientations, traces))
    if set(by_orientation) == set(FIXED.values()):
        # Already east, north and up: no rotation, and no need of ObsPy.
        return np.array([by_orientation[FIXED[code]].data for code in "ENZ"])
    from obspy.signal.rotate import rotate2zne

    arguments = []
    for trace, orientation in zip(traces, orientations):
        arguments.extend((trace.data, *orientation))
    try:
        up, north, east = rotate2zne(*arguments)
    except ValueError as error:
        raise LowFrequencyError(
            f"station {traces[0].station}: its components cannot be rotated to east, north and up: {error}"
        ) from None
    return np.array([east, north, up])
