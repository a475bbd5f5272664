"""Records as ObsPy, SAC, StationXML, netCDF and pandas read them, with their provenance."""

import dataclasses
import datetime
import importlib.metadata
import pathlib
import shutil
import subprocess
import sys
import types

import numpy as np
import obspy
import pandas as pd
import pytest
import xarray as xr
from scenario_data import base_scenario

import velmora
import velmora.cli.command as cli
from velmora.output.tables import write_records, write_summary
from velmora.records.labels import channel_codes, given_interval_s, station_codes
from velmora.records.obspy_io import sac_headers
from velmora.records.provenance import scenario_sha256
from velmora.records.xarray_io import write_netcdf
from velmora.scenario.hypocentre import Hypocentre, hypocentre
from velmora.scenario.loading import load_scenario, parse_scenario
from velmora.scenario.reading import ScenarioError

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "strike-slip"
UTC = datetime.UTC
ORIGIN = datetime.datetime(2024, 5, 1, 12, 30, 15, 250000, tzinfo=UTC)
PRE_EVENT_S = 5.0  # the default: records start this long before the origin time


@pytest.fixture(scope="module")
def scenario_file(tmp_path_factory):
    """The example, 20 s long, with a network, an origin time and three names that do not fit a
    station code, one with a '#'."""
    directory = tmp_path_factory.mktemp("scenario")
    shutil.copytree(EXAMPLE, directory, dirs_exist_ok=True)
    path = directory / "scenario.toml"
    text = path.read_text().replace("duration_s = 60.0", "duration_s = 20.0")
    path.write_text('network = "nz"\norigin_time = 2024-05-01T14:30:15.25+02:00\n' + text)
    stations = directory / "stations.csv"
    stations.write_text(
        stations.read_text()
        .replace("NEAR,", "near field,")
        .replace("WEST,", "west #3,")
        .replace("FAR,", "far-2,")
    )
    return path


@pytest.fixture(scope="module")
def run(scenario_file, tmp_path_factory):
    """The output directory of `run --mseed --sac` on the scenario file."""
    out = tmp_path_factory.mktemp("out")
    assert (
        cli.main(["run", str(scenario_file), "-o", str(out), "--threads", "1", "--mseed", "--sac", "-q"]) == 0
    )
    return out


@pytest.fixture(scope="module")
def records(scenario_file):
    return velmora.simulate(load_scenario(scenario_file), threads=1)


@pytest.fixture(scope="module")
def given_stations(scenario_file):
    """The stations as the scenario's CSV file gives them, read as float64."""
    return pd.read_csv(scenario_file.parent / "stations.csv")


def test_mseed_and_stationxml_round_trip_to_the_records(run, given_stations):
    with np.load(run / "records.npz") as saved:
        acceleration, names = saved["acceleration"], list(saved["station_name"])
    latitude, longitude = given_stations["latitude_deg"], given_stations["longitude_deg"]
    inventory = obspy.read_inventory(str(run / "mseed" / "stations.xml"))
    codes = pd.read_csv(run / "mseed" / "stations.csv")
    assert list(codes["name"]) == names
    assert list(codes["code"]) == ["S0000", "EAST", "SOUTH", "S0001", "S0002"]
    files = ["near_field", "EAST", "SOUTH", "west__3", "far-2"]
    for i, (name, code, file) in enumerate(zip(names, codes["code"], files)):
        stream = obspy.read(str(run / "mseed" / f"{file}.mseed"))
        assert [tr.id for tr in stream] == [f"NZ.{code}..HN{o}" for o in "ENZ"]
        for c, trace in enumerate(stream):
            assert trace.data.dtype == np.float32
            np.testing.assert_array_equal(trace.data, acceleration[c, i])
            assert trace.stats.starttime == obspy.UTCDateTime(ORIGIN) - PRE_EVENT_S
            assert trace.stats.sampling_rate == 100.0
            place = inventory.get_coordinates(trace.id, trace.stats.starttime)
            assert (place["latitude"], place["longitude"]) == (latitude[i], longitude[i])
            response = inventory.get_response(trace.id, trace.stats.starttime)
            assert response.instrument_sensitivity.input_units == "CM/S**2"
        station = inventory.select(station=code)[0][0]
        assert station.site.name == name
        assert [(ch.azimuth, ch.dip) for ch in station] == [(90.0, 0.0), (0.0, 0.0), (0.0, -90.0)]
        assert [ch.sample_rate for ch in station] == [100.0] * 3


