"""An object that kills the worker process it reaches, for the tests of a cluster that loses a
worker. It lives apart from the tests so that unpickling it imports nothing heavy."""

import importlib
import os
import time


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


class DiesRunning:
    """A task function that runs the function `name` of the module `module`, except that the
    first process given the station named `station` dies in the middle of its run; `marker`, a
    path that does not exist yet, records the death. Given `after`, a path, the death waits until
    that path exists (at most a minute), so that a test can have other chunks finish first. The
    function goes by its name: the task takes the place of that very function in the calling
    process."""

    def __init__(self, module, name, station, marker, after=None):
        self.module, self.name, self.station, self.marker = module, name, station, marker
        self.after = after

    def __call__(self, *arguments):
        if self.station in list(arguments[1].name) and not self.marker.exists():
            waited = 0.0
            while self.after is not None and not self.after.exists() and waited < 60.0:
                time.sleep(0.05)
                waited += 0.05
            try:
                self.marker.touch(exist_ok=False)
            except FileExistsError:
                pass
            else:
                os._exit(1)
        return getattr(importlib.import_module(self.module), self.name)(*arguments)
