import math
import pathlib

import numpy as np
import pytest
from scenario_data import base_scenario

from velmora import ScenarioError, load_scenario
from velmora.records.provenance import scenario_sha256
from velmora.scenario.broadband import Broadband
from velmora.scenario.loading import parse_scenario
from velmora.scenario.run_copy import write_scenario

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "strike-slip" / "scenario.toml"


def write_csv(path, text):
    path.write_text(text)
    return path.name


def set_key(*keys, value):
    def change(data, tmp_path):
        table = data
        for key in keys[:-1]:
            table = table[key]
        table[keys[-1]] = value

    return change


def delete_key(*keys):
    def change(data, tmp_path):
        table = data
        for key in keys[:-1]:
            table = table[key]
        del table[keys[-1]]

    return change


def slip_file(rows, columns):
    def change(data, tmp_path):
        np.save(tmp_path / "slip.npy", np.full((rows, columns), 50.0))
        data["segments"][0]["slip"] = "slip.npy"

    return change


def station_csv(text):
    def change(data, tmp_path):
        data["stations"] = {"file": write_csv(tmp_path / "stations.csv", text)}

    return change


def npy_claiming(shape):
    def change(data, tmp_path):
        with open(tmp_path / "slip.npy", "wb") as handle:
            np.lib.format.write_array_header_1_0(
                handle, {"descr": "<f8", "fortran_order": False, "shape": shape}
            )
            handle.write(bytes(48))
        data["segments"][0]["slip"] = "slip.npy"

    return change


def crust_csv(text):
    def change(data, tmp_path):
        data["velocity_model"] = {"vs_moho_km_s": 4.4, "file": write_csv(tmp_path / "crust.csv", text)}

    return change


def generated_to_magnitude(magnitude):
    def change(data, tmp_path):
        data["segments"][0]["slip"] = {"generate": "uniform"}
        data["rupture"]["magnitude"] = magnitude

    return change


def one_layer_crust(thickness_km):
    def change(data, tmp_path):
        data["velocity_model"] = {
            "vs_moho_km_s": 4.4,
            "thickness_km": [thickness_km],
            "vp_km_s": [6.0],
            "vsh_km_s": [3.5],
            "density_g_cm3": [2.7],
            "quality_factor_p": [600.0],
            "quality_factor_s": [300.0],
        }

    return change


def crust_in_m_s(data, tmp_path):
    crust = data["velocity_model"]
    crust["vs_moho_km_s"] *= 1000.0
    for name in ("vp_km_s", "vsh_km_s"):
        crust[name] = [1000.0 * value for value in crust[name]]


def station_names(*names):
    def change(data, tmp_path):
        for station, name in zip(data["stations"], names):
            station["name"] = name

    return change


def generated_without_size(data, tmp_path):
    data["segments"][0]["slip"] = {"generate": "random", "seed": 1}


def diced_differently(data, tmp_path):
    second = dict(data["segments"][0], subfault_length_km=2.5)
    data["segments"].append(second)


def no_rupture_speed(data, tmp_path):
    del data["rupture"]


STATIONS_HEADER = "name,latitude_deg,longitude_deg,kappa_s,q_frequency_exponent\n"

