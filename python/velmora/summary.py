"""Per-station, per-component ground-motion values of a run."""

import dataclasses

import numpy as np

from . import spectra
from .distance import rupture_distance_km


@dataclasses.dataclass(frozen=True, eq=False)
class Summary:
    """Arrays shaped (component, station[, period]); accelerations in cm/s², velocity in cm/s."""

    periods_s: np.ndarray
    rupture_distance_km: np.ndarray
    pga_cm_s2: np.ndarray
    pgv_cm_s: np.ndarray
    psa_cm_s2: np.ndarray


def summarise(records, segments, periods_s=spectra.STANDARD_PERIODS_S):
    """PGA, PGV and 5 %-damped PSA of every record, and each station's rupture distance."""
    acc = records.acceleration
    stations = records.stations
    return Summary(
        periods_s=np.asarray(periods_s, np.float64),
        rupture_distance_km=rupture_distance_km(segments, stations.latitude_deg, stations.longitude_deg),
        pga_cm_s2=spectra.peak_ground_acceleration(acc),
        pgv_cm_s=spectra.peak_ground_velocity(acc, records.dt),
        psa_cm_s2=spectra.pseudo_spectral_acceleration(acc, records.dt, periods_s),
    )


def horizontal_mean(values):
    """Geometric mean of the two horizontal components (rows 0 and 1)."""
    return np.sqrt(values[0] * values[1])
