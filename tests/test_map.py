"""`velmora map`: sites on a grid from a box or a file, and the map's files read back as other
tools read them: netCDF with CF coordinates, GeoTIFF with its transform and CRS, GeoJSON
contours on their levels, PNG, Zarr, on local threads and on a dask cluster."""

import csv
import json
import pathlib
import shutil
import signal
import subprocess
import sys
import warnings

import numpy as np
import pytest
import rasterio
import xarray as xr
from distributed import LocalCluster
from scenario_data import base_scenario
from scipy.interpolate import RegularGridInterpolator

import velmora.maps.measures as site_measures_module
from velmora import open_store
from velmora.cli import command as cli
from velmora.maps.contours import contour_levels
from velmora.maps.outline import segment_outline
from velmora.maps.sites import MAX_SITES, SiteError, grid_from_box, grid_from_file
from velmora.scenario.checks import ScenarioWarning
from velmora.scenario.distance import fault_distances, surface_distance_km
from velmora.scenario.loading import parse_scenario
from velmora.scenario.run_copy import write_scenario
from velmora.validation import gmpe

BOX = ["--bbox=-118.05,33.97,-117.95,34.05", "--spacing-km", "4"]
SITE_COLUMNS = "name,latitude_deg,longitude_deg,kappa_s,q_frequency_exponent\n"


@pytest.fixture(scope="module")
def scenario(tmp_path_factory):
    data = base_scenario()
    data["record"] = {"duration_s": 10.0, "dt": 0.02}
    data["site"]["vs30_m_s"] = 760.0  # within every model's range, unlike the crust's 2000 m/s
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ScenarioWarning)
        return parse_scenario(data, tmp_path_factory.mktemp("given") / "given.toml")


@pytest.fixture(scope="module")
def scenario_file(scenario, tmp_path_factory):
    folder = tmp_path_factory.mktemp("scenario")
    list(write_scenario(folder, scenario))
    return folder / "scenario.toml"


@pytest.fixture(scope="module")
def mapped(scenario_file, tmp_path_factory):
    out = tmp_path_factory.mktemp("map") / "out"
    assert (
        cli.main(["map", str(scenario_file), "-o", str(out), *BOX, "--threads", "2", "--zarr", "--records"])
        == 0
    )
    return out


@pytest.fixture(scope="module")
def dataset(mapped):
    with xr.open_dataset(mapped / "map.nc") as opened:
        yield opened.load()


def _site_file(path, rows):
    path.write_text(SITE_COLUMNS + "".join(f"{n},{lat},{lon},0.03,0.6\n" for n, lat, lon in rows))
    return path