# (what is wrong, change to the base data, file named in the message, key, rest of the message)
ERROR_CASES = [
    ("missing key", delete_key("record", "dt"), "scenario.toml", "record.dt", "missing key"),
    (
        "missing geometry",
        delete_key("segments", 0, "dip_deg"),
        "scenario.toml",
        "segments[0].dip_deg",
        "missing key",
    ),
    (
        "wrong type: string for a number",
        set_key("source", "corner_frequency_alpha", value="0.5"),
        "scenario.toml",
        "source.corner_frequency_alpha",
        "expected a finite number, got the string '0.5'",
    ),
    (
        "wrong type: string for ray codes",
        set_key("path", "rayset", value="12"),
        "scenario.toml",
        "path.rayset",
        "expected an array of integers, got the string '12'",
    ),
    (
        "wrong type: float for a count",
        set_key("segments", 0, "down_dip_count", value=2.0),
        "scenario.toml",
        "segments[0].down_dip_count",
        "expected an integer, got the number 2.0",
    ),
    (
        "wrong type: boolean for a number",
        set_key("site", "fmax_hz", value=True),
        "scenario.toml",
        "site.fmax_hz",
        "expected a finite number, got the boolean true",
    ),
    (
        "wrong grid shape",
        slip_file(3, 3),
        "slip.npy",
        "segments[0].slip",
        "expected a grid of shape (2, 3) (down_dip_count, along_strike_count), got (3, 3)",
    ),
    (
        "unknown unit",
        set_key("segments", 0, "slip", value={"value": 1.0, "unit": "inch"}),
        "scenario.toml",
        "segments[0].slip.unit",
        "expected one of cm, m, mm, got 'inch'",
    ),
    (
        "unknown stress unit",
        set_key("segments", 0, "stress_drop_bars", value={"value": 1.0, "unit": "psi"}),
        "scenario.toml",
        "segments[0].stress_drop_bars.unit",
        "expected one of bars, bar, MPa, kPa, got 'psi'",
    ),
    ("misspelt key", set_key("site", "fmax", value=20.0), "scenario.toml", "site.fmax", "unknown key"),
    (
        "zero sampling interval",
        set_key("record", "dt", value=0.0),
        "scenario.toml",
        "record.dt",
        "expected a number greater than 0, got the number 0.0",
    ),
    (
        "missing grid file",
        set_key("segments", 0, "rise_time_s", value="rise.csv"),
        "scenario.toml",
        "segments[0].rise_time_s",
        "expected an existing file, got 'rise.csv'",
    ),
    (
        "negative slip",
        set_key("segments", 0, "slip", value=-1.0),
        "scenario.toml",
        "segments[0].slip",
        "expected values at least 0 everywhere, got -1.0",
    ),
    (
        "engine refuses the duration model",
        set_key("path", "path_duration_model", value=5),
        "scenario.toml",
        "path.path_duration_model",
        "path_duration_model 5 is not one of 0, 1, 2, 11, 12",
    ),
    (
        "engine refuses the Moho",
        set_key("velocity_model", "vs_moho_km_s", value=2.0),
        "scenario.toml",
        "velocity_model.vs_moho_km_s",
        "the first layer already reaches vs_moho = 2 km/s",
    ),
    (
        "layer arrays of different lengths",
        set_key("velocity_model", "vp_km_s", value=[3.5, 5.5]),
        "scenario.toml",
        "velocity_model.thickness_km",
        "expected one value per layer in every column",
    ),
    (
        "generated slip without a size",
        generated_without_size,
        "scenario.toml",
        "rupture.magnitude",
        "expected exactly one of magnitude and moment_dyn_cm",
    ),
    (
        "no rupture times and no speed",
        no_rupture_speed,
        "scenario.toml",
        "rupture.rupture_speed_km_s",
        "missing key",
    ),
    (
        "segments diced differently",
        diced_differently,
        "scenario.toml",
        "segments[1].subfault_length_km",
        "expected 2.0, the value of segments[0]",
    ),
    (
        "station CSV with text for a number",
        station_csv(STATIONS_HEADER + "A,34.1,-118,0.03,0.6\nB,34.2,-118,x,0.6\n"),
        "stations.csv",
        "stations.file",
        "column 'kappa_s', line 3: expected a number, got 'x'",
    ),
    (
        "station CSV without a column",
        station_csv("name,latitude_deg,longitude_deg,kappa_s\nA,34.1,-118,0.03\n"),
        "stations.csv",
        "stations.file",
        "missing column 'q_frequency_exponent'",
    ),
    (
        "duplicate station names",
        set_key("stations", 1, "name", value="S0"),
        "scenario.toml",
        "stations[1].name",
        "expected a name no other station has, got 'S0' again",
    ),
    # Values the engine cannot take, each once a traceback.
    (
        "moment beyond 32 bits",
        generated_to_magnitude(640),
        "scenario.toml",
        "rupture.magnitude",
        "expected a size whose moment is below 3.403e+38 dyne-cm",
    ),
    (
        "station seed of 2**64",
        set_key("stations", 0, "seed", value=2**64),
        "scenario.toml",
        "stations[0].seed",
        "expected an integer from 0 to 18446744073709551615, got the number 18446744073709551616",
    ),
    (
        "ray code of 2**31",
        set_key("path", "rayset", value=[1, 2**31]),
        "scenario.toml",
        "path.rayset[1]",
        "expected a ray code from 0 to 99, got the number 2147483648",
    ),
    (
        "ray code above the maximum",
        set_key("path", "rayset", value=[100]),
        "scenario.toml",
        "path.rayset[0]",
        "expected a ray code from 0 to 99",
    ),
    (
        "duration model of 2**31",
        set_key("path", "path_duration_model", value=2**31),
        "scenario.toml",
        "path.path_duration_model",
        "expected an integer from -2147483648 to 2147483647",
    ),
    (
        "grid counts beyond memory",
        set_key("segments", 0, "down_dip_count", value=10**12),
        "scenario.toml",
        "segments[0].down_dip_count",
        "expected grid counts whose grids fit in memory, got 1000000000000 x 3",
    ),
    (
        ".npy header claiming a huge shape",
        npy_claiming((10**6, 10**6)),
        "slip.npy",
        "segments[0].slip",
        "its header claims shape (1000000, 1000000)",
    ),
    (
        "CSV seed in non-ASCII digits",
        station_csv(STATIONS_HEADER.replace("\n", ",seed\n") + "A,34.1,-118,0.03,0.6,\u00b2\n"),
        "stations.csv",
        "stations.file",
        "column 'seed', line 2: expected an integer from 0 to 2**64 - 1",
    ),
    (
        "crust the simulator refuses",
        one_layer_crust(0.0),
        "scenario.toml",
        "velocity_model",
        "a velocity model of one layer needs that layer deeper than 0.001 km",
    ),
    # Garbage that was once simulated.
    (
        "segment latitude beyond 90",
        set_key("segments", 0, "latitude_deg", value=-118.0),
        "scenario.toml",
        "segments[0].latitude_deg",
        "expected a latitude between -90 and 90, got the number -118.0",
    ),
    (
        "segment longitude beyond 360",
        set_key("segments", 0, "longitude_deg", value=400.0),
        "scenario.toml",
        "segments[0].longitude_deg",
        "expected a longitude between -360 and 360",
    ),
    (
        "station longitude beyond 360",
        set_key("stations", 2, "longitude_deg", value=-361.0),
        "scenario.toml",
        "stations[2].longitude_deg",
        "expected a longitude between -360 and 360",
    ),
    (
        "station CSV longitude beyond 360",
        station_csv(STATIONS_HEADER + "A,34.1,418,0.03,0.6\n"),
        "stations.csv",
        "stations.file",
        "column 'longitude_deg', line 2: expected a longitude between -360 and 360",
    ),
    (
        "nan in a crust file",
        crust_csv(
            "thickness_km,vp_km_s,vsh_km_s,density_g_cm3,quality_factor_p,quality_factor_s\n"
            "1,nan,2,2.3,200,100\n0,7.9,4.5,3.3,900,450\n"
        ),
        "crust.csv",
        "velocity_model.file",
        "column 'vp_km_s', line 2: expected a finite number, got 'nan'",
    ),
    (
        "inf in a station file",
        station_csv(STATIONS_HEADER + "A,34.1,-118,inf,0.6\n"),
        "stations.csv",
        "stations.file",
        "column 'kappa_s', line 2: expected a finite number, got 'inf'",
    ),
    (
        "slip beyond 32 bits",
        set_key("segments", 0, "slip", value=1e39),
        "scenario.toml",
        "segments[0].slip",
        "(the 32-bit range), got the number 1e+39",
    ),
    (
        "slip beyond 32 bits in its unit",
        set_key("segments", 0, "slip", value={"value": 1e37, "unit": "m"}),
        "scenario.toml",
        "segments[0].slip",
        "expected values within the 32-bit range everywhere, got 1e+39",
    ),
    (
        "layer value beyond 32 bits",
        set_key("velocity_model", "density_g_cm3", value=[2.3, 2.6, 1e40, 3.3]),
        "scenario.toml",
        "velocity_model.density_g_cm3[2]",
        "(the 32-bit range), got the number 1e+40",
    ),
    # Values that made silent, shrunk or NaN records, or a traceback, without a word.
    (
        "sampling interval of 1e-30 s",
        set_key("record", "dt", value=1e-30),
        "scenario.toml",
        "record.dt",
        "expected a record of at most 1e+08 samples ((duration_s + pre_event_s) / dt), got 2.5e+31",
    ),
    (
        "record of 1e30 s",
        set_key("record", "duration_s", value=1e30),
        "scenario.toml",
        "record.dt",
        "expected a record of at most 1e+08 samples",
    ),
    (
        "stress parameter of 1e30 bar",
        set_key("segments", 0, "stress_drop_bars", value=1e30),
        "scenario.toml",
        "segments[0].stress_drop_bars",
        "expected values greater than 0 and at most 100000 bars (a stress in bars: 1 MPa is 10 bars) "
        "everywhere, got 1e+30",
    ),
    (
        "stress in pascals labelled MPa",
        set_key("segments", 0, "stress_drop_bars", value={"value": 15e6, "unit": "MPa"}),
        "scenario.toml",
        "segments[0].stress_drop_bars",
        "at most 100000 bars (a stress in bars: 1 MPa is 10 bars) everywhere, got 150000000.0",
    ),
    (
        "density in kg/m3",
        set_key("velocity_model", "density_g_cm3", value=[2300.0, 2600.0, 2800.0, 3300.0]),
        "scenario.toml",
        "velocity_model.density_g_cm3[0]",
        "expected a value greater than 0 and at most 6 g/cm³ (a density in g/cm³, not kg/m³), got 2300.0",
    ),
    (
        "density in kg/m3 in a crust file",
        crust_csv(
            "thickness_km,vp_km_s,vsh_km_s,density_g_cm3,quality_factor_p,quality_factor_s\n"
            "1,3.5,2,2.3,200,100\n0,7.9,4.5,3300,900,450\n"
        ),
        "crust.csv",
        "velocity_model.file",
        "column 'density_g_cm3', line 3: expected a value greater than 0 and at most 6 g/cm³",
    ),
    (
        "shear velocities in m/s",
        set_key("velocity_model", "vsh_km_s", value=[2000.0, 3200.0, 3600.0, 4500.0]),
        "scenario.toml",
        "velocity_model.vsh_km_s[0]",
        "at most 10 km/s (a shear velocity in km/s, not m/s), got 2000.0",
    ),
    (
        "the whole crust in m/s",
        crust_in_m_s,
        "scenario.toml",
        "velocity_model.vs_moho_km_s",
        "expected a number greater than 0 and at most 10 km/s (a shear velocity in km/s, not m/s), "
        "got the number 4400.0",
    ),
    (
        "thicknesses in metres",
        set_key("velocity_model", "thickness_km", value=[1000.0, 4000.0, 20000.0, 0.0]),
        "scenario.toml",
        "velocity_model.thickness_km[1]",
        "expected a value from 0 to 1000 km (a thickness in km, not m), got 4000.0",
    ),
    (
        "thickness of the Moho half-space",
        set_key("velocity_model", "thickness_km", value=[1.0, 4.0, 20.0, 10.0]),
        "scenario.toml",
        "velocity_model.thickness_km[3]",
        "expected 0 for the half-space (the layer whose shear velocity reaches vs_moho_km_s = 4.4 km/s), "
        "which reaches down from 25 km without end, got 10.0",
    ),
    (
        "thickness of the last layer when none reaches the Moho",
        lambda data, tmp_path: data["velocity_model"].update(
            vs_moho_km_s=4.6, thickness_km=[1.0, 4.0, 20.0, 10.0]
        ),
        "scenario.toml",
        "velocity_model.thickness_km[3]",
        "expected 0 for the half-space (the last layer, as no layer reaches vs_moho_km_s = 4.6 km/s)",
    ),
    (
        "hypocentre beyond the end of its segment",
        set_key("segments", 0, "hypocentre_along_strike_km", value=100.0),
        "scenario.toml",
        "segments[0].hypocentre_along_strike_km",
        "expected a distance from 0 to 6 km, on the segment (along_strike_count 3 x subfault_length_km 2), "
        "got the number 100.0",
    ),
    (
        "hypocentre above the top edge",
        set_key("segments", 0, "hypocentre_down_dip_km", value=-0.5),
        "scenario.toml",
        "segments[0].hypocentre_down_dip_km",
        "expected a distance from 0 to 4 km",
    ),
    (
        "rupture velocity as a percentage",
        set_key("source", "rupture_velocity_fraction", value=80.0),
        "scenario.toml",
        "source.rupture_velocity_fraction",
        "at most 2 (a fraction of the shear velocity, not a percentage), got the number 80.0",
    ),
    (
        "negative corner-frequency constant",
        set_key("source", "corner_frequency_constant", value=-1.0),
        "scenario.toml",
        "source.corner_frequency_constant",
        "expected a number greater than 0 and at most 100",
    ),
    (
        "names that differ by a NUL",
        station_names("A", "A\0"),
        "scenario.toml",
        "stations[1].name",
        "expected a station name without control characters, got 'A\\x00'",
    ),
    (
        "name with a control character",
        station_names("A\x1b[31m"),
        "scenario.toml",
        "stations[0].name",
        "expected a station name without control characters",
    ),
]


