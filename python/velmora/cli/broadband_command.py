"""The broadband part of the `velmora` command: a run of a scenario with a `[broadband]` section
(`velmora run`, `velmora demo --broadband`) and `velmora broadband`, for users' own records.

A scenario's section was checked when the scenario was loaded; its low-frequency records are
computed once velmora's exist, and both are kept beside the merged ones. Users' low-frequency
records are read, matched and placed on the time axis the records will have before the
simulation, so that a missing station, an unreadable file or a record that cannot be merged
stops the command before it spends any time.
"""

import dataclasses
import functools
import json
import logging
import pathlib
import time
import warnings

import numpy as np

from ..files import replacing
from ..measures.summary import summarise
from ..merge import hybrid, lowfreq
from ..merge.errors import BroadbandError, LowFrequencyError, LowFrequencyWarning
from ..merge.lowfreq_read import UNITS, origin_utc, read_low_frequency
from ..merge.plots import horizontal_spectra, plot_broadband_spectra
from ..output.run_set import BROADBAND_PARTS, write_records_file, write_set
from ..output.tables import RECORD_FORMATS
from ..records.records import low_frequency_limits
from ..run.engine import sampling_interval
from ..scenario.broadband import DEFAULT_CROSSOVER_HZ, DEFAULT_ORDER
from ..scenario.hypocentre import hypocentre

log = logging.getLogger(__name__)

LOW_FREQUENCY_LABEL = "records of velmora's low-frequency method"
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
        "--broadband",
        action="store_true",
        help="merge with the records of velmora's low-frequency method below the crossover, as a "
        "scenario's [broadband] section does",
    )
    add_filter_arguments(broadband_command)
    demo_command.add_argument(
        "--crossover-hz",
        type=float,
        default=None,
        help=f"crossover frequency (default {DEFAULT_CROSSOVER_HZ:g} Hz, as in a [broadband] section)",
    )
    demo_command.add_argument(
        "--order", type=int, default=None, help=f"order of the Butterworth filters (default {DEFAULT_ORDER})"
    )


def wanted(args, scenario):
    return args.command == "broadband" or scenario.broadband is not None


