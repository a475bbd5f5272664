"""The local dask cluster of the cluster benchmarks: two worker processes on loopback."""


def loopback_cluster(threads_per_worker=1):
    """Two worker processes of `threads_per_worker` threads, listening on loopback only, on
    ports the system chooses (a fixed port is taken whenever another cluster runs here)."""
    from distributed import LocalCluster

    return LocalCluster(
        n_workers=2,
        threads_per_worker=threads_per_worker,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        silence_logs=40,
    )
