"""The scenario loader's own tables, for the scenario reference.

This is the one place where the site reads the package's internals: the reference takes its
units, ranges and defaults from the tables the loader checks with, and asks the loader's parser
itself which keys it accepts and what it says about a bad value, so that the two cannot drift.
"""

from velmora.scenario import broadband, crossover, plausible
from velmora.scenario.labels import DEFAULT_NETWORK, DEFAULT_ORIGIN_TIME
from velmora.scenario.loading import (
    DEFAULT_PRE_EVENT_S,
    GRID_UNITS,
    LATITUDE,
    LONGITUDE,
    MAX_RAY_CODE,
    SOURCE_KEYS,
    STATION_COLUMNS,
    parse_scenario,
)
from velmora.scenario.model import CRUST_COLUMNS, SEGMENT_GEOMETRY
from velmora.scenario.reading import ScenarioError

__all__ = [
    "broadband",
    "crossover",
    "CRUST_COLUMNS",
    "DEFAULT_NETWORK",
    "DEFAULT_ORIGIN_TIME",
    "DEFAULT_PRE_EVENT_S",
    "GRID_UNITS",
    "LATITUDE",
    "LONGITUDE",
    "MAX_RAY_CODE",
    "SEGMENT_GEOMETRY",
    "SOURCE_KEYS",
    "STATION_COLUMNS",
    "ScenarioError",
    "parse_scenario",
    "plausible",
]
