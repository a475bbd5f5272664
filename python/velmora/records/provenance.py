"""Where an output came from: the velmora version, a hash of the scenario's contents and the
command line, recorded in every file a run writes."""

import dataclasses
import datetime
import hashlib
import importlib.metadata
import shlex
import sys

import numpy as np


def package_version():
    """The installed package's version, the one source of `velmora.__version__` and
    `velmora --version`."""
    try:
        return importlib.metadata.version("velmora")
    except importlib.metadata.PackageNotFoundError:
        # Imported from a source tree that was never installed: there is no metadata to ask.
        return "0+unknown"


def feed(digest, value):
    """Feed `value` (numbers, strings, times, arrays, dicts, sequences and dataclasses of them)
    to a hashlib object. Every item is tagged with its kind and, where its size varies, its
    length, so that no two different values feed the same bytes."""
    if isinstance(value, (np.ndarray, np.generic)):
        array = np.ascontiguousarray(value)
        digest.update(f"array:{array.dtype.str}:{array.shape}:".encode())
        digest.update(array.tobytes())
    elif dataclasses.is_dataclass(value) and not isinstance(value, type):
        digest.update(f"record:{type(value).__qualname__}:".encode())
        for field in dataclasses.fields(value):
            if field.metadata.get("hashed") == "when set" and getattr(value, field.name) is None:
                continue
            feed(digest, field.name)
            feed(digest, getattr(value, field.name))
    elif isinstance(value, dict):
        digest.update(f"dict:{len(value)}:".encode())
        for key in sorted(value):
            feed(digest, key)
            feed(digest, value[key])
    elif isinstance(value, (list, tuple)):
        digest.update(f"sequence:{len(value)}:".encode())
        for item in value:
            feed(digest, item)
    elif isinstance(value, datetime.datetime):
        feed(digest, value.isoformat())
    elif value is None or isinstance(value, (bool, int, float, str)):
        text = repr(value)
        digest.update(f"{type(value).__name__}:{len(text)}:{text}".encode())
    else:
        raise TypeError(f"cannot hash a scenario value of type {type(value).__name__}")


def scenario_sha256(scenario):
    """The SHA-256 of everything in a parsed scenario, the stations and the grids read from
    the files it names included, as hex."""
    digest = hashlib.sha256()
    feed(digest, scenario)
    return digest.hexdigest()


def printable(text):
    """`text` on one line: characters that are not printable are written as escapes, so a
    command line fits a comment line of a CSV file."""
    return "".join(c if c.isprintable() else c.encode("unicode_escape").decode("ascii") for c in text)


@dataclasses.dataclass(frozen=True)
class Provenance:
    velmora_version: str
    scenario_sha256: str
    command_line: str

    @classmethod
    def of(cls, scenario, argv=None):
        """The provenance of a run of `scenario` started by `argv` (default: this process's)."""
        argv = sys.argv if argv is None else argv
        return cls(
            velmora_version=package_version(),
            scenario_sha256=scenario_sha256(scenario),
            command_line=printable(shlex.join(str(a) for a in argv)),
        )

    def as_dict(self):
        return dataclasses.asdict(self)

    def comment(self):
        """One line for the head of a text file."""
        return (
            f"velmora {self.velmora_version}; scenario sha256 {self.scenario_sha256}; "
            f"command line: {self.command_line}"
        )
