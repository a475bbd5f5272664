"""A map's contents, gathered once for every file that shows it: the grid, the simulated
measures, the models' medians and their ratio on it, each site's distances, the rupture, and
the text that says what the motions are."""

import dataclasses

import numpy as np

from ..records.labels import moment_magnitude
from ..records.records import WAVES
from ..scenario.distance import surface_distance_km
from ..validation.comparison import LONGEST_PERIOD_IN_BAND_S
from .measures import UNITS, measure_names, measure_titles
from .models import ratio
from .outline import epicentre, rupture_outlines

MODELS = "the geometric mean of the medians of BSSA14, ASK14 and CY14"
# Per site, the distances the maps show, with their labels.
DISTANCE_LABELS = {
    "rupture_distance_km": "Rrup",
    "joyner_boore_distance_km": "Rjb",
    "epicentral_distance_km": "epicentral distance",
}


@dataclasses.dataclass(frozen=True, eq=False)
class SiteMap:
    """Arrays on the grid (rows south to north, columns west to east): `simulated`,
    `model_median` (cm/s²) and `ratio` (simulated over the models) shaped (measure, row,
    column), and `distances_km` {name: (row, column)}. `names`, `titles` and `in_band` follow
    the measures; `outlines` and `epicentre` are (longitude, latitude) in degrees."""

    scenario: object
    grid: object
    periods_s: tuple
    names: tuple
    titles: tuple
    in_band: tuple
    simulated: np.ndarray
    model_median: np.ndarray
    ratio: np.ndarray
    distances_km: dict
    vs30_m_s: float
    outlines: list
    epicentre: tuple
    magnitude: float
    description: str
    outside_range: tuple
    provenance: object = None

    @property
    def units(self):
        return UNITS


def _site_conditions(grid, vs30_m_s):
    kappa = np.unique(grid.sites.kappa_s)
    q_exponent = np.unique(grid.sites.q_frequency_exponent)
    kappa_text = (
        f"kappa {kappa[0]:g} s" if len(kappa) == 1 else f"kappa from {kappa.min():g} to {kappa.max():g} s"
    )
    q_text = (
        f"Q exponent {q_exponent[0]:g}"
        if len(q_exponent) == 1
        else f"Q exponent from {q_exponent.min():g} to {q_exponent.max():g}"
    )
    return (
        f"Every site stands on the scenario's one 1-D crust (Vs30 {vs30_m_s:.0f} m/s at its top, no site "
        f"response of its own), with {kappa_text} and {q_text}."
    )


def describe(grid, vs30_m_s):
    """What the maps show and cannot: the text every map file carries."""
    return (
        f"RotD50 of the horizontal motions synthesised by velmora's stochastic, ray-based method: {WAVES}; "
        f"meaningful in the high-frequency band above about 1 Hz (PGA and PSA up to about "
        f"{LONGEST_PERIOD_IN_BAND_S:g} s), while longer periods carry no physics of their own. "
        f"{_site_conditions(grid, vs30_m_s)} Models: {MODELS} for the same measure, source and Vs30; "
        "ratio: simulated over models."
    )


def assemble(scenario, grid, measures, models, provenance=None):
    """The `SiteMap` of `measures` (`SiteMeasures`) and `models` (`ModelMedians`) on `grid`."""
    shape = (len(measures.values), *grid.shape)
    simulated = measures.values.reshape(shape)
    median = models.median.reshape(shape)
    sites = grid.sites
    longitude, latitude = epicentre(scenario)
    distances = {
        "rupture_distance_km": models.distances.rupture_km,
        "joyner_boore_distance_km": models.distances.joyner_boore_km,
        "epicentral_distance_km": surface_distance_km(
            latitude, longitude, sites.latitude_deg, sites.longitude_deg
        ),
    }
    return SiteMap(
        scenario=scenario,
        grid=grid,
        periods_s=measures.periods_s,
        names=measure_names(measures.periods_s),
        titles=measure_titles(measures.periods_s),
        in_band=(True, *(p <= LONGEST_PERIOD_IN_BAND_S for p in measures.periods_s)),
        simulated=simulated,
        model_median=median,
        ratio=ratio(simulated, median),
        distances_km={name: np.asarray(distances[name]).reshape(grid.shape) for name in DISTANCE_LABELS},
        vs30_m_s=models.vs30_m_s,
        outlines=rupture_outlines(scenario),
        epicentre=(longitude, latitude),
        magnitude=moment_magnitude(scenario),
        description=describe(grid, models.vs30_m_s),
        outside_range=models.outside_range,
        provenance=provenance,
    )
