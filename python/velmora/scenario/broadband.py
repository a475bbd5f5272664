"""The `[broadband]` section of a scenario: merge velmora's records with the records of the
low-frequency method at a crossover.

Below the crossover the records come from the low-frequency method (kinematic finite-fault
synthesis in the 1-D crust, band-limited to `fmax_hz`), above it from velmora's stochastic
method; the zero-phase Butterworth filters of the merge give each frequency weights adding to one.
A section the band cannot support is refused here, when the scenario is loaded: the low-frequency
records must hold their full amplitude wherever their weight is not small, and the filters must
come to rest within a few record lengths (see `crossover`).
"""

import dataclasses

from . import crossover

DEFAULT_CROSSOVER_HZ = 0.5
DEFAULT_ORDER = 4
DEFAULT_FMAX_HZ = 1.0
# The low-frequency records are flat up to this fraction of their fmax_hz and tapered to zero
# at fmax_hz: the crossover, where they carry half the merged motion, must lie in the flat part.
FLAT_FRACTION = 0.5


@dataclasses.dataclass(frozen=True)
class Broadband:
    """Merge at `crossover_hz` with filters of `order`; the low-frequency records are computed
    up to `fmax_hz`."""

    crossover_hz: float = DEFAULT_CROSSOVER_HZ
    order: int = DEFAULT_ORDER
    fmax_hz: float = DEFAULT_FMAX_HZ


def parse_broadband(table, record):
    """The checked `Broadband` of the `[broadband]` table; `record` holds the engine's record
    keywords (the sampling interval and the length, pre-event time included)."""
    section = Broadband(
        crossover_hz=table.number("crossover_hz", DEFAULT_CROSSOVER_HZ, positive=True),
        order=table.integer("order", DEFAULT_ORDER, minimum=1, maximum=crossover.MAX_ORDER),
        fmax_hz=table.number("fmax_hz", DEFAULT_FMAX_HZ, positive=True),
    )
    table.finish(("crossover_hz", "order", "fmax_hz"))
    _check_band(table, section, float(record["dt"]), float(record["duration_s"]))
    return section


def _check_band(table, section, dt, record_s):
    fc, order, fmax = section.crossover_hz, section.order, section.fmax_hz
    flat_top = FLAT_FRACTION * fmax
    if fc > flat_top:
        raise table.error(
            "crossover_hz",
            f"expected a crossover at most {flat_top:g} Hz, where the low-frequency records (fmax_hz "
            f"{fmax:g}) are still at full amplitude, got {fc:g} Hz; lower crossover_hz or raise fmax_hz "
            f"to at least {fc / FLAT_FRACTION:g}",
        )
    reach = crossover.lowpass_reach_hz(fc, order)
    if reach > fmax:
        raise table.error(
            "fmax_hz",
            f"expected at least {reach:.3g} Hz, where the low-pass of order {order} at the crossover "
            f"{fc:g} Hz falls to {crossover.NEGLIGIBLE_WEIGHT:g} (above fmax_hz the low-frequency records "
            f"hold nothing), got {fmax:g} Hz; raise fmax_hz, raise the order or lower crossover_hz",
        )
    nyquist = 0.5 / dt
    if fmax > nyquist:
        raise table.error(
            "fmax_hz",
            f"expected at most {nyquist:g} Hz, the Nyquist frequency of the records (record.dt {dt:g} s), "
            f"got {fmax:g} Hz",
        )
    settling = crossover.settling_s(fc, order)
    if settling > crossover.MAX_PAD_RECORD_LENGTHS * record_s:
        raise table.error(
            "crossover_hz",
            f"the filters of order {order} at {fc:g} Hz take {settling:.3g} s to come to rest, over "
            f"{crossover.MAX_PAD_RECORD_LENGTHS} times the records' {record_s:g} s; raise crossover_hz "
            "or lower the order",
        )
