"""The broadband part of the `velmora` command: `velmora broadband` and `velmora demo --broadband`.

The low-frequency records are read, matched and placed on the time axis the records will have
before the simulation, so that a missing station, an unreadable file or a record that cannot
be merged stops the command before it spends any time.
"""

import dataclasses
import json
import logging
import pathlib
import tempfile
import warnings

import numpy as np

from ..files import replacing
from ..measures.summary import summarise
from ..merge import hybrid, lowfreq, standin
from ..merge.errors import LowFrequencyError, LowFrequencyWarning
from ..merge.lowfreq_read import UNITS, origin_utc, read_low_frequency
from ..merge.plots import horizontal_spectra, plot_broadband_spectra
from ..output.run_set import write_set
from ..run.engine import sampling_interval
from ..scenario.hypocentre import hypocentre

log = logging.getLogger(__name__)

STANDIN_LABEL = "demonstration stand-in (not a low-frequency method)"
# The two records' Fourier amplitudes at the crossover may differ by this factor either way
# unnoted; beyond it they disagree where they meet and the broadband spectrum steps there.
RATIO_NOTE_FACTOR = 3.0


def add_filter_arguments(command):
    command.add_argument("--crossover-hz", type=float, default=1.0, help="crossover frequency (default 1 Hz)")
    command.add_argument("--order", type=int, default=4, help="order of the Butterworth filters (default 4)")


def add_arguments(broadband_command, demo_command):
    broadband_command.add_argument("scenario", help="scenario file (TOML)")
    broadband_command.add_argument(
        "--low-frequency",
        required=True,
        metavar="LF",
        help="file or directory of low-frequency records (any format ObsPy reads, "
        "or NPZ/netCDF laid out like records.npz)",
    )
    broadband_command.add_argument(
        "--low-frequency-unit",
        choices=list(UNITS),
        default="cm/s2",
        help="unit of records read through ObsPy (default cm/s2)",
    )
    broadband_command.add_argument(
        "--origin-time",
        default=None,
        help="origin time in the low-frequency records' clock, for files without a "
        "SAC 'o' header (default: the scenario's origin_time)",
    )
    demo_command.add_argument(
        "--broadband", action="store_true", help=f"merge with a {STANDIN_LABEL} made from the scenario"
    )
    for command in (broadband_command, demo_command):
        add_filter_arguments(command)


def wanted(args):
    return args.command == "broadband" or getattr(args, "broadband", False)


@dataclasses.dataclass(frozen=True)
class Plan:
    """What a broadband run merges, checked before the simulation."""

    traces: list
    crossover_hz: float
    order: int
    epicentre: tuple
    low_label: str
    source: str
    unit: str

    def merge(self, records):
        """The low-frequency records placed on the axis of velmora's `records`, and the two
        merged."""
        with warnings.catch_warnings():
            # The stations not in the scenario and the coverage were noted before the simulation.
            warnings.simplefilter("ignore", LowFrequencyWarning)
            low, _ = hybrid.low_frequency_records(records, self.traces, self.epicentre)
        return low, hybrid.merge_records(records, low, self.crossover_hz, self.order, self.low_label)

    def outputs(self, directory, scenario, records, low, merged, **options):
        """The outputs of `merged`, the merge of velmora's `records` with `low`, as `write_set`
        writes them with `options`, then the spectra plot and broadband.json; yields each path
        once it is complete."""
        summary = summarise(merged, scenario.segments)
        ratio = _crossover_ratio(low, records, self.crossover_hz)
        self._log_ratio(ratio, records.stations.name)
        directory = pathlib.Path(directory)
        title = f"{scenario.name}, broadband" + (
            " (demonstration stand-in)" if self.low_label == STANDIN_LABEL else ""
        )
        yield from write_set(
            directory, scenario, merged, summary, crossover_hz=self.crossover_hz, title=title, **options
        )
        path = directory / "broadband_spectra.png"
        plot_broadband_spectra(
            path,
            records,
            low,
            merged,
            summary.rupture_distance_km,
            title,
            self.crossover_hz,
            low_label=self.low_label,
        )
        yield path
        path = directory / "broadband.json"
        self._write_description(path, merged, ratio)
        yield path

    def _log_ratio(self, ratio, names):
        defined = ratio[np.isfinite(ratio)]
        spread = (
            f"median {np.median(defined):.2f}, range {defined.min():.2f} to {defined.max():.2f}"
            if defined.size
            else "none, velmora's records being silent there"
        )
        log.info(
            f"merged at {self.crossover_hz:g} Hz (order {self.order}) with the {self.low_label}; their "
            f"Fourier amplitude over velmora's at the crossover: {spread}"
        )
        agree = (ratio >= 1.0 / RATIO_NOTE_FACTOR) & (ratio <= RATIO_NOTE_FACTOR)
        far = [f"{n} ({r:.2g})" for n, r, a in zip(names, ratio, agree) if np.isfinite(r) and not a]
        if far:
            _print_notes(
                [
                    f"at the crossover the Fourier amplitude of the {self.low_label} differs from velmora's "
                    f"by more than a factor of {RATIO_NOTE_FACTOR:g} (their ratio at {', '.join(far)}): the "
                    "broadband spectrum steps there; check the records' unit and that their method "
                    "resolves the crossover frequency"
                ]
            )

    def _write_description(self, path, merged, ratio):
        description = dict(
            crossover_hz=self.crossover_hz,
            order=self.order,
            low_frequency=self.source,
            low_frequency_kind=self.low_label,
            low_frequency_unit=self.unit,
            limits=merged.description,
            # None where velmora's record is silent at the crossover and the ratio has no value.
            crossover_amplitude_ratio={
                str(n): round(float(r), 4) if np.isfinite(r) else None
                for n, r in zip(merged.stations.name, ratio)
            },
        )
        with replacing(path, "w") as handle:
            json.dump(description, handle, indent=2)
            handle.write("\n")


