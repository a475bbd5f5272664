"""The measures a map shows at each site: RotD50 of the horizontal motions, the measure the
ground-motion models predict (see `validation.gmpe`), for PGA and 5 %-damped PSA at the map's
periods, in cm/s².

`site_measures` is the one place a map gets them from a run: taken chunk by chunk as the
records are produced, which need not be kept.
"""

import dataclasses

import numpy as np

from ..run.runner import simulate_with_measures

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
    `flags`, the checks of each site's record (`quality.RecordFlags`); `records`, the sites'
    records, or None when the run kept none."""

    periods_s: tuple
    values: np.ndarray
    flags: object
    records: object


def site_measures(
    scenario,
    sites,
    periods_s,
    *,
    keep_records=False,
    threads=None,
    scheduler=None,
    chunk_size=None,
    on_chunk=None,
):
    """Run `sites` (a `StationTable`) of `scenario` on local threads or on the workers of the
    dask scheduler at `scheduler`, measuring each chunk as it finishes; its records are dropped
    once measured unless `keep_records`, so memory does not grow with them."""
    periods = tuple(float(p) for p in periods_s)
    run = simulate_with_measures(
        scenario,
        sites,
        periods_s=periods,
        keep_records=keep_records,
        threads=threads,
        scheduler=scheduler,
        chunk_size=chunk_size,
        on_chunk=on_chunk,
    )
    measured = run.measures
    values = np.vstack([measured.rotd50_pga_cm_s2, measured.rotd50_psa_cm_s2.T])
    return SiteMeasures(periods_s=periods, values=values, flags=measured.flags, records=run.records)
