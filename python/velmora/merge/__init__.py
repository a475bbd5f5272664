"""Broadband records: velmora's records merged with low-frequency records of a deterministic method.

`hybrid` is the merge itself (`broadband`); `lowfreq_read` reads the low-frequency records (NPZ,
netCDF, or anything ObsPy reads) and `lowfreq` places them on the records' time axis, in their
unit and stations; `orientation` rotates them to east, north and up; `filters` holds the
crossover filters; `plots` draws the broadband spectra; `errors` holds the errors and the warning they all raise.
"""
