"""The keys of a scenario file, section by section, for the scenario reference: what each
means, its unit, its default, and a value the loader refuses. Units, ranges and defaults that the
loader keeps in tables are taken from them (`loader_tables`); `scenario_reference.drift` checks the
rest against the loader.
"""

import dataclasses

import loader_tables as loader

REQUIRED = "required"
DELETE = object()


@dataclasses.dataclass(frozen=True)
class Told:
    """A default the loader computes rather than a value it fills in, said in words."""

    text: str


@dataclasses.dataclass(frozen=True)
class Key:
    """One key of a section: `default` is `REQUIRED`, a value the loader fills in when the key
    is absent (checked against the loader), or a `Told`; `bad` is a value the loader refuses."""

    name: str
    unit: str
    default: object
    meaning: str
    bad: object
    accepted: str = ""
    setup: tuple = ()


@dataclasses.dataclass(frozen=True)
class Section:
    """Keys found at `location` of the scenario's data (a CSV file's columns when `csv_file`),
    once `setup`, pairs of (location, value) or (location, DELETE), is applied to the base."""

    label: str
    location: tuple
    keys: tuple
    setup: tuple = ()
    csv_file: str = ""


# The smallest scenario the loader takes: one segment of 2 x 2 subfaults, one station.
BASE = {
    "name": "reference",
    "stations": [
        {
            "name": "ONE",
            "latitude_deg": 34.1,
            "longitude_deg": -118.0,
            "kappa_s": 0.025,
            "q_frequency_exponent": 0.6,
        }
    ],
    "record": {"duration_s": 10.0, "dt": 0.01},
    "source": {
        "corner_frequency_constant": 1.0,
        "corner_frequency_alpha": 0.1,
        "rupture_velocity_fraction": 0.8,
        "rupture_velocity_shallow": 0.7,
        "rupture_velocity_deep": 1.0,
        "rupture_velocity_sigma": 0.0,
    },
    "path": {"rayset": [1, 2], "path_duration_model": 11},
    "site": {"fmax_hz": 25.0},
    "rupture": {"rupture_speed_km_s": 3.0},
    "segments": [
        {
            "longitude_deg": -118.0,
            "latitude_deg": 34.0,
            "strike_deg": 90.0,
            "dip_deg": 45.0,
            "rake_deg": 90.0,
            "top_depth_km": 3.0,
            "subfault_length_km": 2.0,
            "subfault_width_km": 2.0,
            "along_strike_count": 2,
            "down_dip_count": 2,
            "hypocentre_along_strike_km": 2.0,
            "hypocentre_down_dip_km": 2.0,
            "slip": 100.0,
            "rise_time_s": 1.0,
            "stress_drop_bars": 100.0,
        }
    ],
    "velocity_model": {
        "vs_moho_km_s": 4.4,
        "thickness_km": [2.0, 0.0],
        "vp_km_s": [5.5, 7.9],
        "vsh_km_s": [3.2, 4.5],
        "density_g_cm3": [2.6, 3.3],
        "quality_factor_p": [400.0, 900.0],
        "quality_factor_s": [200.0, 450.0],
    },
}
STATION_ROWS = [dict(BASE["stations"][0], seed="")]
CRUST_ROWS = [
    {name: values[row] for name, values in BASE["velocity_model"].items() if name != "vs_moho_km_s"}
    for row in range(2)
]
GENERATED_SLIP = (
    (("segments", 0, "slip"), {"generate": "random", "seed": 7}),
    (("rupture", "magnitude"), 5.0),
)


def _range(bounds):
    return loader.plausible.describe(bounds)


def _grid_units(name):
    unit, factors = loader.GRID_UNITS[name]
    return f"in {unit} unless the grid's table gives a `unit` ({', '.join(factors)})"


