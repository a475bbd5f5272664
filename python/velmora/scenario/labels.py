"""The scenario keys that label a run's records for seismological software: the network code
and the origin time (time 0 of the records)."""

import datetime
import re

from .reading import describe

DEFAULT_NETWORK = "XX"
# Time 0 of records whose scenario names no origin time.
DEFAULT_ORIGIN_TIME = datetime.datetime(1970, 1, 1, tzinfo=datetime.UTC)


def network(table):
    """`network`: one or two letters or digits, as a MiniSEED header holds it."""
    code = table.string("network", DEFAULT_NETWORK)
    if not re.fullmatch(r"[A-Za-z0-9]{1,2}", code):
        raise table.expected("network", "a network code of one or two letters or digits", code)
    return code.upper()


def origin_time(table):
    """`origin_time`: a TOML date-time, in UTC when it has no offset; returned in UTC."""
    value = table.raw("origin_time", DEFAULT_ORIGIN_TIME)
    if not isinstance(value, datetime.datetime):
        raise table.error(
            "origin_time", "expected a date and time such as 2024-05-01T12:30:00Z, got " + describe(value)
        )
    if value.tzinfo is None:
        return value.replace(tzinfo=datetime.UTC)
    return value.astimezone(datetime.UTC)
