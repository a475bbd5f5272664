"""The command's diagnostics through `logging`: reports on standard output, warnings and
errors on standard error prefixed "velmora: ", so that output piped into a file holds the
reports and the terminal still shows what went wrong."""

import logging
import os
import sys

LOGGER = "velmora"


class _AroundTheBar(logging.StreamHandler):
    """Writes each message above a progress bar showing on the terminal, not through it.

    When the reader has gone (`velmora run … | head`), the stream is pointed at the null
    device and the run carries on quietly: the files it writes still matter."""

    def emit(self, record):
        from tqdm import tqdm

        try:
            tqdm.write(self.format(record), file=self.stream)
            self.flush()
        except BrokenPipeError:
            _silence(self.stream)
        except Exception:
            self.handleError(record)


def _silence(stream):
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(null, stream.fileno())
    finally:
        os.close(null)


class _BelowWarning(logging.Filter):
    def filter(self, record):
        return record.levelno < logging.WARNING


def configure(verbosity):
    """Send the package's messages to the terminal: `verbosity` -1 (-q) shows warnings and
    errors only, 0 adds the reports, 1 (-v) adds debugging detail. Replaces the handlers an
    earlier call set, so the command can run more than once in one process."""
    logger = logging.getLogger(LOGGER)
    for handler in list(logger.handlers):
        logger.removeHandler(handler)
    reports = _AroundTheBar(sys.stdout)
    reports.addFilter(_BelowWarning())
    reports.setFormatter(logging.Formatter("%(message)s"))
    problems = _AroundTheBar(sys.stderr)
    problems.setLevel(logging.WARNING)
    problems.setFormatter(logging.Formatter("velmora: %(message)s"))
    logger.addHandler(reports)
    logger.addHandler(problems)
    logger.setLevel({-1: logging.WARNING, 0: logging.INFO}.get(verbosity, logging.DEBUG))
    logger.propagate = False
    return logger
