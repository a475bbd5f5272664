"""Loading a scenario file (TOML) into a `Scenario`.

The file names the source (one or more fault segments with their subfault grids), the crust,
the engine's source, path, site and record parameters, and the stations. Grids, the crust and
the stations may come from files beside the scenario. See the README for the format.
"""

import dataclasses
import math
import pathlib
import tomllib
import unicodedata

import numpy as np

import _velmora

from . import checks, crust_checks, fault_size, labels, plausible, site_profile, stress_rule
from . import slip as slipgen
from .broadband import parse_broadband
from .model import CRUST_COLUMNS, SEGMENT_GEOMETRY, Crust, Scenario, Segment
from .reading import FLOAT32_MAX, ScenarioError, Table, csv_numbers, read_csv_table, read_grid
from .stations import StationTable

SOURCE_KEYS = (
    "corner_frequency_constant",
    "corner_frequency_alpha",
    "rupture_velocity_fraction",
    "rupture_velocity_shallow",
    "rupture_velocity_deep",
    "rupture_velocity_sigma",
)
STATION_COLUMNS = ("name", "latitude_deg", "longitude_deg", "kappa_s", "q_frequency_exponent")
# Quiet time before the origin when `[record] pre_event_s` is not given: each subfault's
# signal window opens a fifth of its length before the S arrival, up to a few seconds before
# the origin time for large, near stations.
DEFAULT_PRE_EVENT_S = 5.0

# The largest ray code a scenario may ask for. A code's surface-to-Moho multiples grow with it
# (code c makes (c - 1) // 2 of them), and so do the ray's path and the memory to trace it: a
# mistyped code of 2**31 - 1 would ask for tens of GB, while 99 is cheap to trace.
MAX_RAY_CODE = 99
INT32 = (-(2**31), 2**31 - 1)
HYPOCENTRE = ("hypocentre_along_strike_km", "hypocentre_down_dip_km")
SEED_RANGE = (0, 2**64 - 1)
LATITUDE = (-90.0, 90.0, "a latitude between -90 and 90")
LONGITUDE = (-360.0, 360.0, "a longitude between -360 and 360")

# The unit each grid is stored in, and the factors from the units a scenario may give it in.
GRID_UNITS = {
    "slip": ("cm", {"cm": 1.0, "m": 100.0, "mm": 0.1}),
    "rise_time_s": ("s", {"s": 1.0, "ms": 1e-3}),
    "rupture_time_s": ("s", {"s": 1.0, "ms": 1e-3}),
    "stress_drop_bars": ("bars", {"bars": 1.0, "bar": 1.0, "MPa": 10.0, "kPa": 0.01}),
}


def load_scenario(path):
    """Read and check a scenario file; raise `ScenarioError` naming the file and key at fault."""
    path = pathlib.Path(path)
    try:
        data = tomllib.loads(path.read_text(encoding="utf-8"))
    except OSError as error:
        raise ScenarioError(f"{path}: cannot be read: {error.strerror or error}") from None
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        raise ScenarioError(f"{path}: expected a TOML file: {error}") from None
    return parse_scenario(data, path)


