"""The checks of each station's record: silent, starts mid-motion, cut off at the end."""

import numpy as np
import pytest

from velmora.measures.quality import EDGE_FRACTION, check_records, flag_lines

DT = 0.01
N = 1000  # 10 s


def burst(start_s, length_s=2.0, amplitude=1.0):
    """A sine burst of `length_s` from `start_s`, zero elsewhere."""
    t = np.arange(N) * DT
    inside = (t >= start_s) & (t < start_s + length_s)
    return np.where(inside, amplitude * np.sin(2 * np.pi * 5.0 * t), 0.0)


def three(e, n=None, z=None):
    zero = np.zeros(N)
    return np.stack([e, zero if n is None else n, zero if z is None else z])


CASES = [
    # (name, components, silent, starts mid-motion, cut off at end)
    ("a whole motion", three(burst(4.0)), False, False, False),
    ("all zero", three(np.zeros(N)), True, False, False),
    ("motion from the first sample", three(burst(0.0)), False, True, False),
    ("motion to the last sample", three(burst(8.5)), False, False, True),
    ("only the vertical starts early", three(burst(4.0), burst(4.0), burst(0.3)), False, True, False),
    (
        "first second just below the threshold",
        three(burst(4.0) + burst(0.0, 1.0, 0.99 * EDGE_FRACTION)),
        False,
        False,
        False,
    ),
    (
        "first second just above the threshold",
        three(burst(4.0) + burst(0.0, 1.0, 1.2 * EDGE_FRACTION)),
        False,
        True,
        False,
    ),
]


@pytest.mark.parametrize("name, acc, silent, starts, ends", CASES, ids=[c[0] for c in CASES])
def test_each_case_is_flagged_alone(name, acc, silent, starts, ends):
    flags = check_records(acc[:, None, :].astype(np.float32), DT)
    assert (flags.silent[0], flags.starts_mid_motion[0], flags.cut_off_at_end[0]) == (silent, starts, ends)


def test_one_line_per_case_names_its_stations():
    acc = np.stack([three(burst(4.0)), three(np.zeros(N)), three(burst(0.0)), three(burst(0.0))], axis=1)
    flags = check_records(acc, DT)
    lines = flag_lines(flags, ["OK", "QUIET", "EARLY1", "EARLY2"])
    assert len(lines) == 2
    assert "1 station(s) silent" in lines[0] and lines[0].endswith(": QUIET")
    assert "2 station(s) starts mid motion" in lines[1] and "pre_event_s" in lines[1]
    assert lines[1].endswith(": EARLY1, EARLY2")
