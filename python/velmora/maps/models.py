"""The ground-motion models beside a map: at each site, the geometric mean of the medians of
BSSA14, ASK14 and CY14 (the exponential of the mean of their ln medians, the reference
`velmora validate` compares with), for the map's measures, at the site's exact distances to the
rupture and the scenario's Vs30, and the ratio of the simulated measure to it."""

import dataclasses

import numpy as np

from ..scenario.distance import fault_distances
from ..validation import gmpe
from ..validation.comparison import scenario_vs30_m_s


@dataclasses.dataclass(frozen=True, eq=False)
class ModelMedians:
    """`median` (measure, site) in cm/s², in the order of the map's measures; the `distances`
    (`FaultDistances`) and `vs30_m_s` they were predicted at; `outside_range`, one phrase per
    model input beyond the range its model declares."""

    median: np.ndarray
    distances: object
    vs30_m_s: float
    rupture: object
    outside_range: tuple


def model_medians(scenario, sites, periods_s):
    """`ModelMedians` of the three models at `sites` (a `StationTable`) for PGA and PSA at
    `periods_s`. Raises ImportError without pygmm."""
    distances = fault_distances(scenario.segments, sites.latitude_deg, sites.longitude_deg)
    rupture = gmpe.rupture_of(scenario)
    vs30 = scenario_vs30_m_s(scenario)
    predictions = gmpe.predict(rupture, distances, vs30, np.asarray(periods_s, np.float64))
    # The models' columns are PGA, the periods, then PGV, which the map does not show.
    mean_ln = np.mean([ln[:, :-1] for ln, _ in predictions.values()], axis=0)
    outside = tuple(
        gmpe.describe_outside_range(found, sites.name)
        for found in gmpe.outside_ranges(rupture, distances, vs30)
    )
    return ModelMedians(
        median=np.exp(mean_ln).T, distances=distances, vs30_m_s=vs30, rupture=rupture, outside_range=outside
    )


def ratio(simulated, median):
    """simulated / median, NaN where the median is not positive."""
    return np.divide(simulated, median, out=np.full(np.shape(simulated), np.nan), where=median > 0)
