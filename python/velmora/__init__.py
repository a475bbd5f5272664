"""velmora: scenario files in, ground-motion records, summaries and plots out.

The engine is the `_velmora` extension module; this package loads scenarios, runs them on
threads sharing one engine `Simulator` or on the workers of a dask cluster, and writes the
results; `broadband` merges the records with low-frequency records of a deterministic method.
"""

from .comparison import Validation, validate
from .distance import FaultDistances, fault_distances
from .engine import build_simulator, run_chunk, station_work
from .hybrid import broadband
from .lowfreq_read import LowFrequencyError, LowFrequencyWarning, read_low_frequency
from .model import Crust, Scenario, Segment
from .point_source import point_source_displacement
from .provenance import Provenance, package_version
from .reading import ScenarioError
from .rotd import rotd50
from .runner import COMPONENTS, Records, simulate
from .scenario import load_scenario
from .spectra import (
    STANDARD_PERIODS_S,
    peak_ground_acceleration,
    peak_ground_velocity,
    pseudo_spectral_acceleration,
)
from .stations import StationTable, seed_from_name
from .store import StoreError, open_store, simulate_to_store
from .summary import Summary, summarise

__version__ = package_version()

__all__ = [
    "COMPONENTS",
    "STANDARD_PERIODS_S",
    "Crust",
    "FaultDistances",
    "LowFrequencyError",
    "LowFrequencyWarning",
    "Provenance",
    "Records",
    "Scenario",
    "ScenarioError",
    "Segment",
    "StationTable",
    "StoreError",
    "Summary",
    "Validation",
    "__version__",
    "broadband",
    "build_simulator",
    "fault_distances",
    "load_scenario",
    "open_store",
    "peak_ground_acceleration",
    "peak_ground_velocity",
    "point_source_displacement",
    "pseudo_spectral_acceleration",
    "read_low_frequency",
    "rotd50",
    "run_chunk",
    "seed_from_name",
    "simulate",
    "simulate_to_store",
    "station_work",
    "summarise",
    "validate",
]
