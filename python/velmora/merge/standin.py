"""A demonstration stand-in for low-frequency records, so that the demo can show a broadband
merge without external data. It is not a low-frequency method: no layering, no surface waves,
no near field, no radiation pattern, no attenuation. Real use reads the records of a
deterministic method.

Model: the far-field S pulse of a point source at the moment centroid of the slip (the
slip-weighted mean of the subfault centres, rupturing at the slip-weighted mean rupture time),
with Brune's moment-rate function

    Ṁ(t) = M0 · ωc² · t · exp(−ωc t),   ωc = 2π fc,   fc = 4.906e6 · β · (Δσ / M0)^(1/3)

(M0 dyne-cm, β km/s, Δσ bars: the slip-weighted mean stress drop), giving the displacement

    u(t) = C · Ṁ(t − t_S) / (4π ρ β³ r)

with r the distance to the centroid, ρ and β those of the layer holding it, and t_S = r / β
(far rays travel mostly at depth, where the crust is as fast as at the source). C = 0.63 (a
mean S radiation coefficient) × 2 (free surface) × 1/√2 (S split evenly into SH and SV). SH is
the transverse component; SV, arriving at the incidence i from the vertical given by Snell's
law for the straight ray (sin i = β_surface/β · horizontal distance/r), splits into radial
SV·cos i and vertical SV·sin i. The records are velocity (cm/s) at a sampling interval of
0.05 s, written as SAC files with their orientation (cmpaz, cmpinc), back-azimuth and origin
time (o = 0) in the header, so that the demo reads them as it would read a user's records.
"""

import pathlib

import numpy as np

from ..scenario.distance import subfault_centres, surface_distance_km
from ..scenario.slip import segment_moment
from .orientation import back_azimuth_deg

STANDIN_DT_S = 0.05
STANDIN_UNIT = "cm/s"
S_RADIATION = 0.63
FREE_SURFACE = 2.0
KM_TO_CM = 1e5


def _centroid(segments):
    """Latitude, longitude (deg), depth (km) and rupture time (s) of the slip-weighted centroid."""
    weights, values = [], []
    for segment in segments:
        latitude, longitude, depth = subfault_centres(segment)
        weights.append(np.asarray(segment.slip, np.float64).ravel())
        values.append(
            np.stack(
                [
                    latitude.ravel(),
                    longitude.ravel(),
                    depth.ravel(),
                    np.asarray(segment.rupture_time_s, np.float64).ravel(),
                ]
            )
        )
    weights = np.concatenate(weights)
    return np.concatenate(values, axis=1) @ weights / weights.sum()


def _layer_at(crust, depth_km):
    """Index of the layer holding `depth_km` (the deepest one below the last boundary)."""
    bottoms = np.cumsum(np.asarray(crust.thickness_km, np.float64)[:-1])
    return int(np.searchsorted(bottoms, depth_km))


def _stress_drop_bars(segments):
    slip = np.concatenate([np.asarray(s.slip, np.float64).ravel() for s in segments])
    drop = np.concatenate([np.asarray(s.stress_drop_bars, np.float64).ravel() for s in segments])
    return float(slip @ drop / slip.sum())


def standin_velocity(scenario, dt=STANDIN_DT_S):
    """Velocity (cm/s) shaped (station, radial/transverse/vertical, sample) from time 0 at the
    origin time, and each station's back-azimuth (deg) to the centroid."""
    latitude, longitude, depth_km, rupture_s = _centroid(scenario.segments)
    crust = scenario.crust
    layer = _layer_at(crust, depth_km)
    beta_km_s, rho = float(crust.vsh_km_s[layer]), float(crust.density_g_cm3[layer])
    moment = sum(segment_moment(s, crust) for s in scenario.segments)
    corner_hz = 4.906e6 * beta_km_s * (_stress_drop_bars(scenario.segments) / moment) ** (1.0 / 3.0)
    omega = 2.0 * np.pi * corner_hz
    stations = scenario.stations
    horizontal_km = surface_distance_km(latitude, longitude, stations.latitude_deg, stations.longitude_deg)
    distance_km = np.hypot(horizontal_km, depth_km)
    arrival_s = rupture_s + distance_km / beta_km_s
    sin_incidence = np.minimum(float(crust.vsh_km_s[0]) / beta_km_s * horizontal_km / distance_km, 1.0)
    split = np.stack([np.sqrt(1.0 - sin_incidence**2), np.ones_like(sin_incidence), sin_incidence], axis=1)
    scale = (
        S_RADIATION
        * FREE_SURFACE
        / np.sqrt(2.0)
        * moment
        / (4.0 * np.pi * rho * (beta_km_s * KM_TO_CM) ** 3 * distance_km * KM_TO_CM)
    )
    t = np.arange(round(scenario.record["duration_s"] / dt)) * dt
    tau = np.clip(t[None, :] - arrival_s[:, None], 0.0, None)
    # d/dt of Ṁ(τ)/M0 = ωc² τ exp(−ωc τ): the velocity pulse, zero before the arrival.
    pulse = omega**2 * (1.0 - omega * tau) * np.exp(-omega * tau) * (tau > 0.0)
    velocity = (scale[:, None] * split)[:, :, None] * pulse[:, None, :]
    back_azimuth = np.array(
        [
            back_azimuth_deg(float(la), float(lo), (latitude, longitude))
            for la, lo in zip(stations.latitude_deg, stations.longitude_deg)
        ]
    )
    return velocity, back_azimuth


def write_standin(scenario, directory, dt=STANDIN_DT_S):
    """One SAC file per station and component (R, T, Z) in `directory`; returns their paths."""
    from obspy import Trace, UTCDateTime

    from ..output.seismic_files import file_stems

    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    velocity, back_azimuth = standin_velocity(scenario, dt)
    paths = []
    for i, (name, stem) in enumerate(zip(scenario.stations.name, file_stems(scenario.stations.name))):
        orientations = {
            "R": ((back_azimuth[i] + 180.0) % 360.0, 90.0),
            "T": ((back_azimuth[i] + 270.0) % 360.0, 90.0),
            "Z": (0.0, 0.0),
        }
        for c, (component, (azimuth, incidence)) in enumerate(orientations.items()):
            trace = Trace(
                data=velocity[i, c].astype(np.float32),
                header=dict(station=str(name), channel=f"BX{component}", delta=dt, starttime=UTCDateTime(0)),
            )
            trace.stats.sac = dict(o=0.0, b=0.0, baz=float(back_azimuth[i]), cmpaz=azimuth, cmpinc=incidence)
            path = directory / f"{stem}.BX{component}.sac"
            trace.write(str(path), format="SAC")
            paths.append(path)
    return paths
