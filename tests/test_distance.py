"""Rrup, Rjb, Rx and Ry0 against hand-derived geometry and a brute-force search of the plane."""

import math

import numpy as np
import pytest

from velmora.scenario.distance import fault_distances
from velmora.scenario.model import Segment

LAT0, LON0 = 34.0, -118.0
KM_PER_DEG = math.radians(6371.0)


def segment(strike_deg, dip_deg, top_km, columns, rows, longitude_deg=LON0):
    grid = np.ones((rows, columns), np.float32)
    return Segment(
        longitude_deg=longitude_deg,
        latitude_deg=LAT0,
        strike_deg=strike_deg,
        dip_deg=dip_deg,
        rake_deg=0.0,
        top_depth_km=top_km,
        subfault_length_km=2.0,
        subfault_width_km=2.0,
        hypocentre_along_strike_km=1.0,
        hypocentre_down_dip_km=1.0,
        slip=grid,
        rise_time_s=grid,
        rupture_time_s=grid,
        stress_drop_bars=grid,
    )


def at(east_km, north_km):
    return LAT0 + north_km / KM_PER_DEG, LON0 + east_km / (KM_PER_DEG * math.cos(math.radians(LAT0)))


# A vertical strike-slip fault striking north, 10 km long (±5 km about the origin), from 1 to
# 7 km deep; the down-dip side of a vertical fault is east (90° clockwise from strike).
VERTICAL = segment(0.0, 90.0, 1.0, columns=5, rows=3)
# A reverse fault striking east and dipping 30° to the south, 10 km long, 8 km wide, top at
# 2 km, bottom at 6 km; its surface projection reaches 8·cos 30° = 6.93 km south of the trace.
DIPPING = segment(90.0, 30.0, 2.0, columns=5, rows=4)
PROJECTED = 8.0 * math.cos(math.radians(30.0))

CASES = [
    # (name, segment, east km, north km, Rrup, Rjb, Rx, Ry0)
    ("above the trace", VERTICAL, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0),
    ("beside the trace", VERTICAL, 5.0, 0.0, math.hypot(5.0, 1.0), 5.0, 5.0, 0.0),
    ("off the end", VERTICAL, 0.0, 8.0, math.hypot(3.0, 1.0), 3.0, 0.0, 3.0),
    ("off the end, west", VERTICAL, -4.0, -7.0, math.sqrt(4 + 16 + 1), math.hypot(2.0, 4.0), -4.0, 2.0),
    ("footwall", DIPPING, 0.0, 5.0, math.hypot(5.0, 2.0), 5.0, -5.0, 0.0),
    # Above the middle of the projection the plane lies 4 km down; the normal to it is 4·cos 30°.
    (
        "hanging wall, above the plane",
        DIPPING,
        0.0,
        -0.5 * PROJECTED,
        4.0 * math.cos(math.radians(30.0)),
        0.0,
        0.5 * PROJECTED,
        0.0,
    ),
    (
        "hanging wall, beyond the bottom edge",
        DIPPING,
        3.0,
        -15.0,
        math.hypot(15.0 - PROJECTED, 6.0),
        15.0 - PROJECTED,
        15.0,
        0.0,
    ),
    ("hanging wall, off the end", DIPPING, 9.0, -2.0, None, 4.0, 2.0, 4.0),
]


def brute_force_rrup(seg, east, north, steps=400):
    """Smallest distance to a dense grid of points on the rectangle."""
    rows, columns = seg.slip.shape
    strike, dip = math.radians(seg.strike_deg), math.radians(seg.dip_deg)
    a = np.linspace(-columns, columns, steps)[:, None]  # along strike, km (±L/2)
    w = np.linspace(0.0, 2.0 * rows, steps)[None, :]  # down dip, km
    x = a * math.sin(strike) + w * math.cos(dip) * math.cos(strike)
    y = a * math.cos(strike) - w * math.cos(dip) * math.sin(strike)
    z = seg.top_depth_km + w * math.sin(dip)
    return float(np.min(np.sqrt((x - east) ** 2 + (y - north) ** 2 + z**2)))


@pytest.mark.parametrize("name, seg, east, north, rrup, rjb, rx, ry0", CASES, ids=[c[0] for c in CASES])
def test_distances_to_a_rectangle(name, seg, east, north, rrup, rjb, rx, ry0):
    lat, lon = at(east, north)
    d = fault_distances([seg], [lat], [lon])
    expected_rrup = brute_force_rrup(seg, east, north) if rrup is None else rrup
    got = (d.rupture_km[0], d.joyner_boore_km[0], d.rx_km[0], d.ry0_km[0])
    np.testing.assert_allclose(got, (expected_rrup, rjb, rx, ry0), atol=0.02, err_msg=name)
    assert d.rupture_km[0] == pytest.approx(brute_force_rrup(seg, east, north), abs=0.05)


def test_several_segments_take_the_nearest_for_rx_and_ry0():
    # A second vertical segment 30 km east of the first; a station 3 km east of the second's
    # trace and 7 km beyond its north end.
    east_km = 30.0
    second = segment(
        0.0,
        90.0,
        1.0,
        columns=5,
        rows=3,
        longitude_deg=LON0 + east_km / (KM_PER_DEG * math.cos(math.radians(LAT0))),
    )
    lat, lon = at(east_km + 3.0, 12.0)
    d = fault_distances([VERTICAL, second], [lat], [lon])
    np.testing.assert_allclose(
        [d.rupture_km[0], d.joyner_boore_km[0], d.rx_km[0], d.ry0_km[0]],
        [math.sqrt(9 + 49 + 1), math.hypot(3.0, 7.0), 3.0, 7.0],
        atol=0.02,
    )
