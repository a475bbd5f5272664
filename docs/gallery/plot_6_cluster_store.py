"""
Many stations into a store on a local dask cluster
==================================================

When records outgrow memory, ``velmora.simulate_to_store`` writes them into a Zarr store as
the chunks of stations arrive, so memory holds one chunk at a time. Here a local dask cluster
runs the chunks; on a real cluster, pass a ``distributed.Client`` connected to its scheduler
instead (needs ``velmora[cluster,xarray]`` on every machine).
"""

import pathlib
import tempfile

import matplotlib.pyplot as plt
import numpy as np
from distributed import Client, LocalCluster

import velmora

scenario = velmora.load_scenario(pathlib.Path("scenario.toml"))
workdir = pathlib.Path(tempfile.mkdtemp(prefix="velmora-store-"))

# %%
# One worker with two threads in this process; the threads of a worker share one simulator.
# The scenario's 60 stations go in chunks of 10: each chunk is one task and one chunk of the
# store.
with LocalCluster(n_workers=1, threads_per_worker=2, processes=False, dashboard_address=None) as cluster:
    with Client(cluster) as client:
        dataset = velmora.simulate_to_store(scenario, workdir / "records.zarr", client=client, chunk_size=10)
print(dataset)

# %%
# The store opens lazily in any later process; a station's values are read only when asked.
stored = velmora.open_store(workdir / "records.zarr")
peak_cm_s2 = np.abs(stored.acceleration.sel(component=["090", "000"])).max("time").max("component")
figure, axis = plt.subplots(figsize=(5, 4.5))
points = axis.scatter(stored.longitude_deg, stored.latitude_deg, c=np.log10(peak_cm_s2), cmap="magma_r")
axis.plot(-117.5, 35.0, "k*", ms=12)
axis.set_xlabel("longitude (°)")
axis.set_ylabel("latitude (°)")
figure.colorbar(points, label="log10 horizontal PGA (cm/s²)")