@pytest.mark.parametrize(
    "change, file, key, message", [case[1:] for case in ERROR_CASES], ids=[case[0] for case in ERROR_CASES]
)
def test_refusals_name_the_file_the_key_and_what_was_expected(tmp_path, change, file, key, message):
    data = base_scenario()
    change(data, tmp_path)
    with pytest.raises(ScenarioError) as caught:
        parse_scenario(data, tmp_path / "scenario.toml")
    assert str(caught.value).startswith(f"{tmp_path / file}: {key}: "), str(caught.value)
    assert message in str(caught.value)


def moho_half_space_above_a_dropped_layer(data):
    crust = data["velocity_model"]
    crust["thickness_km"] = [1.0, 4.0, 20.0, 10.0, 0.0]
    for name, deepest in (
        ("vp_km_s", 8.2),
        ("vsh_km_s", 4.7),
        ("density_g_cm3", 3.4),
        ("quality_factor_p", 900.0),
        ("quality_factor_s", 450.0),
    ):
        crust[name] = [*crust[name], deepest]


def values_at_the_ends_of_their_ranges(data):
    segment = data["segments"][0]
    segment.update(hypocentre_along_strike_km=6.0, hypocentre_down_dip_km=0.0, stress_drop_bars=1e5)
    data["velocity_model"]["density_g_cm3"] = [2.3, 2.6, 2.8, 6.0]
    data["record"].update(duration_s=20.0, pre_event_s=5.0, dt=25.0 / 1e8)