@dataclasses.dataclass(frozen=True)
class Plan:
    """What a broadband run merges, checked before the simulation: `low_frequency` makes the
    low-frequency records on the time axis of velmora's records; `parts` keeps both records
    beside the merged ones; `details` go into broadband.json; `limits` says what the
    low-frequency records cannot do, when it is known."""

    low_frequency: object
    crossover_hz: float
    order: int
    low_label: str
    source: str
    unit: str
    parts: bool = False
    details: dict = dataclasses.field(default_factory=dict)
    limits: str = ""

    def merge(self, records):
        """The low-frequency records on the axis of velmora's `records`, and the two merged."""
        low = self.low_frequency(records)
        return low, hybrid.merge_records(
            records, low, self.crossover_hz, self.order, self.low_label, self.limits
        )

    def outputs(self, directory, scenario, records, low, merged, **options):
        """The outputs of `merged`, the merge of velmora's `records` with `low`, as `write_set`
        writes them with `options`, then the spectra plot, broadband.json and, for `parts`, the
        two records merged; yields each path once it is complete."""
        summary = summarise(merged, scenario.segments)
        ratio = _crossover_ratio(low, records, self.crossover_hz)
        self._log_ratio(ratio, records.stations.name)
        directory = pathlib.Path(directory)
        title = f"{scenario.name}, broadband"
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
        parts = {}
        if self.parts:
            records_format = options.get("records_format", "npz")
            for name, part in ((BROADBAND_PARTS["high"], records), (BROADBAND_PARTS["low"], low)):
                path = directory / part_name(name, records_format)
                write_records_file(path, part, summary.rupture_distance_km, records_format)
                parts[path.name] = part.description
                yield path
        path = directory / "broadband.json"
        self._write_description(path, merged, ratio, parts)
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

    def _write_description(self, path, merged, ratio, parts):
        description = dict(
            crossover_hz=self.crossover_hz,
            order=self.order,
            low_frequency=self.source,
            low_frequency_kind=self.low_label,
            low_frequency_unit=self.unit,
            **self.details,
            limits=merged.description,
            parts=parts,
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
    if args.command != "broadband":
        return scenario_plan(scenario, args.threads)
    failure = None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", LowFrequencyWarning)
        try:
            plan = _plan(args, scenario)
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


def scenario_plan(scenario, threads=None):
    """The `Plan` of a scenario's `[broadband]` section: velmora's low-frequency method below
    the crossover, computed for the scenario once velmora's records exist."""
    section = scenario.broadband
    low_frequency = functools.partial(simulated_low_frequency, scenario, section.fmax_hz, threads)
    return Plan(
        low_frequency,
        section.crossover_hz,
        section.order,
        LOW_FREQUENCY_LABEL,
        f"velmora's low-frequency method, computed up to {section.fmax_hz:g} Hz",
        "cm/s2",
        parts=True,
        details=dict(low_frequency_fmax_hz=section.fmax_hz),
        limits=low_frequency_limits(section.fmax_hz),
    )


def simulated_low_frequency(scenario, fmax_hz, threads, records):
    """The low-frequency records of `scenario` up to `fmax_hz`, on the time axis of velmora's
    `records`; a `BroadbandError` when the method fails or gives another axis."""
    # Imported when used: runs without the section never load the low-frequency extension.
    from ..run.low_frequency import simulate_low_frequency

    started = time.perf_counter()
    try:
        low = simulate_low_frequency(scenario, fmax_hz=fmax_hz, threads=threads)
    except (RuntimeError, ValueError, MemoryError) as error:
        raise BroadbandError(
            f"the low-frequency simulation failed: {error or type(error).__name__}"
        ) from None
    log.info(
        f"simulated the low frequencies (up to {fmax_hz:g} Hz) of {len(low.stations)} stations "
        f"in {time.perf_counter() - started:.1f} s"
    )
    same_axis = (
        low.acceleration.shape == records.acceleration.shape
        and np.isclose(low.dt, records.dt)
        and np.isclose(low.start_time_s, records.start_time_s)
    )
    if not same_axis:
        raise BroadbandError(
            f"the low-frequency records hold {low.acceleration.shape} samples every {low.dt:g} s from "
            f"{low.start_time_s:g} s, velmora's {records.acceleration.shape} every {records.dt:g} s from "
            f"{records.start_time_s:g} s: they cannot be merged"
        )
    return low


def _placed(traces, epicentre_deg, records):
    """User's low-frequency `traces` placed on the axis of velmora's `records`."""
    with warnings.catch_warnings():
        # The stations not in the scenario and the coverage were noted before the simulation.
        warnings.simplefilter("ignore", LowFrequencyWarning)
        low, _ = hybrid.low_frequency_records(records, traces, epicentre_deg)
    return low


def _plan(args, scenario):
    origin_time = scenario.origin_time.isoformat()
    if args.origin_time is not None:
        origin_time = origin_utc(args.origin_time, "--origin-time")
    traces = read_low_frequency(args.low_frequency, unit=args.low_frequency_unit, origin_time=origin_time)
    _check(traces, args, scenario)
    return Plan(
        functools.partial(_placed, traces, epicentre(scenario)),
        args.crossover_hz,
        args.order,
        "low-frequency records",
        str(args.low_frequency),
        args.low_frequency_unit,
    )


def _check(traces, args, scenario):
    """Everything that can be checked before the records exist: the crossover, the stations,
    the components' orientation, the sampling intervals, the samples and their placing on the
    records' time axis; the notes on that placing are warned of."""
    if not traces:
        raise LowFrequencyError(f"{args.low_frequency}: no low-frequency records")
    dt = sampling_interval(scenario)
    samples = record_samples(scenario)
    matched = lowfreq.match_stations(traces, scenario.stations.name)
    hybrid.check_crossover(
        args.crossover_hz, args.order, dt, max(group[0].dt for group in matched), samples * dt
    )
    _, notes = hybrid.low_frequency_on_axis(
        matched, scenario.stations, dt, samples, -scenario.pre_event_s, epicentre(scenario)
    )
    for note in notes:
        warnings.warn(note, LowFrequencyWarning, stacklevel=2)


def part_name(stem, records_format):
    """The file name of one of the two merged records, in the run's records format."""
    return stem + pathlib.Path(RECORD_FORMATS[records_format]).suffix


def record_samples(scenario):
    """The number of samples of the scenario's records as the engine counts them: the quotient
    of the duration and the sampling interval in 32-bit floats, truncated."""
    return int(np.float32(scenario.record["duration_s"]) / np.float32(scenario.record["dt"]))
