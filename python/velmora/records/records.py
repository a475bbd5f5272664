"""The records type: acceleration with its stations, scenario, provenance and description.

The description is the text the exports carry with the records, wherever a reader could take
them for more than they are: what records hold and what they cannot do. Every description says
the same of velmora's own waves, as docs/method.md gives them.

`Records.to_stream()`, `to_inventory()` and `to_xarray()` stay methods: they are conveniences,
as ObsPy's own `Trace.write` is, each a thin call of `obspy_io` or `xarray_io` beside this
module, imported on first use because ObsPy and xarray load slowly and are optional. Writing
files (a run's set, MiniSEED, SAC) is the job of `velmora.output`.
"""

import dataclasses
import functools

import numpy as np

from ..scenario.model import Scenario
from ..scenario.stations import StationTable
from .facts import run_facts
from .labels import scenario_of
from .provenance import Provenance

COMPONENTS = ("090", "000", "vertical")


WAVES = "S waves only (SH and SV), with no P or surface waves"
VERTICAL = (
    "the vertical component is the SV part alone (half the mean of |SV sin i| over take-off angles i "
    "and azimuths), its spectrum capped at 15 Hz: too weak to predict vertical motion, and not a "
    "P-wave record"
)

# velmora's own records.
STOCHASTIC = (
    f"Synthetic acceleration from velmora's stochastic, ray-based method: {WAVES}; meaningful in the "
    "high-frequency band (above about 1 Hz), while longer periods carry no physics of their own, nor "
    f"does the peak ground displacement (PGD) they make; {VERTICAL}."
)


def low_frequency_limits(fmax_hz):
    """What the records of velmora's low-frequency method computed up to `fmax_hz` cannot do,
    for the description of broadband records."""
    return (
        "finite-fault frequency-wavenumber synthesis, the complete wave field of the scenario's 1-D "
        f"crust, at full amplitude below {0.5 * fmax_hz:g} Hz: no basins, no topography"
    )


def broadband_description(
    crossover_hz, order, low_frequency="low-frequency records", low_frequency_limits=""
):
    """Records merged at `crossover_hz` with `low_frequency`, the label of the records below it,
    whose limits `low_frequency_limits` says when they are known."""
    limits = f" ({low_frequency_limits})" if low_frequency_limits else ""
    return (
        f"Broadband synthetic acceleration: below {crossover_hz:g} Hz the {low_frequency}{limits}; above "
        f"{crossover_hz:g} Hz velmora's stochastic, ray-based records: {WAVES}; {VERTICAL}. The two are "
        f"low-passed and high-passed at the crossover of {crossover_hz:g} Hz by zero-phase Butterworth "
        f"filters of order {order} whose weights add to one, and summed. Below the crossover the motion, "
        f"its long periods, PSA and PGD included, is only as good as the {low_frequency}. Near the "
        "crossover both contribute half; where they are uncorrelated the Fourier amplitude there dips to "
        "about 0.7 of the mean of theirs."
    )


@dataclasses.dataclass(frozen=True, eq=False)
class Records:
    """Acceleration (cm/s²) shaped (component, station, sample), components in the order of
    `components` (east, north, vertical); `dt` in seconds; `stations` in the row order.
    `scenario` (its source, network and origin time) and `provenance` describe the records in
    the exports; `simulate` sets both. `description`, which the exports also carry, says what the
    records hold and what they cannot do: by default that they are velmora's stochastic records;
    the broadband merge says which records hold which band. `start_time_s` is the time of the
    first sample after the origin time (negative when the record starts before it)."""

    acceleration: np.ndarray
    dt: float
    stations: StationTable
    components: tuple = COMPONENTS
    scenario: Scenario | None = None
    provenance: Provenance | None = None
    start_time_s: float = 0.0
    description: str = STOCHASTIC

    @property
    def time_s(self):
        """Time of each sample after the origin time (s)."""
        return self.start_time_s + np.arange(self.acceleration.shape[-1]) * self.dt

    @functools.cached_property
    def facts(self):
        """What the exports derive from the scenario and the stations (a `facts.RunFacts`),
        worked out on first use and kept; ValueError for records without a scenario."""
        return run_facts(scenario_of(self), self.stations, self.dt, self.components)

    # ObsPy and xarray load slowly and are optional: their modules are imported on first use.
    def to_stream(self):
        """An `obspy.Stream`, one trace per station and component (see `obspy_io`)."""
        from . import obspy_io

        return obspy_io.to_stream(self)

    def to_inventory(self):
        """The StationXML `obspy.Inventory` of the records' stations and channels."""
        from . import obspy_io

        return obspy_io.to_inventory(self)

    def to_xarray(self):
        """An `xarray.Dataset` (component, station, time) with coordinates, units and
        provenance (see `xarray_io`)."""
        from . import xarray_io

        return xarray_io.to_dataset(self)