ACCEPTED = [
    ("a thickness on the Moho half-space above layers it drops", moho_half_space_above_a_dropped_layer),
    ("values at the ends of their ranges", values_at_the_ends_of_their_ranges),
]


@pytest.mark.filterwarnings("ignore::velmora.scenario.checks.ScenarioWarning")
@pytest.mark.parametrize("change", [case[1] for case in ACCEPTED], ids=[case[0] for case in ACCEPTED])
def test_plausible_values_are_accepted(tmp_path, change):
    data = base_scenario()
    change(data)
    parse_scenario(data, tmp_path / "scenario.toml")


def test_a_file_that_is_not_toml_is_refused_with_its_name(tmp_path):
    path = tmp_path / "broken.toml"
    path.write_text("[record\nduration_s = 1\n")
    with pytest.raises(ScenarioError, match=rf"^{path}: expected a TOML file"):
        load_scenario(path)


def test_grids_from_numbers_files_and_units(tmp_path):
    data = base_scenario()
    segment = data["segments"][0]
    segment["slip"] = {"file": write_csv(tmp_path / "slip.csv", "0.5,1,1.5\n2,2.5,3\n"), "unit": "m"}
    np.save(tmp_path / "rise.npy", np.arange(1, 7, dtype=np.float64).reshape(2, 3))
    segment["rise_time_s"] = "rise.npy"
    segment["stress_drop_bars"] = {"value": 5.0, "unit": "MPa"}
    segment["rupture_time_s"] = {"value": 1500.0, "unit": "ms"}
    seg = parse_scenario(data, tmp_path / "scenario.toml").segments[0]
    np.testing.assert_array_equal(seg.slip, np.float32([[50, 100, 150], [200, 250, 300]]))
    np.testing.assert_array_equal(seg.rise_time_s, np.float32([[1, 2, 3], [4, 5, 6]]))
    np.testing.assert_array_equal(seg.stress_drop_bars, np.full((2, 3), 50.0, np.float32))
    np.testing.assert_array_equal(seg.rupture_time_s, np.full((2, 3), 1.5, np.float32))


