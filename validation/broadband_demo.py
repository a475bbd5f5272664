"""The figures the README gives for the broadband demo, measured on `velmora demo --broadband`.

.venv/bin/python validation/broadband_demo.py [SCENARIO.toml]

The records are made as the command makes them: the scenario (default: the demo) simulated,
the demonstration stand-in written as SAC files and read back, matched, merged at 1 Hz with
order 4. Printed per station, then as a range over the stations:

- the horizontal (geometric mean) 10-s PSA of the broadband records over that of the low-passed
  low-frequency records alone, and velmora's own records' over the broadband records';
- at the crossover, the broadband Fourier amplitude (horizontal RMS, smoothed over ±1/20
  decade) over the mean of the two inputs' amplitudes there, which is what it would be were
  their amplitudes to add;
- on the spectra of the plot (0.05 Hz up), the largest departure of the broadband spectrum from
  the low-frequency records' below half the crossover, and from velmora's above twice it.
"""

import sys
import tempfile

import numpy as np

import velmora
from velmora.cli.broadband_command import epicentre
from velmora.cli.command import demo_scenario
from velmora.measures.spectra import pseudo_spectral_acceleration
from velmora.measures.summary import horizontal_mean
from velmora.merge import filters, hybrid, standin
from velmora.merge.lowfreq_read import read_low_frequency
from velmora.merge.plots import SPECTRUM_FREQUENCIES_HZ, horizontal_spectra

CROSSOVER_HZ = 1.0
ORDER = 4
PERIOD_S = 10.0


def demo_records(scenario):
    """velmora's records, the stand-in on their time axis, and the broadband merge."""
    high = velmora.simulate(scenario)
    with tempfile.TemporaryDirectory(prefix="velmora-standin-") as directory:
        standin.write_standin(scenario, directory)
        traces = read_low_frequency(directory, unit=standin.STANDIN_UNIT)
    low, _ = hybrid.low_frequency_records(high, traces, epicentre(scenario))
    return high, low, hybrid.merge_records(high, low, CROSSOVER_HZ, ORDER)


def psa_horizontal(acceleration, dt):
    return horizontal_mean(pseudo_spectral_acceleration(acceleration[:2], dt, [PERIOD_S])[..., 0])


def largest_departure(spectrum, reference, band):
    return np.max(np.abs(spectrum[:, band] / reference[:, band] - 1.0), axis=1)


def main(path=None):
    scenario = demo_scenario() if path is None else velmora.load_scenario(path)
    high, low, merged = demo_records(scenario)
    lowpassed = filters.lowpass(low.acceleration, low.dt, CROSSOVER_HZ, ORDER)
    psa_merged = psa_horizontal(merged.acceleration, merged.dt)
    over_low = psa_merged / psa_horizontal(lowpassed, low.dt)
    velmora_over = psa_horizontal(high.acceleration, high.dt) / psa_merged

    at_crossover = [horizontal_spectra(r, [CROSSOVER_HZ])[:, 0] for r in (low, high, merged)]
    dip = at_crossover[2] / (0.5 * (at_crossover[0] + at_crossover[1]))

    frequencies = SPECTRUM_FREQUENCIES_HZ
    spectra = [horizontal_spectra(r, frequencies) for r in (low, high, merged)]
    below = largest_departure(spectra[2], spectra[0], frequencies <= 0.5 * CROSSOVER_HZ)
    above = largest_departure(spectra[2], spectra[1], frequencies >= 2.0 * CROSSOVER_HZ)

    columns = {
        f"PSA({PERIOD_S:g} s) broadband / low-passed LF": over_low,
        f"PSA({PERIOD_S:g} s) velmora / broadband": velmora_over,
        "crossover: broadband / mean of inputs": dip,
        "below fc/2: |broadband/LF - 1|": below,
        "above 2 fc: |broadband/velmora - 1|": above,
    }
    print("station | " + " | ".join(columns))
    for i, name in enumerate(merged.stations.name):
        print(f"{name} | " + " | ".join(f"{values[i]:.4f}" for values in columns.values()))
    for label, values in columns.items():
        print(f"{label}: {values.min():.4f} to {values.max():.4f}")


if __name__ == "__main__":
    main(*sys.argv[1:])