class TestSites:
    def test_a_box_gives_sites_the_spacing_apart_row_by_row_from_the_south_west(self):
        grid = grid_from_box(-118.2, 33.8, -117.8, 34.2, 5.0, 0.04, 0.7)
        rows, columns = grid.shape
        lat, lon = grid.sites.latitude_deg.reshape(grid.shape), grid.sites.longitude_deg.reshape(grid.shape)
        assert (lat[0, 0], lon[0, 0]) == (pytest.approx(33.8), pytest.approx(-118.2))
        assert lat[-1, 0] <= 34.2 < lat[-1, 0] + grid.step_deg[1]
        assert lon[0, -1] <= -117.8 < lon[0, -1] + grid.step_deg[0]
        middle = rows // 2
        east_km = surface_distance_km(lat[middle, 0], lon[middle, 0], lat[middle, 1], lon[middle, 1])
        north_km = surface_distance_km(lat[0, 3], lon[0, 3], lat[1, 3], lon[1, 3])
        assert east_km == pytest.approx(5.0, rel=1e-3) and north_km == pytest.approx(5.0, rel=1e-4)
        assert set(grid.sites.kappa_s) == {np.float32(0.04)} and grid.sites.name[columns + 1] == "r1c1"

    def test_a_site_file_in_any_order_fills_the_grid_row_by_row(self, tmp_path):
        nodes = [(f"s{r}{c}", 34.0 + 0.05 * r, -118.0 + 0.1 * c) for r in range(3) for c in range(2)]
        grid = grid_from_file(_site_file(tmp_path / "sites.csv", nodes[::-1]))
        assert grid.shape == (3, 2)
        assert list(grid.sites.name) == [n for n, _, _ in nodes]
        np.testing.assert_allclose(grid.latitude_deg, [34.0, 34.05, 34.1], atol=1e-5)

    @pytest.mark.parametrize(
        "nodes, expected",
        [
            ([(0, 0), (0, 1), (1, 0)], "1 node(s) without a site and 0 with several"),
            ([(0, 0), (0, 1), (1, 0), (1, 1), (1, 1)], "0 node(s) without a site and 1 with several"),
            ([(0, 0), (0, 1), (1, 0), (1, 1), (3, 0), (3, 1)], "not evenly spaced"),
            ([(0, 0), (0, 1)], "expected at least two latitudes and two longitudes, got 1 x 2"),
        ],
        ids=["node-missing", "node-twice", "uneven-rows", "one-row"],
    )
    def test_a_site_file_off_a_grid_is_refused(self, tmp_path, nodes, expected):
        rows = [(f"s{k}", 34.0 + 0.05 * r, -118.0 + 0.1 * c) for k, (r, c) in enumerate(nodes)]
        path = _site_file(tmp_path / "sites.csv", rows)
        with pytest.raises(SiteError, match=str(path)) as raised:
            grid_from_file(path)
        assert expected in str(raised.value)

    @pytest.mark.parametrize(
        "box_and_spacing, expected",
        [
            ((-118.0, 34.0, -118.1, 34.1, 1.0), "--bbox: expected west < east"),
            ((-118.0, 34.1, -117.9, 34.0, 1.0), "--bbox: expected south < north"),
            ((-118.0, 34.0, -117.9, 34.1, 0.0), "--spacing-km: expected a distance greater than 0"),
            ((-118.0, 34.0, -117.9, 34.1, 50.0), "expected at least two latitudes and two longitudes"),
            ((-118.0, 34.0, -117.0, 35.0, 0.05), f"expected at most {MAX_SITES} sites"),
            ((-118.0, 34.0, -117.0, 35.0, 1e-9), f"expected at most {MAX_SITES} sites"),
        ],
        ids=[
            "west-east-swapped",
            "south-north-swapped",
            "no-spacing",
            "box-smaller-than-a-step",
            "too-many",
            "too-many-to-hold",
        ],
    )
    def test_a_box_that_makes_no_grid_is_refused(self, box_and_spacing, expected):
        with pytest.raises(SiteError, match=expected):
            grid_from_box(*box_and_spacing, 0.03, 0.6)


def test_the_netcdf_file_has_cf_coordinates_and_the_sites_values(dataset, mapped):
    assert dataset.attrs["Conventions"].startswith("CF-")
    for axis, name, units in (("Y", "latitude", "degrees_north"), ("X", "longitude", "degrees_east")):
        attrs = dataset[name].attrs
        assert (attrs["standard_name"], attrs["units"], attrs["axis"]) == (name, units, axis)
    assert dataset["crs"].attrs["grid_mapping_name"] == "latitude_longitude"
    for name in ("simulated", "model_median", "ratio", "rupture_distance_km"):
        assert dataset[name].attrs["grid_mapping"] == "crs"
    assert list(dataset["measure"].values) == ["pga", "psa_0.1s", "psa_0.2s", "psa_0.3s"]
    assert "S waves only" in dataset.attrs["description"]
    # Each site's own position is where the grid's coordinates put it.
    with np.load(mapped / "records.npz") as records:
        names = list(records["station_name"])
        latitude, longitude = records["latitude_deg"], records["longitude_deg"]
    site = dataset["site"].values
    for r, c in ((0, 0), (1, 2), (2, 1)):
        k = names.index(site[r, c])
        assert latitude[k] == pytest.approx(float(dataset["latitude"][r]), abs=1e-5)
        assert longitude[k] == pytest.approx(float(dataset["longitude"][c]), abs=1e-5)
    np.testing.assert_allclose(dataset["ratio"], dataset["simulated"] / dataset["model_median"], rtol=1e-12)


def test_the_models_median_is_the_geometric_mean_of_the_three_models(dataset, scenario):
    """Checked against the models called directly, at the site nearest the fault."""
    import pygmm

    values = dataset.isel(latitude=1, longitude=1)
    inputs = dict(
        mag=float(dataset.attrs["moment_magnitude"]),
        mechanism="RS",
        dip=45.0,
        width=4.0,
        depth_tor=3.0,
        v_s30=760.0,
        dist_rup=float(values["rupture_distance_km"]),
        dist_jb=float(values["joyner_boore_distance_km"]),
        region="california",
        vs_source="measured",
    )
    distances = fault_distances(scenario.segments, [values.latitude], [values.longitude])
    rx_km = float(distances.rx_km[0])
    inputs.update(dist_x=rx_km, dist_y0=float(distances.ry0_km[0]), on_hanging_wall=rx_km >= 0)
    models = [getattr(pygmm, name)(pygmm.Scenario(**inputs)) for name in gmpe._CLASSES.values()]
    expected = np.exp(np.mean([np.log(m.pga) for m in models])) * gmpe.G_CM_S2
    assert float(values["model_median"].sel(measure="pga")) == pytest.approx(expected, rel=1e-9)


