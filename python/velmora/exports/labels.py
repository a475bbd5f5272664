"""What every export says about records: station codes, channel codes, units and the origin."""

import numpy as np

from ..slip import magnitude_from_moment, segment_moment

UNITS = "cm/s**2"

# Channel orientation of each component: SEED code, azimuth and dip (degrees; -90 points up).
ORIENTATIONS = {"090": ("E", 90.0, 0.0), "000": ("N", 0.0, 0.0), "vertical": ("Z", 0.0, -90.0)}

# SEED band codes of broadband-response channels by their lowest sampling rate (Hz); the
# instrument code N (accelerometer) follows.
BAND_CODES = ((1000.0, "F"), (250.0, "C"), (80.0, "H"), (10.0, "B"), (1.0, "M"))


def channel_codes(dt, components):
    """The SEED channel code of each component: band from the sampling rate, N, orientation."""
    rate_hz = 1.0 / dt
    band = next((code for lowest, code in BAND_CODES if rate_hz >= lowest), "L")
    return [f"{band}N{ORIENTATIONS[c][0]}" for c in components]


def station_codes(names):
    """A station code of at most five letters and digits per name, unique: the name in capitals
    when it fits and no earlier station took that code, else S and four base-36 digits."""
    names = [str(n) for n in names]
    codes = [None] * len(names)
    taken = set()
    for i, name in enumerate(names):
        if name.isascii() and name.isalnum() and len(name) <= 5 and name.upper() not in taken:
            codes[i] = name.upper()
            taken.add(codes[i])
    counter = 0
    for i in range(len(names)):
        while codes[i] is None:
            if counter == 36**4:
                raise ValueError(f"{len(names)} stations need more station codes than five characters give")
            candidate = "S" + np.base_repr(counter, 36).rjust(4, "0")
            counter += 1
            if candidate not in taken:
                codes[i] = candidate
                taken.add(candidate)
    return codes


def first_sample_s(records):
    """Time of the first sample after the origin (s)."""
    return float(records.time_s[0]) if records.time_s.size else 0.0


def scenario_of(records):
    if records.scenario is None:
        raise ValueError(
            "these records carry no scenario (build them with velmora.simulate, or give "
            "Records a scenario) and so no origin, network or source to describe"
        )
    return records.scenario


def moment_magnitude(scenario):
    return magnitude_from_moment(sum(segment_moment(s, scenario.crust) for s in scenario.segments))
