"""Comparison of a run's horizontal motions with published ground-motion models.

For every station the horizontal records give RotD50 (the measure the models predict) and
the geometric mean of the two components, at PGA, at `VALIDATION_PERIODS_S` and at PGV: read
off the run's intensity measures (`validate_measures`, see `measures.station_measures`), or
taken from the records first (`validate`). Each is compared with the ln medians of BSSA14, ASK14 and CY14 (see `gmpe`) at the station's exact
distances to the rupture. The residual is r = ln(sim/model); the bias B(T) is its mean over
the stations of a distance bin, against each model and against the mean of the three ln
medians. velmora's own records fill only periods below about 1 s: longer periods and PGV are
reported with `in_band` false. Broadband records (a scenario with a `[broadband]` section) take
the periods from the crossover's up from the low-frequency method, and PGV with them: those are
in band too.

A station whose horizontal records hold NaN or infinity, or have a component without motion,
has no measure to compare (its ln would be NaN or −∞): it is left out, its residuals NaN, and
named. Inputs beyond the range a model declares (a Vs30 above ASK14's, a station farther than
300 km) are named beside the bias they affect.
"""

import csv
import dataclasses
import itertools

import numpy as np

from ..files import replacing
from ..measures.station_measures import geometric_mean, measure_block
from ..scenario.distance import fault_distances
from ..scenario.model import crust_vs30_m_s
from . import gmpe

VALIDATION_PERIODS_S = (0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 1.0, 2.0, 3.0)
# Periods from this one up are beyond the band the method fills (above about 1 Hz).
LONGEST_PERIOD_IN_BAND_S = 0.5
DISTANCE_BINS_KM = (0.0, 10.0, 30.0, 60.0, 100.0, 200.0, np.inf)
MEASURES = ("RotD50", "geometric mean")


class NothingToCompare(ValueError):
    """Records in which no station has horizontal records that can be compared."""


@dataclasses.dataclass(frozen=True, eq=False)
class Validation:
    """Residuals of one run. `residual_ln[measure][model]` is (stations, 2 + periods), column 0
    PGA, the last PGV, NaN at the stations not `compared`; model "mean" is the mean of the three models' ln
    medians. `left_out` maps each reason a station was not compared to those stations' names;
    `outside_range` holds the models' inputs beyond their ranges at the compared stations
    (`gmpe.OutsideRange`)."""

    station_name: np.ndarray
    distances: object
    periods_s: np.ndarray
    vs30_m_s: float
    rupture: object
    sigma_ln: dict
    residual_ln: dict
    compared: np.ndarray
    left_out: dict
    outside_range: tuple

    # None for velmora's records alone, else the crossover (Hz) of broadband records.
    crossover_hz: float | None = None

    @property
    def labels(self):
        return ["PGA", *(f"{p:g}" for p in self.periods_s), "PGV"]

    def in_band(self):
        """Whether each column (PGA, the periods, PGV) lies in the band the records fill."""
        periods = np.asarray(self.periods_s, np.float64)
        filled = periods <= LONGEST_PERIOD_IN_BAND_S
        broadband = self.crossover_hz is not None
        if broadband:
            # At the crossover both halves count; from it up the low-frequency method fills it.
            filled |= periods * self.crossover_hz >= 1.0 - 1e-9
        return np.array([True, *filled, broadband])

    def bias(self, measure="RotD50", model="mean", select=None):
        """Mean residual per column (PGA, then each period) over the selected stations that
        were compared."""
        chosen = self.compared if select is None else self.compared & select
        return np.mean(self.residual_ln[measure][model][chosen], axis=0)

    def outside_range_text(self, select=None):
        """The inputs beyond a model's range at the selected stations, in one line ('' when
        there are none)."""
        chosen = self.compared if select is None else self.compared & select
        return "; ".join(
            gmpe.describe_outside_range(
                dataclasses.replace(found, stations=found.stations & chosen), self.station_name
            )
            for found in self.outside_range
            if (found.stations & chosen).any()
        )


class MissingPeriods(ValueError):
    """Measures taken at periods that lack some the comparison needs."""


