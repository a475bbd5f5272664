"""The plot of a broadband merge: Fourier spectra of the low-frequency input, velmora's records
and the broadband records at a few stations, with the crossover marked."""

import numpy as np

from ..files import replacing
from ..measures.spectra import smoothed_amplitude
from ..output.plots import spread_by_distance

SPECTRUM_FREQUENCIES_HZ = np.geomspace(0.05, 25.0, 80)


def horizontal_spectra(records, frequencies_hz):
    """Root mean square of the smoothed Fourier amplitude of the two horizontals, (station, f)."""
    amplitude = smoothed_amplitude(records.acceleration[:2], records.dt, frequencies_hz)
    return np.sqrt(0.5 * np.sum(amplitude**2, axis=0))


def plot_broadband_spectra(
    path, high, low, merged, distance_km, title, crossover_hz, low_label="low-frequency records", count=3
):
    """One panel per station, up to `count` spread over distance."""
    nyquist = 0.5 / merged.dt
    frequencies = SPECTRUM_FREQUENCIES_HZ[SPECTRUM_FREQUENCIES_HZ * 10.0**0.05 < nyquist]
    chosen = spread_by_distance(distance_km, count)
    spectra = [horizontal_spectra(r, frequencies)[chosen] for r in (low, high, merged)]
    from matplotlib.figure import Figure

    figure = Figure(figsize=(4.6 * len(chosen), 4.4))
    axes = figure.subplots(1, len(chosen), squeeze=False, sharey=True)
    for column, i in enumerate(chosen):
        ax = axes[0, column]
        for spectrum, label, style in zip(
            spectra,
            (low_label, "velmora (high frequencies)", "broadband"),
            (
                dict(color="tab:blue", lw=1.2),
                dict(color="tab:orange", lw=1.2),
                dict(color="black", lw=1.6, ls="--"),
            ),
        ):
            ax.loglog(frequencies, spectrum[column], label=label, **style)
        ax.axvline(crossover_hz, color="0.4", lw=0.8, ls=":")
        ax.text(
            crossover_hz,
            0.97,
            f" crossover {crossover_hz:g} Hz",
            transform=ax.get_xaxis_transform(),
            fontsize=8,
            color="0.3",
            va="top",
        )
        ax.set_title(f"{merged.stations.name[i]}, {distance_km[i]:.0f} km")
        ax.set_xlabel("frequency (Hz)")
        ax.grid(which="both", alpha=0.3)
    axes[0, 0].set_ylabel("Fourier amplitude, horizontal RMS (cm/s)")
    axes[0, 0].legend(fontsize=8, loc="lower left")
    figure.suptitle(f"{title}: Fourier spectra, smoothed over ±1/20 decade")
    figure.tight_layout()
    with replacing(path) as handle:
        figure.savefig(handle, format="png", dpi=110)
