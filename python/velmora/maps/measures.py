"""The measures a map shows at each site: RotD50 of the horizontal motions, the measure the
ground-motion models predict (see `validation.gmpe`), for PGA and 5 %-damped PSA at the map's
periods, in cm/s².

`site_measures` is the one place a map gets them from a run: the run writes them chunk by
chunk into a store (`run.store`), which a run that stopped resumes, and the map reads them
back from it, so that memory holds the measures, not the records.
"""

import dataclasses

import numpy as np

from ..measures.quality import FLAGS, RecordFlags
from ..records.records import Records
from ..run.engine import sampling_interval
from ..run.store import simulate_to_store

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
    store,
    *,
    keep_records=False,
    threads=None,
    scheduler=None,
    chunk_size=None,
    on_chunk=None,
    provenance=None,
):
    """Run `sites` (a `StationTable`) of `scenario` on local threads or on the workers of the
    dask scheduler at `scheduler` into the store at `store` (see `simulate_to_store`), measuring
    each chunk as it finishes, and read the measures back. The store keeps the records only
    with `keep_records`; an unfinished store of the same run is resumed, its complete chunks
    not computed again, and a finished one is read as it is."""
    periods = tuple(float(p) for p in periods_s)
    stored = simulate_to_store(
        scenario,
        store,
        sites,
        threads=threads,
        scheduler=scheduler,
        chunk_size=chunk_size,
        on_chunk=on_chunk,
        provenance=provenance,
        measures=True,
        periods_s=periods,
        keep_records=keep_records,
        reuse=True,
    )
    with stored:
        values = np.vstack([stored["rotd50_pga_cm_s2"].values, stored["rotd50_psa_cm_s2"].values.T])
        flags = RecordFlags(**{flag: stored[f"flag_{flag}"].values for flag in FLAGS})
        records = _records(scenario, sites, stored, provenance) if keep_records else None
    return SiteMeasures(periods_s=periods, values=values, flags=flags, records=records)


def _records(scenario, sites, stored, provenance):
    return Records(
        acceleration=stored["acceleration"].values,
        dt=sampling_interval(scenario),
        stations=sites.read_only_copy(),
        scenario=scenario,
        provenance=provenance,
        start_time_s=-scenario.pre_event_s,
    )
