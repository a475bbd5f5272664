"""SIGTERM taken the way Ctrl-C is, so that a run stopped by a job system or `kill` cleans up
and says what it leaves, as one stopped at the terminal does."""

import contextlib
import signal
import threading


class Terminated(KeyboardInterrupt):
    """SIGTERM, raised where Ctrl-C raises KeyboardInterrupt, so that both stop a run the same way."""


def _terminate(signum, frame):
    raise Terminated


@contextlib.contextmanager
def sigterm_as_interrupt():
    """Within the context, SIGTERM raises `Terminated` in the main thread (elsewhere signals
    cannot be handled and the context does nothing)."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGTERM, _terminate)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, previous)
