"""Reading TOML tables, CSV tables and grid files with errors that say where and what.

Every failure is a `ScenarioError` whose message starts with the file it concerns and the key
(a dotted path such as ``segments[1].slip.unit``, or a CSV column) and then says what was
expected and what was found.
"""

import csv
import math
import os
import pathlib

import numpy as np

_REQUIRED = object()

# The engine computes in 32-bit floats: a larger number would reach it as infinity.
FLOAT32_MAX = float(np.finfo(np.float32).max)


class ScenarioError(ValueError):
    """A scenario, or a file it refers to, that cannot be used as it is."""


def describe(value):
    """How a TOML value reads in an error message: its kind, and the value when it is short."""
    if isinstance(value, bool):
        return f"the boolean {str(value).lower()}"
    if isinstance(value, (int, float)):
        return f"the number {value!r}"
    if isinstance(value, str):
        return f"the string {value!r}"
    if isinstance(value, list):
        return f"an array of {len(value)} items"
    if isinstance(value, dict):
        return "a table"
    return f"a {type(value).__name__}"


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def unusable_number(value):
    """What a number was expected to be when `value` is not one the engine can take, else None."""
    if not is_number(value) or not math.isfinite(value):
        return "a finite number"
    if abs(value) > FLOAT32_MAX:
        return f"a number of at most {FLOAT32_MAX:.6g} in size (the 32-bit range)"
    return None


class Table:
    """One TOML table of a file, read key by key; `finish` refuses keys nobody asked for."""

    def __init__(self, file, prefix, data):
        self.file = pathlib.Path(file)
        self.prefix = prefix
        self.data = data
        self._used = set()

    def key(self, name):
        return f"{self.prefix}.{name}" if self.prefix else name

    def error(self, name, message):
        return ScenarioError(f"{self.file}: {self.key(name)}: {message}")

    def expected(self, name, what, value):
        return self.error(name, f"expected {what}, got {describe(value)}")

    def has(self, name):
        return name in self.data

    def raw(self, name, default=_REQUIRED):
        self._used.add(name)
        if name in self.data:
            return self.data[name]
        if default is _REQUIRED:
            raise self.error(name, "missing key")
        return default

    def number(self, name, default=_REQUIRED, positive=False, at_least=None):
        """A finite number; `positive` and `at_least` narrow what is accepted."""
        if name not in self.data:
            return self.raw(name, default)
        value = self.raw(name)
        problem = unusable_number(value)
        if problem:
            raise self.expected(name, problem, value)
        if positive and not value > 0:
            raise self.expected(name, "a number greater than 0", value)
        if at_least is not None and not value >= at_least:
            raise self.expected(name, f"a number of at least {at_least}", value)
        return float(value)

    def integer(self, name, default=_REQUIRED, minimum=None, maximum=None):
        if name not in self.data:
            return self.raw(name, default)
        value = self.raw(name)
        if not isinstance(value, int) or isinstance(value, bool):
            raise self.expected(name, "an integer", value)
        if minimum is not None and maximum is not None and not minimum <= value <= maximum:
            raise self.expected(name, f"an integer from {minimum} to {maximum}", value)
        if minimum is not None and value < minimum:
            raise self.expected(name, f"an integer of at least {minimum}", value)
        if maximum is not None and value > maximum:
            raise self.expected(name, f"an integer of at most {maximum}", value)
        return value

    def string(self, name, default=_REQUIRED):
        if name not in self.data:
            return self.raw(name, default)
        value = self.raw(name)
        if not isinstance(value, str):
            raise self.expected(name, "a string", value)
        return value

    def numbers(self, name):
        value = self.raw(name)
        if not isinstance(value, list):
            raise self.expected(name, "an array of finite numbers", value)
        for i, item in enumerate(value):
            problem = unusable_number(item)
            if problem:
                raise self.expected(f"{name}[{i}]", problem, item)
        return [float(v) for v in value]

    def integers(self, name):
        value = self.raw(name)
        if not isinstance(value, list) or not all(
            isinstance(v, int) and not isinstance(v, bool) for v in value
        ):
            raise self.expected(name, "an array of integers", value)
        return list(value)

    def table(self, name, default=_REQUIRED):
        if name not in self.data:
            return self.raw(name, default)
        value = self.raw(name)
        if not isinstance(value, dict):
            raise self.expected(name, "a table", value)
        return Table(self.file, self.key(name), value)

    def tables(self, name):
        value = self.raw(name)
        if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
            raise self.expected(name, "an array of tables", value)
        return [Table(self.file, f"{self.key(name)}[{i}]", v) for i, v in enumerate(value)]

    def path(self, name):
        """A file named relative to the scenario's directory; it must exist."""
        relative = self.string(name)
        resolved = self.file.parent / relative
        if not resolved.is_file():
            raise self.error(name, f"expected an existing file, got {relative!r} (no file {resolved})")
        return resolved

    def finish(self, allowed=None):
        """Refuse keys that are neither read nor in `allowed` (usually a misspelt name)."""
        known = set(self._used) | set(allowed or ())
        for name in self.data:
            if name not in known:
                raise self.error(name, f"unknown key; expected one of {', '.join(sorted(known))}")