def parse_scenario(data, path):
    """A `Scenario` from the parsed TOML `data` of the file `path` (files it names are
    looked up beside it)."""
    top = Table(path, "", data)
    name = top.string("name", pathlib.Path(path).stem)
    record, pre_event_s = _record(top.table("record"))
    source = _source(top.table("source"))
    path_parameters = _path(top.table("path"))
    site, vs30_m_s, profile = _site(top.table("site"))
    crust = _crust(top.table("velocity_model"))
    if profile is not None:
        crust = site_profile.generic_crust(crust, vs30_m_s)
    rupture = top.table("rupture", None)
    segments = _delayed(_segments(top.tables("segments"), rupture, crust, path), pre_event_s)
    stations = _stations(top, path)
    network, origin_time = labels.network(top), labels.origin_time(top)
    broadband_table = top.table("broadband", None)
    broadband = None if broadband_table is None else parse_broadband(broadband_table, record)
    top.finish(
        (
            "name",
            "network",
            "origin_time",
            "record",
            "source",
            "path",
            "site",
            "rupture",
            "segments",
            "velocity_model",
            "stations",
            "broadband",
        )
    )
    scenario = Scenario(
        name=name,
        source=source,
        path=path_parameters,
        site=site,
        record=record,
        segments=segments,
        crust=crust,
        stations=stations,
        network=network,
        origin_time=origin_time,
        pre_event_s=pre_event_s,
        vs30_m_s=vs30_m_s,
        broadband=broadband,
    )
    _check_with_engine(scenario, path)
    checks.refuse_coarse_sampling(scenario, path)
    checks.warn_unusual(scenario)
    return scenario


def _number_in(table, name, bounds):
    """The number `name` of `table`, refused outside the `plausible.Range` `bounds`."""
    value = table.number(name)
    if not plausible.holds(value, bounds):
        raise table.expected(name, f"a number {plausible.describe(bounds)}", table.raw(name))
    return value


def _source(table):
    values = {
        key: _number_in(table, key, plausible.SOURCE_RANGES[key])
        if key in plausible.SOURCE_RANGES
        else table.number(key)
        for key in SOURCE_KEYS
    }
    table.finish(SOURCE_KEYS)
    return values


def _record(table):
    """The engine's record keywords, lengthened by the pre-event time, and that time."""
    duration = table.number("duration_s", positive=True)
    pre_event = table.number("pre_event_s", DEFAULT_PRE_EVENT_S, at_least=0.0)
    values = {"duration_s": duration + pre_event, "dt": table.number("dt", positive=True)}
    table.finish(("duration_s", "dt", "pre_event_s"))
    samples = values["duration_s"] / values["dt"]
    if not samples <= plausible.MAX_RECORD_SAMPLES:
        raise table.error(
            "dt",
            f"expected a record of at most {plausible.MAX_RECORD_SAMPLES:.0e} samples "
            f"((duration_s + pre_event_s) / dt), got {samples:.3g} samples from "
            f"{values['duration_s']:g} s at {values['dt']:g} s",
        )
    return values, pre_event


def _site(table):
    """The engine's site keywords, the Vs30 (m/s) given, or None, and the name of the profile
    the crust's top is built from for it, or None."""
    values = {"fmax_hz": table.number("fmax_hz", positive=True)}
    vs30 = table.number("vs30_m_s", None, positive=True)
    profile = table.string("profile", None)
    table.finish(("fmax_hz", "vs30_m_s", "profile"))
    if profile is not None:
        if profile not in site_profile.PROFILES:
            raise table.error(
                "profile", f"expected one of {', '.join(site_profile.PROFILES)}, got {profile!r}"
            )
        if vs30 is None:
            raise table.error("profile", "expected with the site's vs30_m_s, which the profile is built for")
        if not site_profile.VS30_RANGE_M_S[0] <= vs30 <= site_profile.VS30_RANGE_M_S[1]:
            low, high = site_profile.VS30_RANGE_M_S
            raise table.expected(
                "vs30_m_s", f"a Vs30 from {low:g} to {high:g} m/s for a generic profile", vs30
            )
    return values, vs30, profile


def _delayed(segments, pre_event_s):
    """Segments whose rupture times reach the engine later by `pre_event_s`, so that the
    engine's record, which starts at its time 0, starts that long before the origin."""
    return tuple(dataclasses.replace(s, rupture_delay_s=pre_event_s) for s in segments)


