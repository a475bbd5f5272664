"""Figures of the reference scenario (bench/reference.py) taken through the Python package:

- the two-thread ratio of `velmora.simulate` (the thread pool of `velmora run`) at 8 and 32
  stations: wall time on one thread over wall time on two;
- the engine against a batched NumPy version of the same spectral work, by CPU time per station;
- peak resident memory of this process before and after the engine's runs.

The NumPy version synthesises, for every placed pair of the engine's stations (their transform
lengths read from the file written by station_report), the three components' windowed noise,
its trend removal, transform and target amplitude, site gain, horizontal and vertical conical
radiation with 1000 samples each, inverse transform, fade and accumulation, batched over the
pairs of each length. It leaves out the geometry and the Green's functions, which only favours it.

Usage: python bench/threads_and_numpy.py PAIR_LENGTHS_FILE [--repeat N]
"""

import argparse
import collections
import resource
import time

import numpy as np
from reference import reference_scenario

import velmora

DT = np.float32(0.01)
NDATA = 10000
CONICAL = 1000


def wall_seconds(run):
    started = time.perf_counter()
    run()
    return time.perf_counter() - started


def cpu_seconds(run):
    started = time.process_time()
    run()
    return time.process_time() - started


def detrend(a):
    """Adds the linear trend that zeroes the trapezoid velocity and displacement at the end."""
    n = a.shape[-1]
    h, d = DT * 0.5, DT * DT * 0.5 / 3
    steps = a[..., :-1] + a[..., 1:]
    velocity = np.cumsum(steps, axis=-1) * h
    ve = velocity[..., -1:]
    de = DT * (velocity[..., :-1].sum(axis=-1, keepdims=True)) + d * (2 * a[..., :-1] + a[..., 1:]).sum(
        axis=-1, keepdims=True
    )
    t = (n - 1) * DT
    c1 = ((-3 / t) * de + ve) * (2 / t)
    c2 = ((2 / t) * de - ve) * (6 / t) / t
    a[..., 2:] += c1 + np.arange(2, n, dtype=np.float32) * c2 * DT


def pattern(strike, dip, rake, azimuth, takeoff):
    """SH and SV radiation coefficients."""
    sl, cl, sd, cd = np.sin(rake), np.cos(rake), np.sin(dip), np.cos(dip)
    si, ci, phi = np.sin(takeoff), np.cos(takeoff), azimuth - strike
    sp, cp = np.sin(phi), np.cos(phi)
    sh = (
        cl * cd * ci * sp
        + cl * sd * si * (cp * cp - sp * sp)
        + sl * (cd * cd - sd * sd) * ci * cp
        - 2 * sd * cd * sl * si * sp * cp
    )
    sv = (
        (ci * ci - si * si) * ((cd * cd - sd * sd) * sl * sp - cd * cl * cp)
        + 2 * si * ci * cl * sd * sp * cp
        - 2 * sd * sl * cd * si * ci * (1 + sp * sp)
    )
    return sh, sv


