"""What every export says about records: station codes, channel codes, units and the origin."""

import numpy as np

from ..scenario.slip import magnitude_from_moment, segment_moment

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


def as_given(value):
    """`value` as the scenario gave it, where the engine holds it as a 32-bit float: the shortest
    decimal that reads back as the same float32 (35.02, not 35.02000045776367). A value given
    with more digits than a float32 keeps comes back as the one the engine used; a value no
    float32 holds exactly was not held as one and is returned unchanged."""
    single = np.float32(value)
    return float(str(single)) if float(single) == value else float(value)


def given_interval_s(scenario, dt):
    """The sampling interval `dt` (s) as the scenario gives it: 0.01, not the engine's
    0.009999999776482582. ObsPy merges traces only at equal sampling rates, and a MiniSEED file
    holds 100 Hz, not 100.00000223517424 Hz. Without a scenario, or with a `dt` other than the
    scenario's, `dt` is taken as given."""
    if scenario is not None and np.float32(scenario.record["dt"]) == np.float32(dt):
        return float(scenario.record["dt"])
    return as_given(dt)


def station_positions_deg(stations):
    """(latitude, longitude) of each station as given, in degrees."""
    return [
        (as_given(latitude), as_given(longitude))
        for latitude, longitude in zip(stations.latitude_deg, stations.longitude_deg)
    ]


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