def test_rupture_times_grow_with_distance_from_the_hypocentre(tmp_path):
    data = base_scenario()
    # Hypocentre at the centre of the top-left subfault of a 3 x 2 grid of 2 km subfaults.
    data["segments"][0].update(
        hypocentre_along_strike_km=1.0, hypocentre_down_dip_km=1.0, rupture_start_s=0.5
    )
    seg = parse_scenario(data, tmp_path / "scenario.toml").segments[0]
    speed = 2.8
    expected = 0.5 + np.hypot(*np.meshgrid([0.0, 2.0, 4.0], [0.0, 2.0])) / speed
    np.testing.assert_allclose(seg.rupture_time_s, expected, rtol=1e-6)


def test_uniform_slip_is_scaled_to_the_magnitude_in_a_uniform_crust(tmp_path):
    data = base_scenario()
    data["velocity_model"] = {
        "vs_moho_km_s": 4.4,
        "thickness_km": [60.0],
        "vp_km_s": [6.0],
        "vsh_km_s": [3.5],
        "density_g_cm3": [2.7],
        "quality_factor_p": [600.0],
        "quality_factor_s": [300.0],
    }
    # A crust of one layer leaves the direct ray no path: the straight ray keeps it runnable.
    data["path"]["rayset"] = [0]
    data["segments"][0]["slip"] = {"generate": "uniform"}
    data["rupture"]["magnitude"] = 6.0
    seg = parse_scenario(data, tmp_path / "scenario.toml").segments[0]
    # M0 = mu A D in SI units, with Mw = (log10 M0 - 9.05) / 1.5 for M0 in N m.
    moment_n_m = 10 ** (1.5 * 6.0 + 9.05)
    rigidity_pa = 2700.0 * 3500.0**2
    area_m2 = 6 * 2000.0 * 2000.0
    slip_cm = 100.0 * moment_n_m / (rigidity_pa * area_m2)
    np.testing.assert_allclose(seg.slip, slip_cm, rtol=1e-6)


