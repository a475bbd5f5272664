"""The limits of a crossover between low-frequency records and velmora's: what the filters of
a broadband merge can make, and what the records on each side must cover.

Notation: fc crossover frequency (Hz), n order of the zero-phase Butterworth filters, whose
low-pass weight is G_lp = 1 / (1 + (f/fc)^2n). The merge itself is `velmora.merge.filters`; these
checks live here, beside the scenario, so that a scenario's `[broadband]` section is refused
when it is loaded, before anything is simulated.
"""

import math

import numpy as np

# The low-pass weight below which the low-frequency records no longer count.
NEGLIGIBLE_WEIGHT = 0.01
# Butterworth designs overflow from about order 450 (at the sampling of velmora's records);
# no merge needs more than a few tens.
MAX_ORDER = 100
# The filters run between pads of zeros as long as they take to come to rest: a crossover or
# order for which that is more than this many record lengths filters mostly zeros (a crossover
# of 1e-9 Hz would pad 60-s records with 270 years of them).
MAX_PAD_RECORD_LENGTHS = 10
# The pad of zeros on each side of a record outlasts the filter's impulse response down to this
# fraction of its peak, so that the filter starts and ends at rest and the two weights add to one
# to this precision on the record itself, not only far from its ends.
TAIL_FRACTION = 1e-9


def lowpass_reach_hz(crossover_hz, order):
    """Frequency above which the low-frequency records have less than NEGLIGIBLE_WEIGHT."""
    return crossover_hz * (1.0 / NEGLIGIBLE_WEIGHT - 1.0) ** (1.0 / (2 * order))


def settling_s(crossover_hz, order):
    """Time after which the filters' response has fallen to TAIL_FRACTION, from the slowest pole
    of the analogue Butterworth filter, whose real part is −2π fc sin(π/2n). It is the digital
    filter's settling to within a sample for crossovers well below the Nyquist frequency, and
    unlike it can be computed for any crossover, however small."""
    return math.log(1.0 / TAIL_FRACTION) / (2.0 * math.pi * crossover_hz * math.sin(math.pi / (2 * order)))


def check_order(order):
    if isinstance(order, bool) or not isinstance(order, (int, np.integer)) or not 1 <= order <= MAX_ORDER:
        raise ValueError(f"order: expected a whole number from 1 to {MAX_ORDER}, got {order!r}")


def check_crossover(crossover_hz, order, dt, low_frequency_dt, record_s):
    """Refuse a crossover the filters cannot make or the low-frequency records cannot feed, or
    whose filters would not come to rest within a few lengths `record_s` of the records."""
    check_order(order)
    if not np.isfinite(crossover_hz) or crossover_hz <= 0.0:
        raise ValueError(f"crossover_hz: expected a positive frequency, got {crossover_hz!r}")
    reach = lowpass_reach_hz(crossover_hz, order)
    for what, interval in (("velmora's records", dt), ("the low-frequency records", low_frequency_dt)):
        nyquist = 0.5 / interval
        if reach >= nyquist:
            raise ValueError(
                f"crossover {crossover_hz:g} Hz: the low-pass of order {order} keeps weight up to "
                f"{reach:.3g} Hz, beyond the Nyquist frequency {nyquist:g} Hz of {what}"
            )
    settling = settling_s(crossover_hz, order)
    if settling > MAX_PAD_RECORD_LENGTHS * record_s:
        raise ValueError(
            f"crossover {crossover_hz:g} Hz: the filters of order {order} take {settling:.3g} s to "
            f"come to rest, over {MAX_PAD_RECORD_LENGTHS} times the records' {record_s:g} s; "
            "raise the crossover or lower the order"
        )