def test_a_stream_of_the_records_merges_with_their_mseed_file(run, records):
    """ObsPy merges traces only at equal sampling rates; MiniSEED holds the rate as 100 Hz."""
    written = obspy.read(str(run / "mseed" / "SOUTH.mseed"))
    stream = records.to_stream().select(station="SOUTH")
    assert stream[0].stats.sampling_rate == written[0].stats.sampling_rate
    merged = (written + stream).merge()
    assert [trace.id for trace in merged] == [trace.id for trace in written]
    for trace, alone in zip(merged, written):
        np.testing.assert_array_equal(trace.data, alone.data)


@pytest.mark.parametrize("where", ["from the records", "read back"])
def test_every_station_and_channel_of_the_inventory_prints_with_its_start(run, records, where):
    inventory = (
        records.to_inventory()
        if where == "from the records"
        else obspy.read_inventory(str(run / "mseed" / "stations.xml"))
    )
    first_sample = obspy.UTCDateTime(ORIGIN) - PRE_EVENT_S
    for station in inventory[0]:
        assert station.start_date == first_sample
        assert station.code in str(station)
        for channel in station:
            assert channel.start_date == first_sample
            assert channel.code in str(channel)
    assert "Channels (15)" in str(inventory)


def test_the_records_carry_the_scenarios_interval_and_coordinates(records, given_stations, tmp_path):
    write_netcdf(tmp_path / "records.nc", records)
    with xr.open_dataset(tmp_path / "records.nc") as dataset:
        assert dataset.attrs["dt_s"] == 0.01
        expected_time_s = records.start_time_s + np.arange(records.acceleration.shape[-1]) * 0.01
        np.testing.assert_array_equal(dataset.time.values, expected_time_s)
        for name in ("latitude_deg", "longitude_deg", "kappa_s", "q_frequency_exponent"):
            np.testing.assert_array_equal(dataset[name].values, given_stations[name], err_msg=name)
    coordinates = [trace.stats.coordinates for trace in records.to_stream()[::3]]
    assert [(c.latitude, c.longitude) for c in coordinates] == list(
        zip(given_stations.latitude_deg, given_stations.longitude_deg)
    )


def engine_interval(dt):
    """`dt` as the engine holds it, a 32-bit float."""
    return float(np.float32(dt))


@pytest.mark.parametrize(
    "scenario_dt, records_dt, exported_dt",
    [
        (0.01, engine_interval(0.01), 0.01),
        # More digits than a float32 holds: the scenario's own value, not the float32's shortest.
        (1 / 300, engine_interval(1 / 300), 1 / 300),
        (0.01, 0.02, 0.02),
        (None, engine_interval(0.01), 0.01),
        (None, 1 / 300, 1 / 300),
    ],
    ids=[
        "engine dt",
        "long scenario dt",
        "other dt than the scenario's",
        "no scenario",
        "no scenario, float64",
    ],
)
def test_the_exported_interval_is_the_one_given(scenario_dt, records_dt, exported_dt):
    scenario = None if scenario_dt is None else types.SimpleNamespace(record={"dt": scenario_dt})
    assert given_interval_s(scenario, records_dt) == exported_dt


def test_the_response_tells_obspy_the_samples_are_cm_per_s2(records, given_stations):
    trace = records.to_stream()[0]
    in_m_s2 = trace.copy().remove_response(
        records.to_inventory(), output="ACC", water_level=None, pre_filt=None, taper=False
    )
    # The removal drops the mean with the zero frequency; the rest is the record in m/s².
    expected = (trace.data - trace.data.mean()) / 100.0
    np.testing.assert_allclose(in_m_s2.data, expected, atol=1e-4 * np.abs(expected).max())
    assert trace.stats.units == "cm/s**2"
    assert trace.stats.coordinates.latitude == given_stations.latitude_deg[0]


