"""Records: the `Records` type and everything that describes them wherever they go.

`records` holds the type with its description (what records hold and cannot do) and the
component names; `provenance` the version, scenario checksum and command line that made them;
`labels` the station and channel codes, units and values as the scenario gave them that every
export uses; `facts` what a run derives from its scenario and stations (hypocentre, distances,
codes, moment magnitude), worked out once for all its outputs; `obspy_io` and `xarray_io` turn
records into ObsPy streams, StationXML and xarray datasets (and write netCDF). ObsPy and xarray
are imported only by those two modules, so the rest of velmora runs without them.
"""