def _path(table):
    rayset = table.integers("rayset")
    if not rayset:
        raise table.expected("rayset", "a non-empty array of ray codes", rayset)
    for i, code in enumerate(rayset):
        if not 0 <= code <= MAX_RAY_CODE:
            raise table.expected(f"rayset[{i}]", f"a ray code from 0 to {MAX_RAY_CODE}", code)
    low, high = INT32
    values = {
        "rayset": rayset,
        "path_duration_model": table.integer("path_duration_model", minimum=low, maximum=high),
    }
    table.finish()
    return values


def _crust(table):
    vs_moho = _number_in(table, "vs_moho_km_s", plausible.VS_MOHO_KM_S)
    if table.has("file"):
        inline = [name for name in CRUST_COLUMNS if table.has(name)]
        if inline:
            raise table.error(inline[0], "expected either a 'file' or the layer arrays, not both")
        file = table.path("file")
        key = table.key("file")
        rows = read_csv_table(file, key, CRUST_COLUMNS)
        columns = {name: csv_numbers(file, key, rows, name) for name in CRUST_COLUMNS}

        def where(name, row=None):
            line = "" if row is None else f", line {rows[name][row][0]}"
            return f"{file}: {key}: column {name!r}{line}"
    else:
        columns = {name: table.numbers(name) for name in CRUST_COLUMNS}

        def where(name, row=None):
            return f"{table.file}: {table.key(name)}" + ("" if row is None else f"[{row}]")

    table.finish(("vs_moho_km_s", "file", *CRUST_COLUMNS))
    lengths = {len(values) for values in columns.values()}
    if lengths != {len(columns["thickness_km"])}:
        counts = ", ".join(f"{name} {len(values)}" for name, values in columns.items())
        raise ScenarioError(
            f"{where('thickness_km')}: expected one value per layer in every column, got {counts}"
        )
    if not columns["thickness_km"]:
        raise ScenarioError(f"{where('thickness_km')}: expected at least one layer, got none")
    crust_checks.check_layers(columns, vs_moho, where)
    return Crust.build(vs_moho, **columns)


def _grid(table, name, shape):
    """One of the four grids: a number (uniform), a file name, or a table with `value` or
    `file` and an optional `unit`. Returns the grid in its stored unit, or None when the table
    asks for generated slip (handled by the caller)."""
    unit, factors = GRID_UNITS[name]
    value = table.raw(name)
    if isinstance(value, dict):
        sub = table.table(name)
        if sub.has("generate") and name == "slip":
            return None
        if sub.has("rule") and name == "stress_drop_bars":
            return None
        given = [key for key in ("value", "file") if sub.has(key)]
        if len(given) != 1:
            raise table.error(
                name,
                "expected a table with exactly one of 'value' and 'file'"
                + (", or 'generate'" if name == "slip" else ""),
            )
        unit_name = sub.string("unit", unit)
        if unit_name not in factors:
            raise sub.error("unit", f"expected one of {', '.join(factors)}, got {unit_name!r}")
        grid = _grid_values(sub, given[0], shape)
        sub.finish(("value", "file", "unit"))
        return grid * factors[unit_name]
    if isinstance(value, str) or (isinstance(value, (int, float)) and not isinstance(value, bool)):
        return _grid_values(table, name, shape)
    raise table.expected(name, f"a number (in {unit}), a file name or a table", value)


def _grid_values(table, key, shape):
    if isinstance(table.raw(key), str):
        file = table.path(key)
        grid = read_grid(file, table.key(key))
        if grid.shape != shape:
            raise ScenarioError(
                f"{file}: {table.key(key)}: expected a grid of shape {shape} "
                f"(down_dip_count, along_strike_count), got {grid.shape}"
            )
        if not np.all(np.isfinite(grid)):
            raise ScenarioError(
                f"{file}: {table.key(key)}: expected finite numbers everywhere, got {float(grid[~np.isfinite(grid)][0])}"
            )
        return grid
    return np.full(shape, table.number(key))