def test_sac_files_carry_station_event_and_distance_headers(run, records):
    centre = hypocentre(records.scenario.segments)
    trace = obspy.read(str(run / "sac" / "SOUTH.HNZ.sac"))[0]
    np.testing.assert_array_equal(trace.data, records.acceleration[2, 2])
    sac = trace.stats.sac
    assert trace.stats.starttime == obspy.UTCDateTime(ORIGIN) - PRE_EVENT_S
    assert (sac.stla, sac.stlo) == pytest.approx((34.75, -117.5))
    assert (sac.evla, sac.evlo, sac.evdp) == pytest.approx(
        (centre.latitude_deg, centre.longitude_deg, 1000.0 * centre.depth_km), rel=1e-6
    )
    # The example's hypocentre lies at 35.0 N on the fault at 117.5 W; SOUTH is due south of it.
    assert centre.longitude_deg == pytest.approx(-117.5)
    assert sac.dist == pytest.approx((centre.latitude_deg - 34.75) * 110.95, rel=2e-3)
    assert (sac.az, sac.baz % 360.0) == pytest.approx((180.0, 0.0), abs=1e-3)
    assert (sac.cmpinc, obspy.read(str(run / "sac" / "SOUTH.HNE.sac"))[0].stats.sac.cmpaz) == (0.0, 90.0)


def test_the_hypocentre_is_where_the_first_segment_to_break_places_it():
    data = base_scenario()
    second = dict(data["segments"][0], latitude_deg=34.2, rupture_start_s=0.0)
    data["segments"][0]["rupture_start_s"] = 1.5
    data["segments"].append(second)
    scenario = parse_scenario(data, pathlib.Path("s.toml"))
    # Three 2 km columns put the hypocentre (3 km along) under the top edge's midpoint; 2 km
    # down a 45° dip facing south (strike 90) is 1.414 km south and 1.414 km deeper.
    centre = hypocentre(scenario.segments)
    offset = 2.0 * np.sqrt(0.5)
    assert (centre.latitude_deg, centre.longitude_deg, centre.depth_km) == pytest.approx(
        (34.2 - offset / 111.195, -118.0, 3.0 + offset), rel=1e-6
    )


@pytest.mark.parametrize(
    "names, codes",
    [
        (["HWA", "abc", "Abc1"], ["HWA", "ABC", "ABC1"]),
        (["toolong", "a b", "é", ""], ["S0000", "S0001", "S0002", "S0003"]),
        # The same code twice: the first station keeps it. A generated code a name already holds is skipped.
        (["abc", "ABC", "S0000"], ["ABC", "S0001", "S0000"]),
    ],
)
def test_station_codes_are_unique_and_at_most_five_characters(names, codes):
    assert station_codes(names) == codes


@pytest.mark.parametrize(
    "dt, band", [(0.0005, "F"), (0.002, "C"), (0.005, "H"), (0.01, "H"), (0.02, "B"), (0.2, "M"), (2.0, "L")]
)
def test_the_band_code_follows_the_sampling_rate(dt, band):
    assert channel_codes(dt, velmora.COMPONENTS) == [f"{band}NE", f"{band}NN", f"{band}NZ"]


def test_the_dataset_holds_the_records_coordinates_units_and_provenance(records):
    dataset = records.to_xarray()
    assert dataset.acceleration.dims == ("component", "station", "time")
    np.testing.assert_array_equal(dataset.acceleration.values, records.acceleration)
    assert dataset.acceleration.attrs["units"] == "cm/s**2"
    assert list(dataset.station.values) == list(records.stations.name)
    assert list(dataset.station_code.values) == ["S0000", "EAST", "SOUTH", "S0001", "S0002"]
    np.testing.assert_array_equal(dataset.station_seed.values, records.stations.seed)
    assert dataset.time.values[1] == pytest.approx(records.dt - PRE_EVENT_S)
    summary = velmora.summarise(records, records.scenario.segments)
    np.testing.assert_array_equal(dataset.rupture_distance_km.values, summary.rupture_distance_km)
    assert np.all(dataset.hypocentral_distance_km >= dataset.epicentral_distance_km)
    assert dataset.attrs["origin_time"] == "2024-05-01T12:30:15.250000+00:00"
    assert dataset.attrs["scenario_sha256"] == scenario_sha256(records.scenario)
    assert "S waves" in dataset.attrs["description"]


