"""The calls into the engine (`_velmora`) that every way of running a scenario shares.

The local runner, the cluster workers and the chunk store build their simulators and run
their chunks through these functions only, so they all get the same records.
"""

import numpy as np

import _velmora


def build_simulator(scenario):
    """The engine's `Simulator` for a scenario (built once; safe to share between threads)."""
    config = _velmora.HfConfig(
        source=_velmora.SourceParameters(**scenario.source),
        path=_velmora.PathParameters(**scenario.path),
        site=_velmora.SiteParameters(**scenario.site),
        record=_velmora.RecordParameters(**scenario.record),
    )
    slip_model = _velmora.SlipModel([_velmora.FaultSegment(**s.keywords()) for s in scenario.segments])
    return _velmora.Simulator(config, slip_model, _velmora.VelocityModel1D(**scenario.crust.keywords()))


def sampling_interval(scenario):
    """The record's dt as the engine holds it (a 32-bit float), in seconds."""
    return float(np.float32(scenario.record["dt"]))


def run_chunk(simulator, stations):
    """Acceleration (3, len(stations), n_time) for one chunk of stations."""
    return simulator.run_stations(**stations.run_arguments())


def station_work(simulator, stations):
    """The expected work of running each of `stations` (float64, one per station), for
    balancing chunks: the samples its subfault-ray pairs transform, which the station's run
    time follows. It depends on the position only and costs under 1 % of a run on the reference
    scenario."""
    arguments = stations.run_arguments()
    return simulator._station_work(
        latitude_deg=arguments["latitude_deg"], longitude_deg=arguments["longitude_deg"]
    )