def test_given_slip_counts_towards_the_target_and_only_generated_slip_is_scaled(tmp_path):
    data = base_scenario()
    second = dict(data["segments"][0], longitude_deg=-117.9, slip={"generate": "uniform"})
    data["segments"].append(second)
    data["rupture"]["moment_dyn_cm"] = 3.0 * 1e20 * 100.0 * _row_rigidity_area_sum(data)
    first, generated = parse_scenario(data, tmp_path / "scenario.toml").segments
    np.testing.assert_array_equal(first.slip, 100.0)
    np.testing.assert_allclose(generated.slip, 200.0, rtol=1e-6)


def _row_rigidity_area_sum(data):
    """Σ μA over the six subfaults of the base segment: rows centred at 3.71 and 5.12 km lie
    in the 4 km and 20 km layers (bottoms at 5 and 25 km)."""
    return 3 * (3.2**2 * 2.6 + 3.6**2 * 2.8) * 4.0


def test_random_slip_is_reproducible_from_its_seed_and_positive(tmp_path):
    def slip(seed):
        data = base_scenario()
        data["segments"][0].update(
            along_strike_count=12, down_dip_count=8, slip={"generate": "random", "seed": seed}
        )
        data["rupture"]["magnitude"] = 6.0
        return parse_scenario(data, tmp_path / "scenario.toml").segments[0].slip

    first, again, other = slip(7), slip(7), slip(8)
    np.testing.assert_array_equal(first, again)
    assert not np.array_equal(first, other)
    assert np.all(first >= 0) and first.std() > 0.1 * first.mean()


def test_random_slip_spectrum_falls_off_as_k_to_the_minus_two():
    from velmora.scenario.slip import random_slip

    n, spacing, correlation = 256, 1.0, 20.0
    field = (
        random_slip((n, n), spacing, spacing, seed=3, correlation_length_km=correlation, variation=0.01) - 1.0
    )
    amplitude = np.abs(np.fft.fft2(field))
    k = 2 * np.pi * np.fft.fftfreq(n, d=spacing)
    radius = np.hypot(*np.meshgrid(k, k, indexing="ij"))
    # Well above the corner wavenumber 1/correlation and below the Nyquist wavenumber pi.
    bands = np.geomspace(0.5, 2.5, 9)
    centres = np.sqrt(bands[:-1] * bands[1:])
    means = [amplitude[(radius >= lo) & (radius < hi)].mean() for lo, hi in zip(bands[:-1], bands[1:])]
    slope = np.polyfit(np.log(centres), np.log(means), 1)[0]
    assert slope == pytest.approx(-2.0, abs=0.15)