def _generated_slip(table, shape, length_km, width_km):
    """A relative slip pattern (mean about 1) from a `generate` table."""
    kind = table.string("generate")
    if kind == "uniform":
        table.finish(("generate",))
        return np.ones(shape)
    if kind == "random":
        seed = table.integer("seed", minimum=0)
        correlation = table.number("correlation_length_km", 0.5 * shape[0] * width_km, positive=True)
        variation = table.number("variation", 0.5, at_least=0.0)
        table.finish(("generate", "seed", "correlation_length_km", "variation"))
        return slipgen.random_slip(shape, length_km, width_km, seed, correlation, variation)
    raise table.error("generate", f"expected 'uniform' or 'random', got {kind!r}")


def _segments(tables, rupture, crust, path):
    if not tables:
        raise ScenarioError(f"{path}: segments: expected at least one segment, got none")
    rupture = rupture if rupture is not None else Table(path, "rupture", {})
    parts = []
    for table in tables:
        sized = table.has("size")
        geometry = {
            name: table.number(name) for name in SEGMENT_GEOMETRY if not (sized and name in HYPOCENTRE)
        }
        for name in ("subfault_length_km", "subfault_width_km"):
            if not geometry[name] > 0:
                raise table.expected(name, "a number greater than 0", geometry[name])
        _check_position(table, geometry["latitude_deg"], geometry["longitude_deg"])
        if sized:
            shape = _sized_shape(table, rupture, geometry, len(tables))
        else:
            shape = (
                table.integer("down_dip_count", minimum=1),
                table.integer("along_strike_count", minimum=1),
            )
        _check_allocatable(table, shape)
        _check_hypocentre(table, geometry, shape)
        grids = {name: _grid(table, name, shape) for name in ("slip", "rise_time_s", "stress_drop_bars")}
        generated = None
        if grids["slip"] is None:
            generated = _generated_slip(
                table.table("slip"), shape, geometry["subfault_length_km"], geometry["subfault_width_km"]
            )
        if table.has("rupture_time_s"):
            grids["rupture_time_s"] = _grid(table, "rupture_time_s", shape)
            if table.has("rupture_start_s"):
                raise table.error("rupture_start_s", "expected only when rupture_time_s is not given")
        else:
            speed = rupture.number("rupture_speed_km_s", positive=True)
            start = table.number("rupture_start_s", 0.0)
            grids["rupture_time_s"] = slipgen.rupture_times(
                shape,
                geometry["subfault_length_km"],
                geometry["subfault_width_km"],
                geometry["hypocentre_along_strike_km"],
                geometry["hypocentre_down_dip_km"],
                speed,
                start,
            )
        table.finish(
            (
                *SEGMENT_GEOMETRY,
                "down_dip_count",
                "along_strike_count",
                "slip",
                "rise_time_s",
                "rupture_time_s",
                "stress_drop_bars",
                "rupture_start_s",
                "size",
            )
        )
        _check_grid(table, "slip", grids["slip"], lambda g: g >= 0, "at least 0")
        _check_grid(table, "rise_time_s", grids["rise_time_s"], lambda g: g > 0, "greater than 0")
        _check_grid(
            table,
            "stress_drop_bars",
            grids["stress_drop_bars"],
            lambda g: plausible.holds(g, plausible.STRESS_DROP_BARS),
            plausible.describe(plausible.STRESS_DROP_BARS),
        )
        _check_grid(table, "rupture_time_s", grids["rupture_time_s"], np.isfinite, "finite")
        parts.append((table, geometry, grids, generated))
    _check_dicing(parts)
    _scale_generated_slip(parts, rupture, crust, path)
    stress_rule.apply(parts, crust)
    return tuple(
        Segment(**geometry, **{name: np.asarray(grid, np.float32) for name, grid in grids.items()})
        for _, geometry, grids, _ in parts
    )


