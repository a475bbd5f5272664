"""What a run derives from its scenario and stations, worked out once for all its outputs.

The hypocentre, the stations' hypocentral and epicentral distances, their station codes, the
channel codes, the sampling interval and the station positions as the scenario gives them, and
the moment magnitude: every export of a set of records (StationXML, MiniSEED, SAC, netCDF,
Zarr) reads them from one `RunFacts` (`Records.facts`, or `run_facts` for a store written
before its records exist), so that the formats cannot disagree and none works them out again.
"""

import dataclasses

from ..scenario.hypocentre import Hypocentre, hypocentre, station_distances_km
from ..scenario.model import Scenario
from .labels import channel_codes, given_interval_s, moment_magnitude, station_codes, station_positions_deg


@dataclasses.dataclass(frozen=True, eq=False)
class RunFacts:
    """`interval_s` is the sampling interval as the scenario gives it (0.01, not the engine's
    float32); `station_positions_deg` the (latitude, longitude) of each station as given;
    `station_distances_km` the rupture, hypocentral and epicentral distances by name (km)."""

    scenario: Scenario
    hypocentre: Hypocentre
    moment_magnitude: float
    interval_s: float
    channel_codes: list
    station_codes: list
    station_positions_deg: list
    station_distances_km: dict


def run_facts(scenario, stations, dt, components):
    """The `RunFacts` of `stations` run from `scenario` at the engine's interval `dt` (s)."""
    centre = hypocentre(scenario.segments)
    return RunFacts(
        scenario=scenario,
        hypocentre=centre,
        moment_magnitude=moment_magnitude(scenario),
        interval_s=given_interval_s(scenario, dt),
        channel_codes=channel_codes(dt, components),
        station_codes=station_codes(stations.name),
        station_positions_deg=station_positions_deg(stations),
        station_distances_km=station_distances_km(
            scenario.segments, stations.latitude_deg, stations.longitude_deg, centre
        ),
    )