def read_grid(file, key):
    """A two-dimensional grid of numbers from a .npy or .csv file, as float64."""
    file = pathlib.Path(file)
    suffix = file.suffix.lower()
    try:
        if suffix == ".npy":
            grid = _read_npy(file, key)
        elif suffix == ".csv":
            grid = np.loadtxt(file, delimiter=",", comments="#", ndmin=2, dtype=np.float64)
        else:
            raise ScenarioError(
                f"{file}: {key}: expected a .npy or .csv file, got a {suffix or 'suffix-less'} file"
            )
    except (OSError, ValueError, MemoryError) as error:
        if isinstance(error, ScenarioError):
            raise
        raise ScenarioError(
            f"{file}: {key}: expected a grid of numbers, but it cannot be read: "
            f"{error or type(error).__name__}"
        ) from None
    if grid.ndim != 2:
        raise ScenarioError(f"{file}: {key}: expected a two-dimensional grid, got {grid.ndim} dimensions")
    if not (np.issubdtype(grid.dtype, np.floating) or np.issubdtype(grid.dtype, np.integer)):
        raise ScenarioError(
            f"{file}: {key}: expected a grid of real numbers, got elements of type {grid.dtype}"
        )
    return grid.astype(np.float64)


def _read_npy(file, key):
    """A .npy array, read only once its header has been checked against the file's size: a
    header may claim any shape, and the array would be allocated before the data runs out."""
    with open(file, "rb") as handle:
        version = np.lib.format.read_magic(handle)
        if version == (1, 0):
            shape, _, dtype = np.lib.format.read_array_header_1_0(handle)
        else:
            shape, _, dtype = np.lib.format.read_array_header_2_0(handle)
        data_bytes = os.fstat(handle.fileno()).st_size - handle.tell()
    claimed = math.prod(shape) * dtype.itemsize
    if claimed > data_bytes:
        raise ScenarioError(
            f"{file}: {key}: expected a grid of numbers, but its header claims shape {shape} "
            f"of {dtype} ({claimed} bytes) and the file holds {data_bytes} bytes of data"
        )
    return np.load(file, allow_pickle=False)


def read_csv_table(file, key, columns, optional=()):
    """A CSV file with a header line, as a dict of column name to (line number, cell) pairs.

    `columns` must all be present; `optional` may be; any other column is refused. Blank lines
    and lines starting with ``#`` are skipped.
    """
    file = pathlib.Path(file)
    try:
        with open(file, newline="", encoding="utf-8") as handle:
            rows = [
                (line, row)
                for line, row in enumerate(csv.reader(handle), start=1)
                if row and not row[0].lstrip().startswith("#")
            ]
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise ScenarioError(f"{file}: {key}: expected a readable CSV file: {error}") from None
    if not rows:
        raise ScenarioError(
            f"{file}: {key}: expected a header line naming the columns {', '.join(columns)}, got an empty file"
        )
    header = [name.strip() for name in rows[0][1]]
    for name in columns:
        if name not in header:
            raise ScenarioError(
                f"{file}: {key}: missing column {name!r}; expected the columns {', '.join(columns)}"
            )
    for name in header:
        if name not in columns and name not in optional:
            known = ", ".join((*columns, *optional))
            raise ScenarioError(f"{file}: {key}: unknown column {name!r}; expected columns among {known}")
    table = {name: [] for name in header}
    for line, row in rows[1:]:
        if len(row) != len(header):
            raise ScenarioError(f"{file}: {key}: line {line}: expected {len(header)} fields, got {len(row)}")
        for name, cell in zip(header, row):
            table[name].append((line, cell.strip()))
    return table


def csv_numbers(file, key, table, column):
    """The cells of one column as floats."""
    values = []
    for line, cell in table[column]:
        try:
            value = float(cell)
        except ValueError:
            raise ScenarioError(
                f"{file}: {key}: column {column!r}, line {line}: expected a number, got {cell!r}"
            ) from None
        problem = unusable_number(value)
        if problem:
            raise ScenarioError(
                f"{file}: {key}: column {column!r}, line {line}: expected {problem}, got {cell!r}"
            )
        values.append(value)
    return values