def test_each_geotiff_reads_back_on_its_sites_with_the_crs(dataset, mapped):
    simulated = dataset["simulated"].sel(measure="psa_0.2s").values
    with rasterio.open(mapped / "geotiff" / "psa_0.2s.tif") as raster:
        assert raster.crs.to_epsg() == 4326
        assert raster.shape == simulated.shape
        for r, c in np.ndindex(simulated.shape):
            row, column = raster.index(float(dataset["longitude"][c]), float(dataset["latitude"][r]))
            assert raster.read(1)[row, column] == pytest.approx(simulated[r, c], rel=1e-6)
    for kind, name in (("_models", "model_median"), ("_ratio", "ratio")):
        with rasterio.open(mapped / "geotiff" / f"pga{kind}.tif") as raster:
            np.testing.assert_allclose(raster.read(1)[::-1], dataset[name].sel(measure="pga"), rtol=1e-6)


def test_the_contours_are_valid_geojson_lying_on_their_levels(dataset, mapped):
    collection = json.loads((mapped / "contours" / "pga.geojson").read_text())
    assert collection["type"] == "FeatureCollection" and collection["features"]
    values = dataset["simulated"].sel(measure="pga").values
    surface = RegularGridInterpolator((dataset["latitude"].values, dataset["longitude"].values), values)
    assert [f["properties"]["level"] for f in collection["features"]] == [
        level
        for level in contour_levels(values)
        if level in [f["properties"]["level"] for f in collection["features"]]
    ]
    for feature in collection["features"]:
        assert feature["type"] == "Feature" and feature["geometry"]["type"] == "MultiLineString"
        level = feature["properties"]["level"]
        for line in feature["geometry"]["coordinates"]:
            positions = np.array(line)
            assert positions.shape[0] >= 2 and positions.shape[1] == 2
            np.testing.assert_allclose(surface(positions[:, ::-1]), level, rtol=1e-9)


def test_the_rupture_outline_is_the_surface_projection_the_distances_are_measured_to(scenario):
    """The outline's corners lie on the edge of the surface projection (Rjb 0), the top edge's
    right above the top edge, the others above the bottom edge; a step outward leaves it."""
    segment = scenario.segments[0]
    longitude, latitude = segment_outline(segment)
    assert (longitude[0], latitude[0]) == (longitude[-1], latitude[-1])
    corners = fault_distances(scenario.segments, latitude[:4], longitude[:4])
    np.testing.assert_allclose(corners.joyner_boore_km, 0.0, atol=1e-3)
    # Above the bottom edge, the plane lies straight below along its normal: (W cos δ) sin δ + top cos δ.
    dip = np.radians(segment.dip_deg)
    width_km = segment.slip.shape[0] * segment.subfault_width_km
    above_bottom_km = width_km * np.cos(dip) * np.sin(dip) + segment.top_depth_km * np.cos(dip)
    # The outline steps from the midpoint as the subfault centres do, on a flat degree; the
    # distances project on the sphere: a metre or two apart, 3 km away.
    np.testing.assert_allclose(corners.rupture_km, [3.0, 3.0, above_bottom_km, above_bottom_km], atol=3e-3)
    centre = np.mean(longitude[:4]), np.mean(latitude[:4])
    outward = fault_distances(
        scenario.segments,
        latitude[:4] + 0.01 * (latitude[:4] - centre[1]),
        longitude[:4] + 0.01 * (longitude[:4] - centre[0]),
    )
    assert np.all(outward.joyner_boore_km > 0.01)


@pytest.mark.parametrize(
    "values, levels",
    [
        (np.array([[3.0, 60.0], [0.0, np.nan]]), [5.0, 10.0, 20.0, 50.0]),
        (np.array([[1.0, 2.0], [1.5, 2.0]]), []),
        (np.full((2, 2), np.nan), []),
    ],
    ids=["spans-decades", "ends-on-levels", "no-values"],
)
def test_contour_levels_run_one_two_five_inside_the_values(values, levels):
    assert contour_levels(values) == levels