def _sized_shape(table, rupture, geometry, segment_count):
    """The grid counts of a segment sized from the rupture's magnitude by a `size` table, and
    its hypocentre, by default halfway along strike and 60 % of the way down dip."""
    size_table = table.table("size")
    if segment_count > 1:
        raise table.error(
            "size", "expected only in a scenario of one segment: the relation sizes the whole rupture"
        )
    for name in ("along_strike_count", "down_dip_count"):
        if table.has(name):
            raise table.error(name, "expected either a 'size' or the grid counts, not both")
    if not isinstance(table.raw("slip"), dict) or not table.table("slip").has("generate"):
        raise table.error("size", "expected only with generated slip, scaled to the rupture's magnitude")
    if rupture.has("magnitude"):
        magnitude = rupture.number("magnitude")
    elif rupture.has("moment_dyn_cm"):
        magnitude = float(slipgen.magnitude_from_moment(rupture.number("moment_dyn_cm", positive=True)))
    else:
        raise rupture.error(
            "magnitude", "expected the rupture's magnitude (or moment_dyn_cm) for the segment's size"
        )
    low, high = fault_size.MAGNITUDE_RANGE
    if not low <= magnitude <= high:
        raise rupture.expected(
            "magnitude" if rupture.has("magnitude") else "moment_dyn_cm",
            f"a size of Mw {low:g} to {high:g}, the range the size relations hold for",
            magnitude,
        )
    size = fault_size.from_table(size_table, magnitude, geometry)
    geometry["hypocentre_along_strike_km"] = table.number(
        "hypocentre_along_strike_km", 0.5 * size.along_strike_count * geometry["subfault_length_km"]
    )
    geometry["hypocentre_down_dip_km"] = table.number(
        "hypocentre_down_dip_km", 0.6 * size.down_dip_count * geometry["subfault_width_km"]
    )
    return size.down_dip_count, size.along_strike_count


def _check_position(table, latitude_deg, longitude_deg):
    for name, value, (low, high, what) in (
        ("latitude_deg", latitude_deg, LATITUDE),
        ("longitude_deg", longitude_deg, LONGITUDE),
    ):
        if not low <= value <= high:
            raise table.expected(name, what, value)


def _check_hypocentre(table, geometry, shape):
    """The hypocentre must lie on its segment, edges included: rupture times are measured
    from it, and the distances of the records from it."""
    for name, count_name, count, size_name in (
        ("hypocentre_along_strike_km", "along_strike_count", shape[1], "subfault_length_km"),
        ("hypocentre_down_dip_km", "down_dip_count", shape[0], "subfault_width_km"),
    ):
        extent_km = count * geometry[size_name]
        if not 0.0 <= geometry[name] <= extent_km:
            raise table.expected(
                name,
                f"a distance from 0 to {extent_km:g} km, on the segment "
                f"({count_name} {count} x {size_name} {geometry[size_name]:g})",
                table.raw(name),
            )


def _check_allocatable(table, shape):
    """Refuse grid counts whose grids cannot be had before any grid is made: a segment holds
    its four grids as given, as the engine takes them and once more inside the engine."""
    try:
        np.empty((3 * len(GRID_UNITS), *shape))
    except (MemoryError, ValueError):
        raise table.error(
            "down_dip_count",
            f"expected grid counts whose grids fit in memory, got {shape[0]} x {shape[1]} subfaults",
        ) from None


def _check_grid(table, name, grid, accept, what):
    """Refuse a grid with a value outside the 32-bit range or that `accept` refuses."""
    if grid is None:
        return
    for bad, expected in ((~(np.abs(grid) <= FLOAT32_MAX), "within the 32-bit range"), (~accept(grid), what)):
        if np.any(bad):
            row, column = np.argwhere(bad)[0]
            raise table.error(
                name,
                f"expected values {expected} everywhere, got {float(grid[row, column])!r} "
                f"at (down_dip, along_strike) = ({row}, {column})",
            )


