"""Writing a run's output directory and reading its records back.

`run_set` writes a run's whole set (records, summary, plots, seismic files) under temporary
names and renames them when complete; `tables` writes `records.npz` and `summary.csv` and knows
which optional packages each output needs; `plots` draws the waveform and summary figures;
`seismic_files` writes MiniSEED and SAC files per station; `run_records` reads a finished run's
records back.
"""