def numpy_pairs(np2, count, rng, record, uniform_a, uniform_b):
    """count pairs of transform length np2, added into record."""
    fold = np2 // 2 + 1
    f = np.arange(fold, dtype=np.float32) / (np2 * DT)
    t = np.arange(np2, dtype=np.float32) * DT
    window = rng.uniform(5, np2 * DT / 2, (count, 1)).astype(np.float32)
    b = np.float32(1.2531499)
    c = (b / 0.2) / window
    envelope = t**b * np.exp(-c * t)
    noise = rng.standard_normal((count, 3, np2), dtype=np.float32)
    detrend(noise)
    spectrum = np.fft.rfft(noise * envelope[:, None, :], axis=-1).astype(np.complex64)
    amp = 1 / (DT * np.sqrt((np.abs(spectrum) ** 2).mean(axis=-1, keepdims=True)))
    corner = rng.uniform(0.5, 2, (count, 1)).astype(np.float32)
    distance = rng.uniform(5e5, 6e6, (count, 1)).astype(np.float32)
    omega = f * np.float32(2 * np.pi)
    target = omega**2 / ((f / corner) ** 2 + 1) * np.exp(-np.pi * (f**0.4 * 0.02 + 0.03 * f)) / distance
    gain = np.exp(np.interp(np.log(f[1:]), np.linspace(-4.6, 4.2, 20), np.linspace(0.5, 0.1, 20)))
    target[:, 1:] *= gain.astype(np.float32)
    spectrum *= (target * 1e-20)[:, None, :] * amp

    angles = np.array([np.pi / 2, np.pi / 4, np.pi / 2], np.float32)
    takeoff = rng.uniform(1.8, 2.8, (count, 1)).astype(np.float32)
    azimuth = rng.uniform(0, 6, (count, 1)).astype(np.float32)
    u = (0.5 - rng.random((5, count, 2, CONICAL), dtype=np.float32)) * np.float32(np.pi / 2)
    az = azimuth[:, :, None] + u[1]
    sh, sv = pattern(angles[0] + u[2], angles[1] + u[3], angles[2] + u[4], az, takeoff[:, :, None] + u[0])
    component = np.array([-np.pi / 2, 0], np.float32)[None, :, None]
    horizontal = np.sqrt(((sh * np.sin(component - az) + sv * np.cos(component - az)) ** 2).mean(axis=-1))
    t_min = np.maximum(takeoff - 0.6981317, np.pi / 2)
    t_max = np.minimum(takeoff + 0.6981317, np.pi)
    cone = np.arccos(uniform_a * np.cos(t_max) + (1 - uniform_a) * np.cos(t_min))
    _, sv_cone = pattern(angles[0], angles[1], angles[2], uniform_b * np.float32(2 * np.pi), cone)
    vertical = np.abs(sv_cone * np.sin(cone)).mean(axis=-1) * 0.5
    w = np.clip(np.log(np.maximum(f, 0.5) * 2) / 1.3862944, 0, 1)
    radiation = np.concatenate(
        [horizontal[:, :, None] * w, np.broadcast_to(vertical[:, None, None], (count, 1, fold))], axis=1
    )
    series = np.fft.irfft(spectrum * radiation, n=np2, axis=-1).astype(np.float32) / (np2 * 0.4473)
    m = np2 // 10
    series[..., np2 - m :] *= (np.cos(np.arange(1, m + 1, dtype=np.float32) * np.pi / m) + 1) * 0.5
    starts = rng.integers(0, NDATA, count)
    for pair, start in enumerate(starts):
        kept = min(np2, NDATA - start)
        record[:, start : start + kept] += series[pair, :, :kept]


def numpy_stations(lengths, stations):
    rng = np.random.default_rng(1)
    uniform_a = rng.random(CONICAL, dtype=np.float32)
    uniform_b = rng.random(CONICAL, dtype=np.float32)
    records = np.zeros((stations, 3, NDATA), np.float32)
    per_station = collections.Counter(lengths)
    for record in records:
        for np2, count in per_station.items():
            numpy_pairs(np2, max(1, round(count / stations)), rng, record, uniform_a, uniform_b)
    return records


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "pair_lengths", help="file written by station_report: the station count, then one length a line"
    )
    parser.add_argument("--repeat", type=int, default=2, help="timed runs of each kind (default 2)")
    args = parser.parse_args()
    with open(args.pair_lengths) as lines:
        stations, *lengths = (int(line) for line in lines)

    rss_before_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    for count in (8, 32):
        scenario = reference_scenario(count)
        one = min(wall_seconds(lambda s=scenario: velmora.simulate(s, threads=1)) for _ in range(args.repeat))
        two = min(wall_seconds(lambda s=scenario: velmora.simulate(s, threads=2)) for _ in range(args.repeat))
        print(
            f"{count:2d} stations through velmora's thread pool: 1 thread {one:6.2f} s, 2 threads {two:6.2f} s, "
            f"ratio {one / two:.2f}"
        )
    rss_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

    scenario = reference_scenario(stations)
    engine = (
        min(cpu_seconds(lambda: velmora.simulate(scenario, threads=1)) for _ in range(args.repeat)) / stations
    )
    numpy = min(cpu_seconds(lambda: numpy_stations(lengths, stations)) for _ in range(args.repeat)) / stations
    print(
        f"CPU time per station: engine {1e3 * engine:.1f} ms, batched NumPy {1e3 * numpy:.1f} ms, "
        f"engine {numpy / engine:.2f}x faster"
    )
    print(
        f"peak RSS of this process: {rss_before_mib:.1f} MiB before the engine's runs, {rss_mib:.1f} MiB after "
        f"(32 stations' records: {3 * 32 * NDATA * 4 / 2**20:.1f} MiB)"
    )


if __name__ == "__main__":
    main()
