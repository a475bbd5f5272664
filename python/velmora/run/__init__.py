"""Running a scenario on the engine.

`engine` holds the calls of the `_velmora` extension (building a simulator, running a chunk of
stations, each station's expected work); `runner` splits the stations into chunks, runs them on
threads sharing one simulator or hands them to `cluster` (a dask cluster's workers), and
returns `Records` (`simulate`); `store` writes chunks to a Zarr store as they finish;
`point_source` calls the low-frequency kernel of the `_velmora_lf` extension.
"""
