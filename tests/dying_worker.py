"""An object that kills the worker process it reaches, for the tests of a cluster that loses a
worker. It lives apart from the tests so that unpickling it imports nothing heavy."""

import os


class DiesOnArrival:
    """Pickles to `value`, except in the first other process that unpickles it, which dies;
    `marker`, a path that does not exist yet, records the death."""

    def __init__(self, value, marker, owner_pid):
        self.value, self.marker, self.owner_pid = value, marker, owner_pid

    def __reduce__(self):
        return arrive, (self.value, self.marker, self.owner_pid)


def arrive(value, marker, owner_pid):
    # The scheduler of a local cluster runs in the owner's process: there the object passes on
    # unchanged, to reach a worker.
    if os.getpid() == owner_pid:
        return DiesOnArrival(value, marker, owner_pid)
    try:
        marker.touch(exist_ok=False)
    except FileExistsError:
        return value
    os._exit(1)