def test_netcdf_output_reads_back_with_xarray(scenario_file, records, tmp_path):
    assert (
        cli.main(
            ["run", str(scenario_file), "-o", str(tmp_path), "--threads", "2", "--format", "netcdf", "-q"]
        )
        == 0
    )
    assert not (tmp_path / "records.npz").exists()
    with xr.open_dataset(tmp_path / "records.nc") as dataset:
        xr.testing.assert_identical(dataset.drop_attrs(), records.to_xarray().drop_attrs())
        assert dataset.attrs["command_line"] == (
            f"velmora run {scenario_file} -o {tmp_path} --threads 2 --format netcdf -q"
        )


VERTICAL_IS_SV = ("the vertical component is the SV part alone", "capped at 15 Hz", "too weak to predict")


def merged_with_itself(records):
    """Broadband records whose low-frequency records are velmora's own."""
    return velmora.broadband(records, records, crossover_hz=1.5, order=2)


@pytest.mark.parametrize(
    "make, said, not_said",
    [
        (
            lambda records: records,
            ["longer periods carry no physics", "nor does the peak ground displacement (PGD)"],
            ["crossover"],
        ),
        (
            merged_with_itself,
            [
                "crossover of 1.5 Hz",
                "order 2",
                "below 1.5 Hz the low-frequency records",
                "above 1.5 Hz velmora's stochastic, ray-based records",
                "PSA and PGD included, is only as good as the low-frequency records",
            ],
            ["carry no physics"],
        ),
    ],
    ids=["plain", "broadband"],
)
def test_the_exports_say_what_the_records_hold_and_cannot_do(records, tmp_path, make, said, not_said):
    shown = make(records)
    write_netcdf(tmp_path / "records.nc", shown)
    with xr.open_dataset(tmp_path / "records.nc") as dataset:
        description = dataset.attrs["description"]
    (comment,) = shown.to_inventory()[0].comments
    assert comment.value == description
    write_records(tmp_path / "records.npz", shown, np.zeros(len(shown.stations)))
    with np.load(tmp_path / "records.npz") as saved:
        assert str(saved["description"]) == description
    write_summary(
        tmp_path / "summary.csv",
        shown.provenance,
        velmora.summarise(shown, shown.scenario.segments),
        shown.description,
    )
    assert f"# {description}\n" in (tmp_path / "summary.csv").read_text()
    # What the method radiates, the same in every description (docs/method.md).
    for phrase in [*said, "S waves only (SH and SV), with no P or surface waves", *VERTICAL_IS_SV]:
        assert phrase in description
    for phrase in [*not_said, "SH only", "(SH)"]:
        assert phrase not in description


def test_every_output_records_version_scenario_hash_and_command_line(run, scenario_file):
    expected = dict(
        velmora_version=velmora.__version__,
        scenario_sha256=scenario_sha256(load_scenario(scenario_file)),
        command_line=f"velmora run {scenario_file} -o {run} --threads 1 --mseed --sac -q",
    )
    with np.load(run / "records.npz") as saved:
        assert {name: str(saved[name]) for name in expected} == expected
    first = (run / "summary.csv").read_text().splitlines()[0]
    assert first.startswith("# velmora ") and all(value in first for value in expected.values())


def test_summary_csv_is_the_dataframe_of_the_summary(run, records):
    table = pd.read_csv(run / "summary.csv", comment="#")
    frame = velmora.summarise(records, records.scenario.segments).to_dataframe()
    assert list(table.columns) == list(frame.columns)
    assert list(zip(table.station, table.component))[::3] == [
        ("near field", "090"),
        ("EAST", "090"),
        ("SOUTH", "090"),
        ("west #3", "090"),
        ("far-2", "090"),
    ]
    assert list(table.component[:3]) == ["090", "000", "vertical"]
    numbers = frame.select_dtypes("number").columns
    np.testing.assert_allclose(table[numbers].to_numpy(), frame[numbers].to_numpy(), rtol=1e-6)
    flags = ["silent", "starts_mid_motion", "cut_off_at_end"]
    assert table[flags].equals(frame[flags])
    pga = np.abs(records.acceleration).max(axis=-1)
    np.testing.assert_allclose(frame.pga_cm_s2.to_numpy(), pga.T.ravel(), rtol=1e-7)
    assert frame.loc[5, "psa_1s_cm_s2"] == pytest.approx(
        velmora.pseudo_spectral_acceleration(records.acceleration[2, 1], records.dt, [1.0])[0]
    )


