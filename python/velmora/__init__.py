"""velmora: scenario files in, ground-motion records, summaries and plots out.

The engine is the `_velmora` extension module; this package loads scenarios, runs them on
threads sharing one engine `Simulator` or on the workers of a dask cluster, and writes the
results; `broadband` merges the records with low-frequency records of a deterministic method.

The subpackages, each importing only from itself and those before it: `files` (writing files
whole), `scenario`, `records`, `measures`, `run`, `output`, `validation`, `merge` (broadband
records), `maps` (ground motion over a grid of sites) and `cli`. `python tools/import_graph.py` prints the import graph.
"""

from .measures.measures_file import read_measures, write_measures
from .measures.rotd import rotd50
from .measures.spectra import (
    STANDARD_PERIODS_S,
    peak_ground_acceleration,
    peak_ground_velocity,
    pseudo_spectral_acceleration,
)
from .measures.station_measures import StationMeasures, measure_block
from .measures.summary import Summary, summarise
from .merge.errors import LowFrequencyError, LowFrequencyWarning
from .merge.hybrid import broadband
from .merge.lowfreq_read import read_low_frequency
from .records.provenance import Provenance, package_version
from .records.records import COMPONENTS, Records
from .run.engine import build_simulator, run_chunk, station_work
from .run.low_frequency import (
    LowFrequencyMotion,
    low_frequency_chunk,
    low_frequency_motion,
    simulate_low_frequency,
)
from .run.point_source import point_source_displacement
from .run.runner import MeasuredRun, simulate, simulate_with_measures
from .run.store import StoreError, open_store, simulate_to_store
from .scenario.distance import FaultDistances, fault_distances
from .scenario.loading import load_scenario
from .scenario.model import Crust, Scenario, Segment
from .scenario.reading import ScenarioError
from .scenario.stations import StationTable, seed_from_name
from .validation.comparison import Validation, validate, validate_measures

__version__ = package_version()

__all__ = [
    "COMPONENTS",
    "STANDARD_PERIODS_S",
    "Crust",
    "FaultDistances",
    "LowFrequencyError",
    "LowFrequencyMotion",
    "LowFrequencyWarning",
    "MeasuredRun",
    "Provenance",
    "Records",
    "Scenario",
    "ScenarioError",
    "Segment",
    "StationMeasures",
    "StationTable",
    "StoreError",
    "Summary",
    "Validation",
    "__version__",
    "broadband",
    "build_simulator",
    "fault_distances",
    "load_scenario",
    "low_frequency_chunk",
    "low_frequency_motion",
    "measure_block",
    "open_store",
    "peak_ground_acceleration",
    "peak_ground_velocity",
    "point_source_displacement",
    "pseudo_spectral_acceleration",
    "read_low_frequency",
    "read_measures",
    "rotd50",
    "run_chunk",
    "seed_from_name",
    "simulate",
    "simulate_low_frequency",
    "simulate_with_measures",
    "simulate_to_store",
    "station_work",
    "summarise",
    "validate",
    "validate_measures",
    "write_measures",
]