def test_every_measure_has_its_png_and_the_zarr_store_holds_the_dataset(dataset, mapped):
    for measure in dataset["measure"].values:
        assert (mapped / "png" / f"{measure}.png").read_bytes().startswith(b"\x89PNG")
    with xr.open_zarr(mapped / "map.zarr") as stored:
        np.testing.assert_array_equal(stored["simulated"], dataset["simulated"])
        assert list(stored["site"].values.ravel()) == list(dataset["site"].values.ravel())


def test_a_map_on_a_dask_cluster_equals_the_map_on_threads(scenario_file, dataset, mapped, tmp_path, capsys):
    """Into a copy of the threads' map directory, without --zarr and --records: the new map
    names the store and records it leaves from the earlier one."""
    out = tmp_path / "out"
    shutil.copytree(mapped, out)
    cluster = LocalCluster(
        n_workers=1, threads_per_worker=2, host="127.0.0.1", dashboard_address="127.0.0.1:0", silence_logs=40
    )
    try:
        capsys.readouterr()
        status = cli.main(
            ["map", str(scenario_file), "-o", str(out), *BOX, "--scheduler", cluster.scheduler_address]
        )
    finally:
        cluster.close()
    assert status == 0
    assert f"note: map.zarr, records.npz in {out} are from an earlier run" in capsys.readouterr().err
    with xr.open_dataset(out / "map.nc") as remote:
        np.testing.assert_array_equal(remote["simulated"], dataset["simulated"])
        assert remote.attrs["command_line"] != dataset.attrs["command_line"]
    with open_store(out / "run.zarr") as store:
        assert "acceleration" not in store and "rotd50_pga_cm_s2" in store


@pytest.mark.parametrize(
    "arguments, expected",
    [
        (["--bbox=-118.05,33.97,-117.95,34.05"], "--bbox: expected --spacing-km too"),
        (["--sites", "{sites}", "--spacing-km", "4"], "--spacing-km: expected only with --bbox"),
        (["--sites", "{uneven}"], "expected sites on a regular grid"),
        ([*BOX, "--kappa-s", "-0.01"], "--kappa-s: expected a number of at least 0"),
        ([*BOX, "--scheduler", "127.0.0.1"], "--scheduler: missing port number"),
    ],
    ids=[
        "box-without-spacing",
        "spacing-with-file",
        "file-off-a-grid",
        "negative-kappa",
        "scheduler-without-port",
    ],
)
def test_sites_that_cannot_be_mapped_end_the_command_before_it_runs(
    arguments, expected, scenario_file, tmp_path, capsys
):
    files = {
        "sites": _site_file(tmp_path / "sites.csv", [("a", 34.0, -118.0), ("b", 34.1, -118.0)]),
        "uneven": _site_file(
            tmp_path / "uneven.csv",
            [
                (f"s{k}", lat, lon)
                for k, (lat, lon) in enumerate(
                    [(34, -118), (34, -117.9), (34.1, -118), (34.1, -117.9), (34.3, -118), (34.3, -117.9)]
                )
            ],
        ),
    }
    out = tmp_path / "out"
    given = [a.format(**files) for a in arguments]
    assert cli.main(["map", str(scenario_file), "-o", str(out), *given]) == 2
    assert expected in capsys.readouterr().err
    assert not out.exists()


def test_the_grid_of_a_scenario_whose_stations_differ_in_kappa_asks_for_one(tmp_path, capsys):
    data = base_scenario()
    data["stations"][1]["kappa_s"] = 0.05
    folder = tmp_path / "scenario"
    folder.mkdir()
    list(write_scenario(folder, parse_scenario(data, folder / "given.toml")))
    assert cli.main(["map", str(folder / "scenario.toml"), "-o", str(tmp_path / "out"), *BOX]) == 2
    assert "--kappa-s: the scenario's stations differ in kappa_s (0.03 to 0.05)" in capsys.readouterr().err
    assert pathlib.Path(tmp_path / "out").exists() is False


@pytest.mark.filterwarnings("ignore::velmora.scenario.checks.ScenarioWarning")
def test_the_mean_ln_ratio_is_the_bias_velmora_validate_finds_in_the_same_records(dataset, mapped):
    """The map's records and scenario copy make a run directory `velmora validate` compares on
    its own: its RotD50 bias over all sites is the map's mean ln ratio, measure by measure."""
    from velmora.validation.run_directory import validate_run

    validate_run(mapped)
    with open(mapped / "validation.csv") as handle:
        rows = [
            r for r in csv.DictReader(handle) if r["measure"] == "RotD50" and r["distance_bin_km"] == "all"
        ]
    bias = {row["period"]: float(row["bias_ln"]) for row in rows}
    for measure, period in (("pga", "PGA"), ("psa_0.1s", "0.1"), ("psa_0.2s", "0.2"), ("psa_0.3s", "0.3")):
        mean_ln = float(np.log(dataset["ratio"].sel(measure=measure)).mean())
        assert mean_ln == pytest.approx(bias[period], abs=1e-4), measure