def period_columns(periods_s, wanted_s):
    """The index in `periods_s` of each of `wanted_s`; `MissingPeriods` naming those absent."""
    columns, missing = [], []
    for period in wanted_s:
        found = np.flatnonzero(np.isclose(periods_s, period, rtol=1e-9, atol=0.0))
        columns.extend(found[:1])
        if not len(found):
            missing.append(f"{period:g}")
    if missing:
        raise MissingPeriods(f"the measures lack PSA at {', '.join(missing)} s")
    return np.array(columns, int)


def horizontal_measures(measures, periods_s):
    """{measure: (stations, 2 + periods)} in cm/s², column 0 PGA, the last PGV (cm/s), of a
    `StationMeasures`."""
    columns = period_columns(measures.periods_s, periods_s)
    return {
        "RotD50": np.column_stack(
            [
                measures.rotd50_pga_cm_s2,
                measures.rotd50_psa_cm_s2[:, columns],
                measures.rotd50_pgv_cm_s,
            ]
        ),
        "geometric mean": np.column_stack(
            [
                geometric_mean(measures.pga_cm_s2),
                geometric_mean(measures.psa_cm_s2)[:, columns],
                geometric_mean(measures.pgv_cm_s),
            ]
        ),
    }


def left_out_stations(measures):
    """{reason: station indices} of the stations whose horizontal records cannot be compared:
    a NaN or an infinity in a record makes its PGA so, and a record without motion has PGA 0."""
    pga = measures.pga_cm_s2[:2]
    finite = np.all(np.isfinite(pga), axis=0)
    moving = np.all(pga != 0, axis=0)
    reasons = {
        "NaN or infinity in the horizontal records": np.flatnonzero(~finite),
        "a horizontal record without motion": np.flatnonzero(finite & ~moving),
    }
    return {reason: index for reason, index in reasons.items() if len(index)}


def scenario_vs30_m_s(scenario):
    """The scenario's Vs30 (m/s): the `[site] vs30_m_s` key, else that of the crust's top."""
    given = getattr(scenario, "vs30_m_s", None)
    return float(given) if given is not None else crust_vs30_m_s(scenario.crust)


def validate(records, scenario, periods_s=VALIDATION_PERIODS_S):
    """A `Validation` of `records` (a run of `scenario`) against BSSA14, ASK14 and CY14, their
    measures taken first. Raises `NothingToCompare` when no station's horizontal records can be
    compared."""
    periods = np.asarray(periods_s, np.float64)
    with np.errstate(invalid="ignore"):
        measures = measure_block(records.acceleration, records.dt, periods)
    return validate_measures(measures, records.stations, scenario, periods)


def validate_measures(measures, stations, scenario, periods_s=VALIDATION_PERIODS_S):
    """A `Validation` of the `StationMeasures` of `stations` (a run of `scenario`), which must
    hold PSA at each of `periods_s` (`MissingPeriods` otherwise). Raises `NothingToCompare`
    when no station's horizontal records can be compared."""
    periods = np.asarray(periods_s, np.float64)
    measured = horizontal_measures(measures, periods)
    left_out = left_out_stations(measures)
    compared = np.ones(len(stations), bool)
    for index in left_out.values():
        compared[index] = False
    if not compared.any():
        raise NothingToCompare("no station has horizontal records that are finite and move")
    distances = fault_distances(scenario.segments, stations.latitude_deg, stations.longitude_deg)
    rupture = gmpe.rupture_of(scenario)
    vs30 = scenario_vs30_m_s(scenario)
    predictions = gmpe.predict(rupture, distances, vs30, periods)
    mean_ln = np.mean([ln for ln, _ in predictions.values()], axis=0)
    residual = {}
    for measure, values in measured.items():
        ln = np.full(mean_ln.shape, np.nan)
        ln[compared] = np.log(values[compared])
        residual[measure] = {"mean": ln - mean_ln, **{name: ln - m for name, (m, _) in predictions.items()}}
    outside = tuple(
        dataclasses.replace(found, stations=found.stations & compared)
        for found in gmpe.outside_ranges(rupture, distances, vs30)
        if (found.stations & compared).any()
    )
    return Validation(
        station_name=stations.name,
        distances=distances,
        periods_s=periods,
        vs30_m_s=vs30,
        rupture=rupture,
        sigma_ln={name: s for name, (_, s) in predictions.items()},
        residual_ln=residual,
        compared=compared,
        left_out={reason: tuple(str(n) for n in stations.name[index]) for reason, index in left_out.items()},
        outside_range=outside,
        crossover_hz=None
        if getattr(scenario, "broadband", None) is None
        else scenario.broadband.crossover_hz,
    )