def test_the_example_loads_with_its_files(tmp_path):
    scenario = load_scenario(EXAMPLE)
    assert len(scenario.stations) == 5
    seg = scenario.segments[0]
    assert seg.slip.shape == (5, 10)
    assert seg.slip.max() == pytest.approx(125.0)  # 1.25 m
    assert seg.stress_drop_bars[0, 0] == pytest.approx(150.0)  # 15 MPa
    assert math.isclose(scenario.crust.vs_moho_km_s, 4.4)


def broadband_section(section):
    def change(data, tmp_path):
        data["broadband"] = section

    return change


# The base record: 25 s (20 s and the pre-event 5 s) at 0.02 s, a Nyquist frequency of 25 Hz.
BROADBAND_REFUSALS = [
    (
        "crossover at the band top",
        {"crossover_hz": 1.0},
        "broadband.crossover_hz",
        "expected a crossover at most 0.5 Hz, where the low-frequency records (fmax_hz 1) are still at full "
        "amplitude, got 1 Hz; lower crossover_hz or raise fmax_hz to at least 2",
    ),
    (
        "crossover in the taper of the band",
        {"crossover_hz": 0.6, "fmax_hz": 1.0},
        "broadband.crossover_hz",
        "expected a crossover at most 0.5 Hz",
    ),
    (
        "a low-pass that keeps weight beyond the band",
        {"order": 1},
        "broadband.fmax_hz",
        "expected at least 4.97 Hz, where the low-pass of order 1 at the crossover 0.5 Hz falls to 0.01",
    ),
    (
        "a band beyond the records' Nyquist frequency",
        {"fmax_hz": 30.0},
        "broadband.fmax_hz",
        "expected at most 25 Hz, the Nyquist frequency of the records (record.dt 0.02 s), got 30 Hz",
    ),
    (
        "filters that cannot come to rest",
        {"crossover_hz": 0.005},
        "broadband.crossover_hz",
        "the filters of order 4 at 0.005 Hz take 1.72e+03 s to come to rest, over 10 times the records' 25 s; "
        "raise crossover_hz or lower the order",
    ),
    ("order 0", {"order": 0}, "broadband.order", "expected an integer from 1 to 100, got the number 0"),
    ("fractional order", {"order": 4.5}, "broadband.order", "expected an integer, got the number 4.5"),
    ("crossover 0", {"crossover_hz": 0.0}, "broadband.crossover_hz", "expected a number greater than 0"),
    ("band top NaN", {"fmax_hz": math.nan}, "broadband.fmax_hz", "expected a finite number"),
    ("unknown key", {"crossover": 1.0}, "broadband.crossover", "unknown key; expected one of"),
    ("not a table", 1.0, "broadband", "expected a table, got the number 1.0"),
]


@pytest.mark.parametrize(
    "section, key, message",
    [case[1:] for case in BROADBAND_REFUSALS],
    ids=[case[0] for case in BROADBAND_REFUSALS],
)
def test_a_broadband_section_the_band_cannot_support_is_refused_naming_what_to_change(
    tmp_path, section, key, message
):
    test_refusals_name_the_file_the_key_and_what_was_expected(
        tmp_path, broadband_section(section), "scenario.toml", key, message
    )


def test_a_broadband_section_takes_its_defaults_and_is_kept_in_the_run_copy(tmp_path):
    data = base_scenario()
    without = parse_scenario(data, tmp_path / "scenario.toml")
    data["broadband"] = {"fmax_hz": 2.0, "crossover_hz": 0.25}
    scenario = parse_scenario(data, tmp_path / "scenario.toml")
    assert scenario.broadband == Broadband(crossover_hz=0.25, order=4, fmax_hz=2.0)
    assert parse_scenario({**data, "broadband": {}}, tmp_path / "scenario.toml").broadband == Broadband(
        0.5, 4, 1.0
    )
    assert without.broadband is None and scenario_sha256(without) != scenario_sha256(scenario)
    copy = load_scenario(write_scenario(tmp_path / "run", scenario)[-1])
    assert copy.broadband == scenario.broadband
    assert scenario_sha256(copy) == scenario_sha256(scenario)
