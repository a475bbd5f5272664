"""The figures docs/broadband.md gives for broadband records: velmora's records merged with the
low-frequency method's, as `velmora run` merges them for a scenario with a `[broadband]` section.

    nice .venv/bin/python validation/broadband_demo.py [--standard-set] [--threads 2] \\
        [--crossover-hz 0.5] [--fmax-hz 1]

On the demo (default) or on the six events of `standard_set.py` (`--standard-set`, default
parameters), each merged at the section's defaults (0.5 Hz, order 4, low-frequency band to 1 Hz)
or at the crossover and band top given, at the stations 5-100 km from the rupture, per event:

- the bias, mean ln(sim/model) of RotD50 against the mean of BSSA14, ASK14 and CY14, of the
  broadband records at 1, 2 and 3 s and PGV (target: within ±0.3);
- the change of the bias at PGA and 0.01-0.5 s from velmora's records to the broadband ones
  (target: within ±0.05);
- over the crossover octave (fc/√2 to fc√2), the broadband horizontal Fourier amplitude (RMS of
  the two horizontals, smoothed over ±1/20 decade) over the low-frequency records' below fc and
  over velmora's above it, lowest, median and highest over stations and frequencies (target:
  0.7-1.4), and the two inputs' ratio at fc, which sets how far the merge must depart from one.
"""

import argparse
import dataclasses
import time

import numpy as np

import velmora
from velmora.cli.command import demo_scenario
from velmora.merge import hybrid
from velmora.merge.plots import horizontal_spectra
from velmora.scenario.broadband import Broadband
from velmora.scenario.distance import fault_distances
from velmora.validation.comparison import validate

RRUP_KM = (5.0, 100.0)
LONG = ("1", "2", "3", "PGV")
SHORT = ("PGA", "0.01", "0.02", "0.05", "0.1", "0.2", "0.3", "0.5")


def standard_events():
    import standard_set

    defaults = argparse.Namespace(
        stress=250.0,
        stress_scale=standard_set.stress_rule("none"),
        kappa=0.035,
        alpha=0.1,
        q_scale=0.5,
        duration_model=11,
        pre_event=5.0,
    )
    for magnitude, mechanism in standard_set.EVENTS:
        yield standard_set.event_scenario(magnitude, mechanism, defaults, 2024)


def octave_ratios(high, low, merged, crossover_hz):
    """Over fc/√2-fc, broadband/low-frequency, and over fc-fc√2, broadband/velmora, each as
    (lowest, median, highest) over stations and frequencies; and the low-frequency records'
    amplitude over velmora's at fc, (lowest, median, highest) over stations."""
    below = np.geomspace(crossover_hz / np.sqrt(2.0), crossover_hz, 5)
    above = np.geomspace(crossover_hz, crossover_hz * np.sqrt(2.0), 5)
    under = horizontal_spectra(merged, below) / horizontal_spectra(low, below)
    over = horizontal_spectra(merged, above) / horizontal_spectra(high, above)
    at = horizontal_spectra(low, [crossover_hz])[:, 0] / horizontal_spectra(high, [crossover_hz])[:, 0]
    return [tuple(float(f(r)) for f in (np.min, np.median, np.max)) for r in (under, over, at)]


def within_reach(scenario):
    """The scenario with only its stations at most RRUP_KM[1] from the rupture, which are all
    that is measured: the low-frequency table then reaches no farther than they do."""
    stations = scenario.stations
    rupture_km = fault_distances(scenario.segments, stations.latitude_deg, stations.longitude_deg).rupture_km
    return dataclasses.replace(scenario, stations=stations.select(rupture_km <= RRUP_KM[1]))


def measure(scenario, threads, section):
    scenario = dataclasses.replace(within_reach(scenario), broadband=section)
    started = time.perf_counter()
    high = velmora.simulate(scenario, threads=threads)
    low = velmora.simulate_low_frequency(scenario, fmax_hz=section.fmax_hz, threads=threads)
    seconds = time.perf_counter() - started
    merged = hybrid.merge_records(high, low, section.crossover_hz, section.order)
    plain = validate(high, dataclasses.replace(scenario, broadband=None))
    broadband = validate(merged, scenario)
    rrup = broadband.distances.rupture_km
    select = (rrup >= RRUP_KM[0]) & (rrup <= RRUP_KM[1])
    labels = broadband.labels
    bias, before = broadband.bias(select=select), plain.bias(select=select)
    keep = dataclasses.replace
    chosen = select.nonzero()[0]
    under, over, at = octave_ratios(
        *(
            keep(r, acceleration=r.acceleration[:, chosen], stations=r.stations.select(chosen))
            for r in (high, low, merged)
        ),
        section.crossover_hz,
    )
    return dict(
        long={label: bias[labels.index(label)] for label in LONG},
        short={label: bias[labels.index(label)] - before[labels.index(label)] for label in SHORT},
        before_long={label: before[labels.index(label)] for label in LONG},
        under=under,
        over=over,
        at=at,
        stations=int(select.sum()),
        seconds=seconds,
    )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--standard-set", action="store_true")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--crossover-hz", type=float, default=Broadband.crossover_hz)
    parser.add_argument("--fmax-hz", type=float, default=Broadband.fmax_hz)
    args = parser.parse_args(argv)
    section = Broadband(crossover_hz=args.crossover_hz, fmax_hz=args.fmax_hz)
    events = list(standard_events()) if args.standard_set else [demo_scenario()]
    print(
        "event | stations | broadband bias " + " ".join(LONG) + " | (velmora alone) | "
        "max |change| PGA-0.5 s | broadband/LF below fc | broadband/velmora above fc | LF/velmora at fc "
        "(lowest median highest) | seconds"
    )
    for scenario in events:
        found = measure(scenario, args.threads, section)
        long = " ".join(f"{found['long'][k]:+.2f}" for k in LONG)
        before = " ".join(f"{found['before_long'][k]:+.2f}" for k in LONG)
        change = max(abs(v) for v in found["short"].values())
        print(
            f"{scenario.name} | {found['stations']} | {long} | ({before}) | {change:.3f} | "
            + " | ".join(" ".join(f"{x:.2f}" for x in found[key]) for key in ("under", "over", "at"))
            + f" | {found['seconds']:.0f}",
            flush=True,
        )


if __name__ == "__main__":
    main()
