"""Scenarios: what a run is made of, and what follows from it before the engine starts.

`loading` reads a scenario file (TOML) into the plain records of `model` (`Scenario`,
`Segment`, `Crust`, and `crust_vs30_m_s`) and `stations` (`StationTable`), reading tables and
grids through `reading` (which also holds `ScenarioError`); `slip` generates slip, rupture
times and the seismic moment; `fault_size` sizes a segment from its magnitude, `stress_rule`
sets the stress parameter by name and `site_profile` builds the crust's top for a Vs30; `checks`, `crust_checks` and `plausible` refuse or warn about
values out of range; `labels` gives the network and origin time. `distance` measures stations
from the rupture, `hypocentre` from the hypocentre, and `run_copy` writes the copy of the
scenario beside a run's records.
"""