def test_the_scenario_hash_follows_the_contents_not_the_file_name():
    first = parse_scenario(base_scenario(), pathlib.Path("a/one.toml"))
    assert scenario_sha256(parse_scenario(base_scenario(), pathlib.Path("b/two.toml"))) == scenario_sha256(
        first
    )
    moved = base_scenario()
    moved["stations"][0]["kappa_s"] = 0.031
    assert scenario_sha256(parse_scenario(moved, pathlib.Path("a/one.toml"))) != scenario_sha256(first)


@pytest.mark.parametrize(
    "keys, message",
    [
        (
            {"network": "ABC"},
            "network: expected a network code of one or two letters or digits, got the string 'ABC'",
        ),
        (
            {"origin_time": "2024-05-01"},
            "origin_time: expected a date and time such as 2024-05-01T12:30:00Z, got the string '2024-05-01'",
        ),
    ],
)
def test_labels_that_cannot_be_written_are_refused(keys, message):
    data = base_scenario()
    data.update(keys)
    with pytest.raises(ScenarioError, match=message):
        parse_scenario(data, pathlib.Path("s.toml"))


def test_an_origin_time_without_offset_is_utc_and_the_default_is_the_epoch():
    data = base_scenario()
    assert parse_scenario(data, pathlib.Path("s.toml")).origin_time == datetime.datetime(
        1970, 1, 1, tzinfo=UTC
    )
    data["origin_time"] = datetime.datetime(2024, 5, 1, 12, 30)
    assert parse_scenario(data, pathlib.Path("s.toml")).origin_time == datetime.datetime(
        2024, 5, 1, 12, 30, tzinfo=UTC
    )


def test_records_without_a_scenario_say_why_they_cannot_be_exported(records):
    bare = velmora.Records(acceleration=records.acceleration, dt=records.dt, stations=records.stations)
    with pytest.raises(ValueError, match="carry no scenario"):
        bare.to_stream()


def test_one_version_from_the_package_metadata():
    done = subprocess.run(
        [sys.executable, "-m", "velmora", "--version"], capture_output=True, text=True, timeout=60
    )
    assert done.stdout.strip() == f"velmora {importlib.metadata.version('velmora')}"
    assert velmora.__version__ == importlib.metadata.version("velmora")


def test_every_export_reads_the_facts_worked_out_once_for_the_run(records):
    """Streams, StationXML, SAC headers and datasets take the hypocentre, magnitude and codes
    from the records' one `facts`: given telling facts, every format shows them."""
    assert records.facts is records.facts
    telling = dataclasses.replace(
        records.facts,
        hypocentre=Hypocentre(latitude_deg=1.0, longitude_deg=2.0, depth_km=3.0),
        moment_magnitude=9.5,
        station_codes=[f"T{i}" for i in range(len(records.stations))],
        channel_codes=["XNE", "XNN", "XNZ"],
    )

    class TellingRecords(velmora.Records):
        facts = telling

    told = TellingRecords(
        **{field.name: getattr(records, field.name) for field in dataclasses.fields(records)}
    )
    stream, inventory, dataset = told.to_stream(), told.to_inventory(), told.to_xarray()
    assert sorted({(t.stats.station, t.stats.channel) for t in stream}) == [
        (code, channel) for code in telling.station_codes for channel in telling.channel_codes
    ]
    assert [station.code for station in inventory[0]] == telling.station_codes
    headers = sac_headers(told)[0]
    assert (headers["evla"], headers["evlo"], headers["evdp"], headers["mag"]) == (1.0, 2.0, 3000.0, 9.5)
    assert list(dataset["station_code"].values) == telling.station_codes
    assert dataset.attrs["channels"] == "XNE XNN XNZ"
    assert (dataset.attrs["hypocentre_depth_km"], dataset.attrs["moment_magnitude"]) == (3.0, 9.5)
