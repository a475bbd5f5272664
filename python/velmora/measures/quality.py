"""Checks that each station's record holds a whole, non-empty motion.

Three cases are flagged, each per station over its three components:
- silent: every sample is zero (no subfault's signal reached the record, for example a
  station too far for the record's length);
- starts mid-motion: in some component the first second already exceeds `EDGE_FRACTION` of
  that component's PGA, so the motion began before the record did (lengthen
  `[record] pre_event_s`);
- cut off at the end: in some component the last second still exceeds `EDGE_FRACTION` of its
  PGA, so the motion goes on after the record ends (lengthen `[record] duration_s`).
"""

import dataclasses

import numpy as np

from .spectra import peak_ground_acceleration

EDGE_FRACTION = 0.05
EDGE_S = 1.0
FLAGS = ("silent", "starts_mid_motion", "cut_off_at_end")
REMEDY = {
    "silent": "all-zero records",
    "starts_mid_motion": "motion already in the first second; lengthen [record] pre_event_s",
    "cut_off_at_end": "motion still in the last second; lengthen [record] duration_s",
}


@dataclasses.dataclass(frozen=True, eq=False)
class RecordFlags:
    """One boolean per station for each flag."""

    silent: np.ndarray
    starts_mid_motion: np.ndarray
    cut_off_at_end: np.ndarray

    def stations(self, flag, names):
        return [str(n) for n, set_ in zip(names, getattr(self, flag)) if set_]


def check_records(acceleration, dt):
    """`RecordFlags` of an acceleration array (component, station, sample)."""
    acc = np.asarray(acceleration)
    edge = max(1, round(EDGE_S / dt))
    pga = peak_ground_acceleration(acc)
    silent = np.all(pga == 0, axis=0)
    with np.errstate(invalid="ignore"):
        starts = np.any(peak_ground_acceleration(acc[..., :edge]) > EDGE_FRACTION * pga, axis=0)
        ends = np.any(peak_ground_acceleration(acc[..., -edge:]) > EDGE_FRACTION * pga, axis=0)
    return RecordFlags(silent=silent, starts_mid_motion=starts & ~silent, cut_off_at_end=ends & ~silent)


def flag_lines(flags, names):
    """One line per flag that any station carries, naming the stations."""
    lines = []
    for flag in FLAGS:
        flagged = flags.stations(flag, names)
        if flagged:
            shown = ", ".join(flagged[:10]) + (f" and {len(flagged) - 10} more" if len(flagged) > 10 else "")
            lines.append(
                f"warning: {len(flagged)} station(s) {flag.replace('_', ' ')} ({REMEDY[flag]}): {shown}"
            )
    return lines