SOURCE_MEANINGS = {
    "corner_frequency_constant": "C₀, the factor of every subfault's corner frequency (see the method)",
    "corner_frequency_alpha": "α, how much higher the corner frequency of shallow-dipping and reverse faults is",
    "rupture_velocity_fraction": "rupture velocity as a fraction of the local shear velocity, for the corner "
    "frequency only (rupture times use rupture_speed_km_s)",
    "rupture_velocity_shallow": "multiplier of that fraction above 5 km depth, rising to 1 at 8 km",
    "rupture_velocity_deep": "multiplier of that fraction at depth, reached from 15 km",
    "rupture_velocity_sigma": "standard deviation (ln units) of a random factor of that fraction per subfault; "
    "0 for none",
}
SOURCE_BAD = {
    "corner_frequency_constant": 0.0,
    "corner_frequency_alpha": "0.1",
    "rupture_velocity_fraction": 80.0,
    "rupture_velocity_shallow": 0.0,
    "rupture_velocity_deep": 3.0,
    "rupture_velocity_sigma": float("nan"),
}
GEOMETRY = {
    "longitude_deg": ("deg", "longitude of the midpoint of the segment's top edge", 400.0),
    "latitude_deg": ("deg", "latitude of the midpoint of the segment's top edge", 95.0),
    "strike_deg": ("deg", "strike, clockwise from north", "east"),
    "dip_deg": ("deg", "dip, to the right of the strike", "45"),
    "rake_deg": ("deg", "rake of the slip", "reverse"),
    "top_depth_km": ("km", "depth of the top edge", "3 km"),
    "subfault_length_km": ("km", "subfault size along strike (the same on every segment)", 0.0),
    "subfault_width_km": ("km", "subfault size down dip (the same on every segment)", -2.0),
    "hypocentre_along_strike_km": ("km", "hypocentre from the start of the top edge, along strike", 5.0),
    "hypocentre_down_dip_km": ("km", "hypocentre from the top edge, down dip", -1.0),
}
CRUST_MEANINGS = {
    "thickness_km": ("km", "layer thickness from the surface down; 0 for the half-space"),
    "vp_km_s": ("km/s", "P velocity: carried, unused (S waves only)"),
    "vsh_km_s": ("km/s", "shear (SH) velocity"),
    "density_g_cm3": ("g/cm³", "density"),
    "quality_factor_p": ("", "Qp: carried, unused (S waves only)"),
    "quality_factor_s": ("", "Qs at 1 Hz, in Q(f) = Qs·f^η with η the station's q_frequency_exponent"),
}
CRUST_BAD = {
    "thickness_km": -1.0,
    "vp_km_s": 5500.0,
    "vsh_km_s": 3200.0,
    "density_g_cm3": 2600.0,
    "quality_factor_p": 0.0,
    "quality_factor_s": -200.0,
}
STATION_MEANINGS = {
    "name": ("", REQUIRED, "unique, without control characters; names the records", ""),
    "latitude_deg": ("deg", REQUIRED, f"the station's latitude, {loader.LATITUDE[2]}", 91.0),
    "longitude_deg": ("deg", REQUIRED, f"the station's longitude, {loader.LONGITUDE[2]}", -400.0),
    "kappa_s": ("s", REQUIRED, "high-frequency diminution exp(−π·κ·f); 0 uses the site's fmax_hz", -0.01),
    "q_frequency_exponent": ("", REQUIRED, "η of Q(f) = Qs·f^η on the station's paths", "0.6"),
    "seed": (
        "",
        Told(
            "the first 8 bytes of the BLAKE2b hash of the name, so a record does not depend on the other stations"
        ),
        "the seed of the station's random streams, an integer from 0 to 2**64 − 1",
        -1,
    ),
}


def _crust_keys(inline):
    return tuple(
        Key(
            name,
            unit,
            REQUIRED,
            meaning + (", one value per layer from the surface down" if inline else ""),
            [CRUST_BAD[name], 450.0] if inline else CRUST_BAD[name],
            _range(loader.plausible.CRUST_RANGES[name]),
        )
        for name, (unit, meaning) in CRUST_MEANINGS.items()
    )


def _station_keys(csv_file):
    keys = []
    for name, (unit, default, meaning, bad) in STATION_MEANINGS.items():
        if csv_file and name == "q_frequency_exponent":
            bad = "high"
        if csv_file and name == "seed":
            default = Told("an empty cell or no column: as in a station table")
            bad = "-1"
        keys.append(Key(name, unit, default, meaning, bad))
    return tuple(keys)