def bin_label(low, high):
    return f"{low:g}-{high:g}" if np.isfinite(high) else f"{low:g}+"


def bias_rows(validation):
    """Rows of validation.csv: one per measure, column (PGA or period) and distance bin (and
    'all'), with the mean residual against each model and the mean of the three, each
    model's mean sigma over the same stations, and the inputs beyond a model's range there."""
    rupture_km = validation.distances.rupture_km
    bins = [("all", np.ones(len(rupture_km), bool))]
    bins += [
        (bin_label(lo, hi), (rupture_km >= lo) & (rupture_km < hi))
        for lo, hi in itertools.pairwise(DISTANCE_BINS_KM)
    ]
    rows = []
    in_band = validation.in_band()
    for measure in MEASURES:
        for k, label in enumerate(validation.labels):
            for name, select in bins:
                select = select & validation.compared
                if not select.any():
                    continue
                row = {
                    "measure": measure,
                    "period": label,
                    "in_band": bool(in_band[k]),
                    "distance_bin_km": name,
                    "stations": int(select.sum()),
                    "bias_ln": validation.bias(measure, "mean", select)[k],
                }
                for model in gmpe.MODEL_NAMES:
                    row[f"bias_ln_{model}"] = validation.bias(measure, model, select)[k]
                for model in gmpe.MODEL_NAMES:
                    row[f"sigma_ln_{model}"] = float(np.mean(validation.sigma_ln[model][select, k]))
                row["outside_model_range"] = validation.outside_range_text(select)
                rows.append(row)
    return rows


def write_validation_csv(path, validation):
    rows = bias_rows(validation)
    with replacing(path, "w") as handle:
        writer = csv.DictWriter(handle, fieldnames=list(rows[0]), lineterminator="\n")
        writer.writeheader()
        for row in rows:
            writer.writerow(
                {
                    key: f"{value:.4f}"
                    if isinstance(value, float)
                    else str(value).lower()
                    if isinstance(value, bool)
                    else value
                    for key, value in row.items()
                }
            )


def summary_line(validation):
    """One line: the RotD50 bias against the mean of the three models at PGA and a few periods,
    and the inputs beyond a model's range."""
    bias = validation.bias()
    broadband = validation.crossover_hz is not None
    periods = (0.1, 0.2, 1.0, 2.0, 3.0) if broadband else (0.1, 0.2, 1.0)
    shown = [("PGA", 0)] + [(f"{p:g} s", k + 1) for k, p in enumerate(validation.periods_s) if p in periods]
    if broadband:
        shown.append(("PGV", len(validation.labels) - 1))
    text = ", ".join(f"{label} {bias[k]:+.2f}" for label, k in shown)
    band = (
        f"broadband records: periods from {1.0 / validation.crossover_hz:g} s and PGV come from the "
        "low-frequency method"
        if broadband
        else "1 s and longer are outside the method's band"
    )
    r = validation.rupture
    compared, total = int(validation.compared.sum()), len(validation.station_name)
    stations = f"{compared} stations" if compared == total else f"{compared} of {total} stations"
    outside = validation.outside_range_text()
    return (
        f"validation: mean ln(sim/model) of RotD50 against BSSA14, ASK14 and CY14 "
        f"(Mw {r.magnitude:.2f} {r.mechanism}, Vs30 {validation.vs30_m_s:.0f} m/s, "
        f"{stations}): {text}; {band}" + (f"; outside a model's range: {outside}" if outside else "")
    )


def left_out_notes(validation):
    """One line per reason stations were left out of the comparison, naming them."""
    return [
        f"note: left out of the comparison, {reason}: {', '.join(names)}"
        for reason, names in validation.left_out.items()
    ]
