"""Replacing files whole: a file is written under a hidden temporary name beside its final
name and renamed into place once complete, so an interrupted run never leaves a half-written
file under its final name."""

import contextlib
import os
import pathlib

PARTIAL_SUFFIX = ".partial"


def partial_path(path):
    """The hidden temporary name `path` is written under."""
    path = pathlib.Path(path)
    return path.with_name(f".{path.name}{PARTIAL_SUFFIX}")


@contextlib.contextmanager
def replacing(path, mode="wb"):
    """Open a temporary file beside `path` and rename it to `path` once fully written. An OSError
    on the way names `path`: the errors of writing name no file ("File too large"), and those of
    opening name the temporary file, which the user never sees."""
    path = pathlib.Path(path)
    partial = partial_path(path)
    try:
        with open(partial, mode, **({} if "b" in mode else {"newline": "", "encoding": "utf-8"})) as handle:
            yield handle
        os.replace(partial, path)
    except OSError as error:
        if error.filename is None or os.fspath(error.filename) == os.fspath(partial):
            error.filename = str(path)
        raise
    finally:
        partial.unlink(missing_ok=True)
