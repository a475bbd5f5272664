"""Records in the forms seismological software reads: ObsPy streams and StationXML, MiniSEED
and SAC files, xarray datasets, netCDF and Zarr. ObsPy and xarray are imported only by the
modules that need them, so the rest of velmora runs without them."""