def _disk_full(*args, **kwargs):
    raise OSError(28, "No space left on device", "out/run.zarr/zarr.json")


@pytest.mark.parametrize(
    "in_the_way, run_into_store, expected",
    [
        (True, None, "run.zarr: exists and is not a store of velmora records; not replacing it"),
        (False, _disk_full, "cannot write out/run.zarr/zarr.json: No space left on device"),
    ],
    ids=["file-in-the-way", "disk-full"],
)
def test_a_store_that_cannot_be_written_ends_the_map_with_no_map(
    in_the_way, run_into_store, expected, scenario_file, tmp_path, monkeypatch, capsys
):
    out = tmp_path / "out"
    out.mkdir()
    if in_the_way:
        (out / "run.zarr").write_text("kept")
    if run_into_store is not None:
        monkeypatch.setattr(site_measures_module, "simulate_to_store", run_into_store)
    assert cli.main(["map", str(scenario_file), "-o", str(out), *BOX]) == 1
    assert expected in capsys.readouterr().err
    assert not (out / "map.nc").exists()
    assert not in_the_way or (out / "run.zarr").read_text() == "kept"


MAP_THEN_WAIT = """
import sys, time
import velmora.maps.measures as measures
from velmora.cli import command

run_into_store = measures.simulate_to_store

def wait_after_the_first_chunk(*args, on_chunk, **kwargs):
    def wait(count):
        print("stored a chunk", flush=True)
        time.sleep(600)

    return run_into_store(*args, on_chunk=wait, **kwargs)

measures.simulate_to_store = wait_after_the_first_chunk
sys.exit(command.main(sys.argv[1:]))
"""


@pytest.mark.parametrize(
    "stop, status",
    [(signal.SIGKILL, -signal.SIGKILL), (signal.SIGTERM, 143)],
    ids=["killed", "terminated"],
)
def test_a_map_stopped_after_its_first_chunk_is_finished_by_the_same_command(
    stop, status, scenario_file, dataset, mapped, tmp_path, monkeypatch, capsys
):
    """Three chunks of three sites: the map stopped once its first is stored leaves no map and
    a store; the same command computes the two chunks left and maps what the uninterrupted run
    (`mapped`) mapped, and once more computes nothing."""
    out = tmp_path / "out"
    arguments = ["map", str(scenario_file), "-o", str(out), *BOX, "--chunk-size", "3", "--records"]
    command = [sys.executable, "-c", MAP_THEN_WAIT, *arguments]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as stopped:
        try:
            assert "stored a chunk\n" in iter(stopped.stdout.readline, "")
        finally:
            stopped.send_signal(stop)
            errors = stopped.stderr.read()
    assert stopped.returncode == status
    if stop == signal.SIGTERM:
        assert f"the chunks complete stay in {out / 'run.zarr'}, and the same command" in errors
    assert not (out / "map.nc").exists()

    computed = []
    run_into_store = site_measures_module.simulate_to_store

    def counted(*args, on_chunk, **kwargs):
        return run_into_store(
            *args, on_chunk=lambda count: (computed.append(count), on_chunk(count)), **kwargs
        )

    monkeypatch.setattr(site_measures_module, "simulate_to_store", counted)
    capsys.readouterr()
    assert cli.main(arguments) == 0
    assert computed == [3, 3]
    assert "1 of 3 chunks were complete, computing the 2 left" in capsys.readouterr().out
    with xr.open_dataset(out / "map.nc") as resumed:
        for name in ("simulated", "model_median", "ratio"):
            np.testing.assert_array_equal(resumed[name], dataset[name])
    with np.load(out / "records.npz") as resumed, np.load(mapped / "records.npz") as uninterrupted:
        np.testing.assert_array_equal(resumed["acceleration"], uninterrupted["acceleration"])
    # Once the store is finished, the same command maps it again without computing anything.
    computed.clear()
    assert cli.main(arguments) == 0
    assert computed == []
    with xr.open_dataset(out / "map.nc") as again:
        np.testing.assert_array_equal(again["simulated"], dataset["simulated"])