def _check_dicing(parts):
    first = parts[0][1]
    for table, geometry, _, _ in parts[1:]:
        for name in ("subfault_length_km", "subfault_width_km"):
            if geometry[name] != first[name]:
                raise table.error(
                    name,
                    f"expected {first[name]!r}, the value of segments[0] "
                    f"(every segment is diced into subfaults of one size), got {geometry[name]!r}",
                )


def _scale_generated_slip(parts, rupture, crust, path):
    """Scale every generated slip pattern by one factor so that the whole source has the
    target moment; given slip counts towards the moment and is kept as it is."""
    targets = [key for key in ("magnitude", "moment_dyn_cm") if rupture.has(key)]
    generated = [part for part in parts if part[3] is not None]
    if not generated:
        if targets:
            raise rupture.error(targets[0], "expected only when a segment's slip is generated")
        _require_some_slip(parts, path)
        rupture.finish(("rupture_speed_km_s",))
        return
    if len(targets) != 1:
        raise rupture.error(
            "magnitude",
            "expected exactly one of magnitude and moment_dyn_cm, "
            "the size of the source that generated slip is scaled to",
        )
    if targets[0] == "magnitude":
        magnitude = rupture.number("magnitude")
        try:
            target = slipgen.moment_from_magnitude(magnitude)
        except OverflowError:
            target = math.inf
    else:
        target = rupture.number("moment_dyn_cm", positive=True)
    if not target < FLOAT32_MAX:
        raise rupture.expected(
            targets[0],
            f"a size whose moment is below {FLOAT32_MAX:.4g} dyne-cm, the largest the engine holds",
            rupture.raw(targets[0]),
        )
    rupture.finish(("magnitude", "moment_dyn_cm", "rupture_speed_km_s"))

    def moment(grid, geometry):
        return slipgen.seismic_moment(grid, crust, **{key: geometry[key] for key in slipgen.MOMENT_GEOMETRY})

    given = sum(moment(grids["slip"], geometry) for _, geometry, grids, pattern in parts if pattern is None)
    unit = sum(moment(pattern, geometry) for _, geometry, _, pattern in generated)
    if not unit > 0:
        raise ScenarioError(f"{path}: segments: expected generated slip somewhere on the fault, got none")
    if not target > given:
        raise rupture.error(
            targets[0],
            f"expected a moment above the {given:.4g} dyne-cm of the given slip, got {target:.4g} dyne-cm",
        )
    factor = (target - given) / unit
    for table, _, grids, pattern in generated:
        grids["slip"] = pattern * factor
        if not np.all(grids["slip"] <= FLOAT32_MAX):
            raise rupture.error(
                targets[0],
                f"expected a size that {table.prefix} can take with slip within "
                f"the 32-bit range, got {rupture.raw(targets[0])!r}",
            )
    area_km2 = sum(
        grids["slip"].size * geometry["subfault_length_km"] * geometry["subfault_width_km"]
        for _, geometry, grids, _ in parts
    )
    fault_size.warn_area_unlike_magnitude(float(slipgen.magnitude_from_moment(target)), area_km2)


def _require_some_slip(parts, path):
    if all(not np.any(grids["slip"] > 0) for _, _, grids, _ in parts):
        raise ScenarioError(f"{path}: segments: expected slip above 0 on some subfault, got none")


def _stations(top, path):
    value = top.raw("stations")
    if isinstance(value, dict):
        table = top.table("stations")
        file = table.path("file")
        table.finish(("file",))
        return _stations_from_csv(file, table.key("file"))
    if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
        raise top.expected("stations", "an array of station tables or a table with a 'file'", value)
    tables = top.tables("stations")
    if not tables:
        raise ScenarioError(f"{path}: stations: expected at least one station, got none")
    columns = {name: [] for name in (*STATION_COLUMNS, "seed")}
    for table in tables:
        columns["name"].append(table.string("name"))
        for name in ("latitude_deg", "longitude_deg", "q_frequency_exponent"):
            columns[name].append(table.number(name))
        _check_position(table, columns["latitude_deg"][-1], columns["longitude_deg"][-1])
        columns["kappa_s"].append(table.number("kappa_s", at_least=0.0))
        columns["seed"].append(table.integer("seed", None, *SEED_RANGE))
        table.finish((*STATION_COLUMNS, "seed"))
    _check_names(columns["name"], lambda i: f"{path}: stations[{i}].name")
    return StationTable.build(**columns)


