"""Per-station, per-component ground-motion values of a run."""

import dataclasses

import numpy as np

from ..records.records import COMPONENTS
from ..scenario.distance import fault_distances
from ..scenario.hypocentre import station_distances_km
from ..scenario.stations import StationTable
from . import spectra
from .quality import FLAGS, RecordFlags, check_records


@dataclasses.dataclass(frozen=True, eq=False)
class Summary:
    """Arrays shaped (component, station[, period]); accelerations in cm/s², velocity in cm/s,
    displacement in cm, distances (one per station) in km; `stations` and `components` name the rows and columns.
    `rupture_distance_km` (Rrup), `joyner_boore_distance_km` (Rjb), `rx_km` and `ry0_km` are
    measured to the rupture's rectangles; `flags` holds the checks of each station's record."""

    periods_s: np.ndarray
    rupture_distance_km: np.ndarray
    pga_cm_s2: np.ndarray
    pgv_cm_s: np.ndarray
    pgd_cm: np.ndarray
    psa_cm_s2: np.ndarray
    hypocentral_distance_km: np.ndarray
    epicentral_distance_km: np.ndarray
    stations: StationTable
    components: tuple
    joyner_boore_distance_km: np.ndarray
    rx_km: np.ndarray
    ry0_km: np.ndarray
    flags: RecordFlags

    def to_dataframe(self):
        """A `pandas.DataFrame` of one row per station and component (the components of a
        station together): the station's name, position and distances, then PGA, PGV and a
        PSA column per period (`psa_{T}s_cm_s2`)."""
        repeat = len(self.components)
        columns = {
            "station": np.repeat(np.asarray(self.stations.name, str), repeat),
            "component": np.tile(np.asarray(self.components, str), len(self.stations)),
        }
        for name, values in (
            ("latitude_deg", self.stations.latitude_deg),
            ("longitude_deg", self.stations.longitude_deg),
            ("rupture_distance_km", self.rupture_distance_km),
            ("hypocentral_distance_km", self.hypocentral_distance_km),
            ("epicentral_distance_km", self.epicentral_distance_km),
            ("joyner_boore_distance_km", self.joyner_boore_distance_km),
            ("rx_km", self.rx_km),
            ("ry0_km", self.ry0_km),
        ):
            columns[name] = np.repeat(np.asarray(values, np.float64), repeat)
        # Values are held (component, station); the rows run station by station.
        columns["pga_cm_s2"] = self.pga_cm_s2.T.ravel()
        columns["pgv_cm_s"] = self.pgv_cm_s.T.ravel()
        columns["pgd_cm"] = self.pgd_cm.T.ravel()
        for p, period in enumerate(self.periods_s):
            columns[period_label(period)] = self.psa_cm_s2[:, :, p].T.ravel()
        for flag in FLAGS:
            columns[flag] = np.repeat(getattr(self.flags, flag), repeat)
        import pandas as pd

        return pd.DataFrame(columns)


def select_stations(summary, index):
    """The `Summary` of the stations at `index` (a slice or an index array) alone."""
    fixed = ("periods_s", "components")
    chosen = {}
    for field in dataclasses.fields(summary):
        value = getattr(summary, field.name)
        if field.name in fixed:
            chosen[field.name] = value
        elif isinstance(value, (StationTable, RecordFlags)):
            chosen[field.name] = type(value)(
                **{f.name: getattr(value, f.name)[index] for f in dataclasses.fields(value)}
            )
        else:
            # Per station (station) or per component (component, station[, period]).
            chosen[field.name] = value[index] if value.ndim == 1 else value[:, index]
    return Summary(**chosen)


def period_label(period_s):
    return f"psa_{period_s:g}s_cm_s2"


def summarise(records, segments, periods_s=spectra.STANDARD_PERIODS_S):
    """PGA, PGV, PGD and 5 %-damped PSA of every record, and each station's distances. PGD is
    that of the records as they are: of velmora's own records, whose long periods carry no
    physics, it is no measure of the ground's displacement (see `records.STOCHASTIC`)."""
    acc = records.acceleration
    return _summary(
        segments,
        records.stations,
        tuple(records.components),
        periods_s=np.asarray(periods_s, np.float64),
        pga_cm_s2=spectra.peak_ground_acceleration(acc),
        pgv_cm_s=spectra.peak_ground_velocity(acc, records.dt),
        pgd_cm=spectra.peak_ground_displacement(acc, records.dt),
        psa_cm_s2=spectra.pseudo_spectral_acceleration(acc, records.dt, periods_s),
        flags=check_records(acc, records.dt),
    )


def summary_of_measures(measures, stations, segments, components=COMPONENTS):
    """The `Summary` of a run from its `StationMeasures` (see `station_measures`) rather than
    its records: the same values as `summarise` at the measures' periods."""
    return _summary(
        segments,
        stations,
        tuple(components),
        periods_s=measures.periods_s,
        pga_cm_s2=measures.pga_cm_s2,
        pgv_cm_s=measures.pgv_cm_s,
        pgd_cm=measures.pgd_cm,
        psa_cm_s2=measures.psa_cm_s2,
        flags=measures.flags,
    )


def _summary(segments, stations, components, **measured):
    distances = station_distances_km(segments, stations.latitude_deg, stations.longitude_deg)
    fault = fault_distances(segments, stations.latitude_deg, stations.longitude_deg)
    return Summary(
        stations=stations,
        components=components,
        joyner_boore_distance_km=fault.joyner_boore_km,
        rx_km=fault.rx_km,
        ry0_km=fault.ry0_km,
        **measured,
        **distances,
    )


def horizontal_mean(values):
    """Geometric mean of the two horizontal components (rows 0 and 1)."""
    return np.sqrt(values[0] * values[1])
