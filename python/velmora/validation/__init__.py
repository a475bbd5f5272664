"""Validation: a run's records compared with empirical ground-motion models.

`gmpe` evaluates the models; `comparison` computes the residuals (`validate`) and writes
`validation.csv`; `plot` draws them; `run_directory` validates a finished run's output
directory, as `velmora validate` does.
"""
