"""Replacing files whole: a file is written under a hidden temporary name beside its final
name and renamed into place once complete, so an interrupted run never leaves a half-written
file under its final name."""

import contextlib
import os
import pathlib
import zipfile
import zlib

PARTIAL_SUFFIX = ".partial"
# What reading a damaged NPZ archive raises: a zip without its directory, a member cut short or
# failing its checksum, an array header that does not parse, an object array.
NPZ_ERRORS = (OSError, ValueError, EOFError, zipfile.BadZipFile, zlib.error)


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
