"""Measures of records: what is read off them rather than written with them.

`spectra` holds peak ground acceleration and velocity, pseudo-spectral acceleration and smoothed
Fourier amplitudes; `rotd` the orientation-independent RotD50; `quality` the checks that flag
incomplete records; `summary` the table of distances and measures per station;
`station_measures` all of them per station, taken from each chunk of records as the run makes
it, and `measures_file` the measures.npz a run directory keeps them in.
"""