def _crossover_ratio(low, high, crossover_hz):
    """Per station, the horizontal Fourier amplitude of `low` over that of `high` at the
    crossover; NaN where that of `high` is zero."""
    frequency = [crossover_hz]
    low_amplitude, high_amplitude = (horizontal_spectra(r, frequency)[:, 0] for r in (low, high))
    return np.divide(
        low_amplitude, high_amplitude, out=np.full_like(low_amplitude, np.nan), where=high_amplitude > 0.0
    )


def epicentre(scenario):
    """(latitude, longitude) of the scenario's hypocentre."""
    centre = hypocentre(scenario.segments)
    return centre.latitude_deg, centre.longitude_deg


def _print_notes(notes):
    for note in notes:
        log.warning(f"note: {note}")


def prepare(args, scenario):
    """The checked `Plan` of a broadband run, or the exit status after saying what is wrong."""
    failure = None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", LowFrequencyWarning)
        try:
            plan = _plan(args, scenario)
            _check(plan, scenario)
        except (LowFrequencyError, ValueError) as error:
            failure = str(error)
        except ImportError as error:
            failure = (
                f"broadband records need ObsPy ({error}; pip install '.[obspy]' from velmora's source tree)"
            )
    _print_notes(str(w.message) for w in caught if issubclass(w.category, LowFrequencyWarning))
    if failure is not None:
        log.error(failure)
        return 2
    return plan


def _plan(args, scenario):
    if args.command == "demo":
        with tempfile.TemporaryDirectory(prefix="velmora-standin-") as directory:
            standin.write_standin(scenario, directory)
            traces = read_low_frequency(directory, unit=standin.STANDIN_UNIT)
        return Plan(
            traces,
            args.crossover_hz,
            args.order,
            epicentre(scenario),
            STANDIN_LABEL,
            "made by velmora demo --broadband",
            standin.STANDIN_UNIT,
        )
    origin_time = scenario.origin_time.isoformat()
    if args.origin_time is not None:
        origin_time = origin_utc(args.origin_time, "--origin-time")
    traces = read_low_frequency(args.low_frequency, unit=args.low_frequency_unit, origin_time=origin_time)
    return Plan(
        traces,
        args.crossover_hz,
        args.order,
        epicentre(scenario),
        "low-frequency records",
        str(args.low_frequency),
        args.low_frequency_unit,
    )


def _check(plan, scenario):
    """Everything that can be checked before the records exist: the crossover, the stations,
    the components' orientation, the sampling intervals, the samples and their placing on the
    records' time axis; the notes on that placing are warned of."""
    if not plan.traces:
        raise LowFrequencyError(f"{plan.source}: no low-frequency records")
    dt = sampling_interval(scenario)
    samples = record_samples(scenario)
    matched = lowfreq.match_stations(plan.traces, scenario.stations.name)
    hybrid.check_crossover(
        plan.crossover_hz, plan.order, dt, max(group[0].dt for group in matched), samples * dt
    )
    _, notes = hybrid.low_frequency_on_axis(
        matched, scenario.stations, dt, samples, -scenario.pre_event_s, plan.epicentre
    )
    for note in notes:
        warnings.warn(note, LowFrequencyWarning, stacklevel=2)


def record_samples(scenario):
    """The number of samples of the scenario's records as the engine counts them: the quotient
    of the duration and the sampling interval in 32-bit floats, truncated."""
    return int(np.float32(scenario.record["duration_s"]) / np.float32(scenario.record["dt"]))