def _stations_from_csv(file, key):
    rows = read_csv_table(file, key, STATION_COLUMNS, optional=("seed",))
    names = [cell for _, cell in rows["name"]]
    if not names:
        raise ScenarioError(f"{file}: {key}: expected at least one station, got none")
    columns = {name: csv_numbers(file, key, rows, name) for name in STATION_COLUMNS[1:]}
    for name, test, what in (
        ("latitude_deg", lambda x: LATITUDE[0] <= x <= LATITUDE[1], LATITUDE[2]),
        ("longitude_deg", lambda x: LONGITUDE[0] <= x <= LONGITUDE[1], LONGITUDE[2]),
        ("kappa_s", lambda x: x >= 0, "a number of at least 0"),
    ):
        for (line, _), x in zip(rows[name], columns[name]):
            if not test(x):
                raise ScenarioError(
                    f"{file}: {key}: column {name!r}, line {line}: expected {what}, got {x!r}"
                )
    seeds = [None] * len(names)
    for i, (line, cell) in enumerate(rows.get("seed", [])):
        if cell:
            if not (cell.isascii() and cell.isdigit()) or int(cell) > SEED_RANGE[1]:
                raise ScenarioError(
                    f"{file}: {key}: column 'seed', line {line}: expected an integer "
                    f"from 0 to 2**64 - 1 or an empty cell, got {cell!r}"
                )
            seeds[i] = int(cell)
    _check_names(names, lambda i: f"{file}: {key}: column 'name', line {rows['name'][i][0]}")
    return StationTable.build(name=names, seed=seeds, **columns)


def _check_names(names, where):
    """Names must be unique and printable: the records file keeps them as fixed-width text,
    which drops trailing NULs, so control characters could make two names one."""
    seen = set()
    for i, name in enumerate(names):
        if not name:
            raise ScenarioError(f"{where(i)}: expected a station name, got an empty one")
        if any(unicodedata.category(character) == "Cc" for character in name):
            raise ScenarioError(
                f"{where(i)}: expected a station name without control characters, got {name!r}"
            )
        if name in seen:
            raise ScenarioError(f"{where(i)}: expected a name no other station has, got {name!r} again")
        seen.add(name)


def _check_with_engine(scenario, path):
    """Build every engine object once, the simulator included, so the engine's own refusals
    surface here, with the file and the key they concern."""

    def build(key, make):
        try:
            return make()
        except (TypeError, ValueError, OverflowError) as error:
            raise ScenarioError(f"{path}: {key}: {error}") from None

    source = build("source", lambda: _velmora.SourceParameters(**scenario.source))
    path_parameters = build("path.path_duration_model", lambda: _velmora.PathParameters(**scenario.path))
    site = build("site", lambda: _velmora.SiteParameters(**scenario.site))
    record = build("record", lambda: _velmora.RecordParameters(**scenario.record))
    crust = build(
        "velocity_model.vs_moho_km_s", lambda: _velmora.VelocityModel1D(**scenario.crust.keywords())
    )
    segments = [
        build(f"segments[{i}]", lambda s=s: _velmora.FaultSegment(**s.keywords()))
        for i, s in enumerate(scenario.segments)
    ]
    slip_model = build("segments", lambda: _velmora.SlipModel(segments))
    config = _velmora.HfConfig(source=source, path=path_parameters, site=site, record=record)
    build("velocity_model", lambda: _velmora.Simulator(config, slip_model, crust))
