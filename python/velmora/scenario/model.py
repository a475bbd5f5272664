"""A parsed scenario: plain dataclasses of numbers and NumPy arrays, picklable as they are.

Grids are indexed (down_dip, along_strike): row 0 lies along the top edge of the segment and
column 0 at the start of the top edge. Units: degrees, km, km/s, g/cm³, s, cm (slip), bars.
"""

import dataclasses
import datetime

import numpy as np

from .labels import DEFAULT_NETWORK, DEFAULT_ORIGIN_TIME
from .stations import StationTable

SEGMENT_GEOMETRY = (
    "longitude_deg",
    "latitude_deg",
    "strike_deg",
    "dip_deg",
    "rake_deg",
    "top_depth_km",
    "subfault_length_km",
    "subfault_width_km",
    "hypocentre_along_strike_km",
    "hypocentre_down_dip_km",
)
SEGMENT_GRIDS = ("slip", "rise_time_s", "rupture_time_s", "stress_drop_bars")
CRUST_COLUMNS = (
    "thickness_km",
    "vp_km_s",
    "vsh_km_s",
    "density_g_cm3",
    "quality_factor_p",
    "quality_factor_s",
)


@dataclasses.dataclass(frozen=True, eq=False)
class Segment:
    """One rectangular fault segment. `longitude_deg`/`latitude_deg` locate the midpoint of
    its top edge; the hypocentre is measured along strike from the start of the top edge and
    down dip from the top edge."""

    longitude_deg: float
    latitude_deg: float
    strike_deg: float
    dip_deg: float
    rake_deg: float
    top_depth_km: float
    subfault_length_km: float
    subfault_width_km: float
    hypocentre_along_strike_km: float
    hypocentre_down_dip_km: float
    slip: np.ndarray
    rise_time_s: np.ndarray
    rupture_time_s: np.ndarray
    stress_drop_bars: np.ndarray
    # Added to every rupture time the engine sees: the scenario's pre-event time, by which the
    # engine's record (starting at its time 0) starts before the origin.
    rupture_delay_s: float = 0.0

    @property
    def shape(self):
        return self.slip.shape

    def keywords(self):
        """The keyword arguments of `_velmora.FaultSegment`."""
        values = {name: getattr(self, name) for name in SEGMENT_GEOMETRY}
        values.update({name: np.asarray(getattr(self, name), np.float32) for name in SEGMENT_GRIDS})
        if self.rupture_delay_s:
            values["rupture_time_s"] = values["rupture_time_s"] + np.float32(self.rupture_delay_s)
        return values


@dataclasses.dataclass(frozen=True, eq=False)
class Crust:
    """The 1-D velocity model from the surface down, and the shear velocity of the Moho."""

    thickness_km: np.ndarray
    vp_km_s: np.ndarray
    vsh_km_s: np.ndarray
    density_g_cm3: np.ndarray
    quality_factor_p: np.ndarray
    quality_factor_s: np.ndarray
    vs_moho_km_s: float

    @classmethod
    def build(cls, vs_moho_km_s, **columns):
        """A crust from sequences, each column in the element type the engine takes."""
        types = dict(
            thickness_km=np.float32,
            vp_km_s=np.float64,
            vsh_km_s=np.float64,
            density_g_cm3=np.float64,
            quality_factor_p=np.float32,
            quality_factor_s=np.float32,
        )
        return cls(
            vs_moho_km_s=float(vs_moho_km_s),
            **{name: np.asarray(columns[name], types[name]) for name in CRUST_COLUMNS},
        )

    def keywords(self):
        """The keyword arguments of `_velmora.VelocityModel1D`."""
        values = {name: getattr(self, name) for name in CRUST_COLUMNS}
        values["vs_moho_km_s"] = self.vs_moho_km_s
        return values


@dataclasses.dataclass(frozen=True, eq=False)
class Scenario:
    """Everything a run needs. `source`, `path`, `site` and `record` hold the keyword arguments
    of the `_velmora` classes of the same names (`SourceParameters`, `PathParameters`, ...).
    `network` and `origin_time` (UTC, time 0 of the records) label the exported records."""

    name: str
    source: dict
    path: dict
    site: dict
    record: dict
    segments: tuple
    crust: Crust
    stations: StationTable
    network: str = DEFAULT_NETWORK
    origin_time: datetime.datetime = DEFAULT_ORIGIN_TIME
    # Quiet time before the origin: `record["duration_s"]` and the segments' `rupture_delay_s`
    # include it, and the records' first sample lies at -pre_event_s.
    pre_event_s: float = 0.0
    vs30_m_s: float | None = None
    # The `[broadband]` section (a `broadband.Broadband`), or None for velmora's records alone.
    # Absent, it takes no part in the scenario's hash, which stays that of the runs before it.
    broadband: object = dataclasses.field(default=None, metadata={"hashed": "when set"})


def crust_vs30_m_s(crust):
    """Time-averaged shear velocity of the top 30 m of the crust, m/s."""
    remaining, time_s = 0.030, 0.0
    for thickness, vs in zip(crust.thickness_km, crust.vsh_km_s):
        step = remaining if thickness <= 0 else min(float(thickness), remaining)
        time_s += step / float(vs)
        remaining -= step
        if remaining <= 0:
            break
    return 1000.0 * 0.030 / time_s
