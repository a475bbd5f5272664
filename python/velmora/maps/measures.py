"""The measures a map shows at each site: RotD50 of the horizontal motions, the measure the
ground-motion models predict (see `validation.gmpe`), for PGA and 5 %-damped PSA at the map's
periods, in cm/s².

`site_measures` is the one place a map gets them from a run.
"""

import dataclasses

import numpy as np

from ..measures.rotd import rotated_peaks, rotd50
from ..run.runner import simulate

DEFAULT_PERIODS_S = (0.1, 0.2, 0.3)
UNITS = "cm/s**2"


def measure_names(periods_s):
    """The names of the measures, in order: `pga`, then `psa_{T}s` for each period T."""
    return ("pga", *(f"psa_{period:g}s" for period in periods_s))


def measure_titles(periods_s):
    """The measures as a reader names them: PGA, then PSA(T s)."""
    return ("PGA", *(f"PSA({period:g} s)" for period in periods_s))


@dataclasses.dataclass(frozen=True, eq=False)
class SiteMeasures:
    """`values` (measure, site) in cm/s², measures in the order of `measure_names(periods_s)`;
    `records` are the sites' records, or None when the run kept none."""

    periods_s: tuple
    values: np.ndarray
    records: object


def horizontal_rotd50(acceleration, dt, periods_s):
    """RotD50 of PGA and of PSA at `periods_s` of the horizontal records in `acceleration`
    (component, site, sample), as (1 + periods, site)."""
    horizontal = acceleration[:2]
    pga = np.percentile(rotated_peaks(horizontal[0], horizontal[1]), 50.0, axis=-1)
    psa = rotd50(horizontal, dt, periods_s) if len(periods_s) else np.empty((len(pga), 0))
    return np.vstack([pga, psa.T])


def site_measures(
    scenario, sites, periods_s, *, threads=None, scheduler=None, chunk_size=None, on_chunk=None
):
    """Run `sites` (a `StationTable`) of `scenario` on local threads or on the workers of the
    dask scheduler at `scheduler`, and measure their records."""
    records = simulate(
        scenario, sites, threads=threads, scheduler=scheduler, chunk_size=chunk_size, on_chunk=on_chunk
    )
    periods = tuple(float(p) for p in periods_s)
    return SiteMeasures(
        periods_s=periods,
        values=horizontal_rotd50(records.acceleration, records.dt, periods),
        records=records,
    )