SECTIONS = (
    Section(
        "top",
        (),
        (
            Key("name", "", Told("the file's name without its suffix"), "titles the plots", 1),
            Key(
                "network",
                "",
                loader.DEFAULT_NETWORK,
                "the network code of the exported records, one or two letters or digits",
                "XYZ",
            ),
            Key(
                "origin_time",
                "",
                loader.DEFAULT_ORIGIN_TIME,
                "time 0 of the records: a TOML date-time, in UTC when it has no offset",
                "2024-05-01",
            ),
            Key("record", "", REQUIRED, "the record's length and sampling, below", 1),
            Key("source", "", REQUIRED, "the source parameters, below", 1),
            Key("path", "", REQUIRED, "the rays and the path duration, below", 1),
            Key("site", "", REQUIRED, "the site's high-frequency limit and Vs30, below", 1),
            Key(
                "rupture",
                "",
                Told("an empty table"),
                "rupture speed and the size that generated slip is scaled to, below",
                1,
            ),
            Key("segments", "", REQUIRED, "the fault segments, an array of tables, below", []),
            Key("velocity_model", "", REQUIRED, "the 1-D crust, below", 1),
            Key(
                "stations",
                "",
                REQUIRED,
                'an array of station tables, or `{ file = "stations.csv" }`, below',
                5,
            ),
            Key(
                "broadband",
                "",
                Told("no section: velmora's records alone"),
                "merge velmora's records with those of the low-frequency method at a crossover, below",
                1,
            ),
        ),
    ),
    Section(
        "record",
        ("record",),
        (
            Key(
                "duration_s",
                "s",
                REQUIRED,
                "length of the records after the origin time",
                0.0,
                "greater than 0",
            ),
            Key(
                "dt",
                "s",
                REQUIRED,
                "sampling interval; one too coarse for the band the method fills is refused",
                0.1,
                "greater than 0",
            ),
            Key(
                "pre_event_s",
                "s",
                loader.DEFAULT_PRE_EVENT_S,
                "quiet time before the origin time at the start of each record",
                -1.0,
                "at least 0",
            ),
        ),
    ),
    Section(
        "source",
        ("source",),
        tuple(
            Key(
                name,
                "",
                REQUIRED,
                SOURCE_MEANINGS[name],
                SOURCE_BAD[name],
                _range(loader.plausible.SOURCE_RANGES[name])
                if name in loader.plausible.SOURCE_RANGES
                else "",
            )
            for name in loader.SOURCE_KEYS
        ),
    ),
    Section(
        "path",
        ("path",),
        (
            Key(
                "rayset",
                "",
                REQUIRED,
                "the ray codes summed for every subfault: 0 the straight ray, 1 the direct ray, 2 the Moho "
                "reflection, higher codes their surface-to-Moho multiples",
                [1, loader.MAX_RAY_CODE + 1],
                f"a non-empty array of codes from 0 to {loader.MAX_RAY_CODE}",
            ),
            Key(
                "path_duration_model",
                "",
                REQUIRED,
                "how the signal duration grows with distance (11 as recommended)",
                1.5,
                "an integer",
            ),
        ),
    ),
    Section(
        "site",
        ("site",),
        (
            Key(
                "fmax_hz",
                "Hz",
                REQUIRED,
                "the high-frequency limit 1/(1 + f/fmax), acting only where a station's kappa_s is 0",
                0.0,
                "greater than 0",
            ),
            Key(
                "vs30_m_s",
                "m/s",
                Told("the Vs30 of the crust's top 30 m"),
                "the Vs30 that `velmora validate` compares at and that `profile` builds the crust's top for; "
                "without `profile` it changes nothing in the records",
                -760.0,
                "greater than 0",
            ),
            Key(
                "profile",
                "",
                Told("none: the crust as given"),
                "`generic`: the crust's top rebuilt for the site's vs30_m_s (Vs30 250-1500 m/s), see the method",
                "deep",
            ),
        ),
    ),
    Section(
        "rupture",
        ("rupture",),
        (
            Key(
                "rupture_speed_km_s",
                "km/s",
                Told("required when a segment has no rupture_time_s"),
                "rupture times are the distance from the segment's hypocentre over this speed",
                0.0,
                "greater than 0",
            ),
            Key(
                "magnitude",
                "Mw",
                Told(
                    "one of magnitude and moment_dyn_cm is required when a slip is generated, and refused otherwise"
                ),
                "the size generated slip is scaled to, Mw = ⅔ log₁₀ M0 − 10.7 with M0 in dyne-cm",
                40.0,
            ),
            Key(
                "moment_dyn_cm",
                "dyne-cm",
                Told("see magnitude"),
                "the seismic moment generated slip is scaled to, counting the given slip of other segments",
                -1.0,
                "greater than 0",
                setup=((("rupture", "magnitude"), DELETE),),
            ),
        ),
        setup=GENERATED_SLIP,
    ),
    Section(
        "segments[]",
        ("segments", 0),
        tuple(Key(name, unit, REQUIRED, meaning, bad) for name, (unit, meaning, bad) in GEOMETRY.items())
        + (
            Key(
                "along_strike_count",
                "",
                REQUIRED,
                "grid columns, unless `size` is given",
                0,
                "an integer of at least 1",
            ),
            Key(
                "down_dip_count",
                "",
                REQUIRED,
                "grid rows, unless `size` is given",
                2.5,
                "an integer of at least 1",
            ),
            Key(
                "size",
                "",
                Told("the grid counts given instead"),
                "a table (below) that sizes the segment from the rupture's magnitude",
                1,
            ),
            Key(
                "slip",
                loader.GRID_UNITS["slip"][0],
                REQUIRED,
                "the slip grid: a number, a file (.npy or .csv), a table with value or file and unit, or "
                "a generated pattern (below)",
                -1.0,
                _grid_units("slip"),
            ),
            Key(
                "rise_time_s",
                loader.GRID_UNITS["rise_time_s"][0],
                REQUIRED,
                "the rise-time grid: accepted for completeness, it takes no part in the high-frequency synthesis",
                0.0,
                _grid_units("rise_time_s"),
            ),
            Key(
                "rupture_time_s",
                loader.GRID_UNITS["rupture_time_s"][0],
                Told("the distance from the hypocentre over rupture_speed_km_s, plus rupture_start_s"),
                "the rupture-time grid",
                "missing.npy",
                _grid_units("rupture_time_s"),
            ),
            Key(
                "stress_drop_bars",
                loader.GRID_UNITS["stress_drop_bars"][0],
                REQUIRED,
                'the grid of the method\'s own stress parameter, or `{ rule = "magnitude_area" }` (below)',
                2e5,
                f"{_range(loader.plausible.STRESS_DROP_BARS)}; {_grid_units('stress_drop_bars')}",
            ),
            Key(
                "rupture_start_s",
                "s",
                0.0,
                "the time the segment starts to rupture at its hypocentre, without rupture_time_s",
                "soon",
            ),
        ),
    ),
    Section(
        "segments[].GRID (a table)",
        ("segments", 0, "slip"),
        (
            Key(
                "value",
                "",
                Told("one of value and file is required"),
                "the same value on every subfault",
                [1, 2],
            ),
            Key(
                "file",
                "",
                Told("one of value and file is required"),
                "a .npy array or a .csv of numbers (one line per grid row, # comments), beside the scenario",
                "missing.csv",
                setup=((("segments", 0, "slip", "value"), DELETE),),
            ),
            Key(
                "unit",
                "",
                loader.GRID_UNITS["slip"][0],
                "the unit of value or file: each grid's own unit (cm for slip, s for times, bars for stress) "
                "unless given",
                "inch",
                "; ".join(
                    f"{name}: {', '.join(factors)}" for name, (_, factors) in loader.GRID_UNITS.items()
                ),
            ),
        ),
        setup=((("segments", 0, "slip"), {"value": 1.0, "unit": "m"}),),
    ),
    Section(
        "segments[].slip (generated)",
        ("segments", 0, "slip"),
        (
            Key("generate", "", REQUIRED, "uniform or random", "fractal"),
            Key("seed", "", Told("required for random"), "the seed of the random pattern", -3),
            Key(
                "correlation_length_km",
                "km",
                Told("half the segment's width"),
                "1 over the corner wavenumber of the pattern's k⁻² spectrum",
                0.0,
                "greater than 0",
            ),
            Key(
                "variation", "", 0.5, "slip is 1 + variation × the unit-variance pattern, clipped at 0", -0.5
            ),
        ),
        setup=GENERATED_SLIP,
    ),
    Section(
        "segments[].size",
        ("segments", 0, "size"),
        (
            Key(
                "relation",
                "",
                REQUIRED,
                "the magnitude-area and magnitude-width relation, per mechanism: wells_coppersmith_1994 or "
                "thingbaijam_2017",
                "wells1994",
            ),
            Key(
                "seismogenic_depth_km",
                "km",
                16.0,
                "the depth the width stays above, the length growing to keep the relation's area",
                -1.0,
                "greater than 0 and below the segment's top edge",
            ),
        ),
        setup=(
            *GENERATED_SLIP,
            (("segments", 0, "along_strike_count"), DELETE),
            (("segments", 0, "down_dip_count"), DELETE),
            (("segments", 0, "size"), {"relation": "wells_coppersmith_1994"}),
        ),
    ),
    Section(
        "segments[].stress_drop_bars (rule)",
        ("segments", 0, "stress_drop_bars"),
        (
            Key(
                "rule",
                "",
                REQUIRED,
                "magnitude_area: the stress parameter from the magnitude and size of the whole rupture",
                "brune",
            ),
        ),
        setup=((("segments", 0, "stress_drop_bars"), {"rule": "magnitude_area"}),),
    ),
    Section(
        "velocity_model",
        ("velocity_model",),
        (
            Key(
                "vs_moho_km_s",
                "km/s",
                REQUIRED,
                "the shear velocity that marks the Moho: the first layer below the top reaching it is the "
                "half-space",
                4400.0,
                _range(loader.plausible.VS_MOHO_KM_S),
            ),
            Key(
                "file",
                "",
                Told("the layers given as arrays instead"),
                "a CSV file of the layers, below",
                "missing.csv",
                setup=tuple((("velocity_model", name), DELETE) for name in loader.CRUST_COLUMNS),
            ),
        )
        + _crust_keys(inline=True),
    ),
    Section(
        "broadband",
        ("broadband",),
        (
            Key(
                "crossover_hz",
                "Hz",
                loader.broadband.DEFAULT_CROSSOVER_HZ,
                "the crossover: below it the records are the low-frequency method's, above it velmora's, "
                "half of each at it",
                0.0,
                f"greater than 0 and at most {loader.broadband.FLAT_FRACTION:g} × fmax_hz, where the "
                "low-frequency records are at full amplitude",
            ),
            Key(
                "order",
                "",
                loader.broadband.DEFAULT_ORDER,
                "the order of the zero-phase Butterworth low- and high-pass filters",
                0,
                f"an integer from 1 to {loader.crossover.MAX_ORDER} whose filters come to rest within "
                f"{loader.crossover.MAX_PAD_RECORD_LENGTHS} record lengths",
            ),
            Key(
                "fmax_hz",
                "Hz",
                loader.broadband.DEFAULT_FMAX_HZ,
                "the top of the low-frequency method's band (flat to half of it, tapered to zero at it); "
                "its cost grows steeply with it",
                60.0,
                f"at least where the low-pass falls to {loader.crossover.NEGLIGIBLE_WEIGHT:g}, and at "
                "most the records' Nyquist frequency",
            ),
        ),
        setup=((("broadband",), {}),),
    ),
    Section("stations[]", ("stations", 0), _station_keys(csv_file=False)),
    Section(
        "stations file",
        (),
        _station_keys(csv_file=True),
        setup=((("stations",), {"file": "stations.csv"}),),
        csv_file="stations.csv",
    ),
    Section(
        "velocity_model file",
        (),
        _crust_keys(inline=False),
        setup=(
            *((("velocity_model", name), DELETE) for name in loader.CRUST_COLUMNS),
            (("velocity_model", "file"), "crust.csv"),
        ),
        csv_file="crust.csv",
    ),
)
SECTION_BY_LABEL = {section.label: section for section in SECTIONS}
