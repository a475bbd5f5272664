"""Comparison with BSSA14, ASK14 and CY14: a case whose answer is known, the demo, and run
directories that cannot be compared or hold stations and inputs the comparison must name."""

import csv
import dataclasses
import errno
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tracemalloc

import numpy as np
import pytest
from scenario_data import base_scenario

from velmora import simulate
from velmora.cli import command as cli
from velmora.measures.measures_file import write_measures
from velmora.measures.spectra import STANDARD_PERIODS_S
from velmora.measures.station_measures import measure_block
from velmora.output.tables import missing_packages, write_records
from velmora.records.provenance import Provenance
from velmora.records.records import Records
from velmora.scenario.broadband import Broadband
from velmora.scenario.loading import parse_scenario
from velmora.scenario.model import Crust, crust_vs30_m_s
from velmora.scenario.run_copy import write_scenario
from velmora.validation import comparison, run_directory
from velmora.validation.comparison import bias_rows, validate
from velmora.validation.gmpe import mechanism_of_rake

pytest.importorskip("pygmm")


@pytest.fixture(scope="module")
def small_run(tmp_path_factory):
    data = base_scenario()
    data["site"]["vs30_m_s"] = 760.0
    scenario = parse_scenario(data, tmp_path_factory.mktemp("small") / "s.toml")
    return scenario, simulate(scenario, threads=2)


def test_records_scaled_by_e_to_the_half_shift_every_bias_by_half(small_run):
    scenario, records = small_run
    scaled = dataclasses.replace(records, acceleration=records.acceleration * np.float32(math.exp(0.5)))
    before, after = bias_rows(validate(records, scenario)), bias_rows(validate(scaled, scenario))
    assert len(before) == len(after) > 0
    for a, b in zip(before, after):
        for key in a:
            if key.startswith("bias_ln"):
                assert b[key] - a[key] == pytest.approx(0.5, abs=1e-5), (a["measure"], a["period"], key)
            else:
                assert b[key] == a[key]


def _repeated_stations(records, times):
    many = np.arange(len(records.stations)).repeat(times)
    return dataclasses.replace(
        records, acceleration=records.acceleration[:, many], stations=records.stations.select(many)
    )


def _traced_peak_bytes(scenario, records):
    tracemalloc.start()
    try:
        validate(records, scenario)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def test_validation_of_many_stations_holds_no_copy_of_the_records(small_run):
    """Every station compared: the records are measured where they are, not copied first, so
    the memory the comparison takes hardly grows with the number of stations."""
    scenario, records = small_run
    fewer, more = _repeated_stations(records, 50), _repeated_stations(records, 250)
    validate(fewer, scenario)  # imports and caches outside the traced calls
    growth_bytes = _traced_peak_bytes(scenario, more) - _traced_peak_bytes(scenario, fewer)
    records_growth_bytes = more.acceleration.nbytes - fewer.acceleration.nbytes
    assert growth_bytes < records_growth_bytes / 2, (
        f"{growth_bytes / records_growth_bytes:.2f} of the records"
    )


IN_BAND_UP_TO_HALF_A_SECOND = [True] * 8


@pytest.mark.parametrize(
    "section, in_band_beyond",
    [
        # velmora's records alone: 1, 2 and 3 s and PGV lie beyond the band they fill
        (None, [False, False, False, False]),
        # merged at 1 Hz: 1 s at the crossover, 2 and 3 s and PGV from the low-frequency method
        (Broadband(crossover_hz=1.0), [True, True, True, True]),
        # merged at 0.5 Hz: 1 s is velmora's records, high-passed
        (Broadband(crossover_hz=0.5, fmax_hz=1.0), [False, True, True, True]),
    ],
    ids=["velmora alone", "broadband at 1 Hz", "broadband at 0.5 Hz"],
)
def test_bias_is_the_mean_residual_against_the_mean_of_the_models(small_run, section, in_band_beyond):
    scenario, records = small_run
    result = validate(records, dataclasses.replace(scenario, broadband=section))
    residual = result.residual_ln["RotD50"]
    models = np.mean([residual[m] for m in ("BSSA14", "ASK14", "CY14")], axis=0)
    np.testing.assert_allclose(residual["mean"], models, atol=1e-12)
    rows = [r for r in bias_rows(result) if r["distance_bin_km"] == "all" and r["measure"] == "RotD50"]
    assert [r["period"] for r in rows] == result.labels
    assert result.labels[-5:] == ["0.5", "1", "2", "3", "PGV"]
    assert [r["in_band"] for r in rows] == IN_BAND_UP_TO_HALF_A_SECOND + in_band_beyond
    assert rows[0]["bias_ln"] == pytest.approx(np.mean(residual["mean"][:, 0]))
    assert 0.4 < rows[0]["sigma_ln_BSSA14"] < 0.9


@pytest.mark.parametrize(
    "rake, mechanism",
    [
        (0, "SS"),
        (180, "SS"),
        (-170, "SS"),
        (25, "SS"),
        (90, "RS"),
        (45, "RS"),
        (-90, "NS"),
        (270, "NS"),
        (-150, "SS"),
    ],
)
def test_mechanism_of_rake(rake, mechanism):
    assert mechanism_of_rake(rake) == mechanism


@pytest.mark.parametrize(
    "thickness, vs, expected",
    [
        ([0.03, 0.0], [0.76, 3.0], 760.0),
        ([0.01, 1.0, 0.0], [0.5, 1.0, 3.0], 750.0),  # 30 m / (10 m / 500 + 20 m / 1000)
        ([0.0], [2.0], 2000.0),  # a half-space alone
    ],
)
def test_vs30_of_the_crust_top(thickness, vs, expected):
    ones = [1.0] * len(vs)
    crust = Crust.build(
        4.4,
        thickness_km=thickness,
        vp_km_s=[2 * v for v in vs],
        vsh_km_s=vs,
        density_g_cm3=ones,
        quality_factor_p=ones,
        quality_factor_s=ones,
    )
    assert crust_vs30_m_s(crust) == pytest.approx(expected)


def test_the_demo_is_whole_and_within_the_models_at_pga(tmp_path, capsys):
    assert cli.main(["demo", "-o", str(tmp_path), "--threads", "2"]) == 0
    said = capsys.readouterr()
    assert "warning" not in said.out + said.err  # no station silent, starting mid-motion or cut off
    assert (tmp_path / "scenario.toml").is_file()
    assert cli.main(["validate", str(tmp_path)]) == 0
    line = capsys.readouterr().out.strip().splitlines()[-1]
    assert line.startswith("validation: ") and "Vs30 760 m/s" in line
    with open(tmp_path / "validation.csv", newline="") as handle:
        rows = list(csv.DictReader(handle))
    pga = next(
        r for r in rows if (r["measure"], r["period"], r["distance_bin_km"]) == ("RotD50", "PGA", "all")
    )
    assert abs(float(pga["bias_ln"])) <= 0.3
    assert f"PGA {float(pga['bias_ln']):+.2f}" in line
    assert (tmp_path / "validation.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def write_run(directory, scenario, records, records_format="npz"):
    """An output directory as a run leaves it for `validate`: its records and scenario.toml."""
    directory.mkdir(parents=True, exist_ok=True)
    if records_format == "netcdf":
        from velmora.records import xarray_io

        xarray_io.write_netcdf(directory / "records.nc", records)
    else:
        write_records(directory / "records.npz", records, np.zeros(len(records.stations)))
    write_scenario(directory, scenario)
    return directory


@pytest.fixture(scope="module")
def finished_run(small_run, tmp_path_factory):
    scenario, records = small_run
    return write_run(tmp_path_factory.mktemp("finished") / "run", scenario, records)


@pytest.fixture
def run_copy(finished_run, tmp_path):
    return pathlib.Path(shutil.copytree(finished_run, tmp_path / "run"))


def rewrite_npz(directory, **arrays):
    """Replace arrays of the directory's records.npz; an array given as None is left out."""
    path = directory / "records.npz"
    with np.load(path) as data:
        kept = dict(data)
    kept.update(arrays)
    np.savez(path, **{name: value for name, value in kept.items() if value is not None})


def acceleration(directory):
    with np.load(directory / "records.npz") as data:
        return data["acceleration"].copy()


def with_horizontals(directory, value, stations=slice(None)):
    spoilt = acceleration(directory)
    spoilt[:2, stations] = value
    rewrite_npz(directory, acceleration=spoilt)


def without_stations(directory):
    with np.load(directory / "records.npz") as data:
        count = data["station_name"].size
        per_station = {name: data[name] for name in data.files if data[name].shape[:1] == (count,)}
        spoilt = data["acceleration"][:, :0]
    rewrite_npz(directory, acceleration=spoilt, **{name: values[:0] for name, values in per_station.items()})


def of_another_scenario(directory):
    path = directory / "scenario.toml"
    path.write_text(path.read_text().replace('name = "small"', 'name = "another"'))


def read_only(directory, monkeypatch):
    """The directory refuses new files, as a read-only one does; the refusal is played at
    os.open because root writes into a directory whatever its mode."""
    real_open = os.open

    def refusing(path, flags, *args, **kwargs):
        inside = isinstance(path, (str, os.PathLike)) and directory in (
            pathlib.Path(path),
            pathlib.Path(path).parent,
        )
        if inside and flags & (os.O_WRONLY | os.O_RDWR):
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), str(path))
        return real_open(path, flags, *args, **kwargs)

    monkeypatch.setattr(os, "open", refusing)


def netcdf_that_is_not(directory):
    (directory / "records.npz").unlink()
    (directory / "records.nc").write_bytes(b"CDF\x01 but cut short")


BAD_RUNS = [
    pytest.param(
        lambda d, mp: [(d / n).unlink() for n in ("records.npz", "scenario.toml")],
        "missing records.npz or records.nc (or measures.npz), scenario.toml",
        id="nothing of a run",
    ),
    pytest.param(
        lambda d, mp: (d / "scenario.toml").unlink(), "missing scenario.toml", id="no scenario.toml"
    ),
    pytest.param(
        lambda d, mp: (d / "records.npz").write_bytes(b""),
        "records.npz: cannot be read as NPZ",
        id="empty records.npz",
    ),
    pytest.param(
        lambda d, mp: (d / "records.npz").write_bytes((d / "records.npz").read_bytes()[:2000]),
        "records.npz: cannot be read as NPZ",
        id="truncated records.npz",
    ),
    pytest.param(
        lambda d, mp: rewrite_npz(d, acceleration=None),
        "records.npz: missing the array(s) acceleration",
        id="no acceleration",
    ),
    pytest.param(lambda d, mp: without_stations(d), "records.npz: holds no stations", id="no stations"),
    pytest.param(
        lambda d, mp: rewrite_npz(d, dt=np.float64(0.0)),
        "records.npz: dt: expected a finite number above 0, got 0.0",
        id="dt 0",
    ),
    pytest.param(
        lambda d, mp: rewrite_npz(d, dt=np.float64(np.nan)),
        "records.npz: dt: expected a finite number above 0, got nan",
        id="dt NaN",
    ),
    pytest.param(
        lambda d, mp: with_horizontals(d, np.nan),
        "records.npz: no station has horizontal records that are finite and move",
        id="NaN at every station",
    ),
    pytest.param(
        lambda d, mp: with_horizontals(d, 0.0),
        "records.npz: no station has horizontal records that are finite and move",
        id="silence at every station",
    ),
    pytest.param(
        lambda d, mp: of_another_scenario(d),
        "records.npz: expected the records of the scenario in",
        id="records of another scenario",
    ),
    pytest.param(
        read_only,
        "expected a directory validation.csv and validation.png can be written to: Permission denied",
        id="read-only directory",
    ),
    pytest.param(
        lambda d, mp: netcdf_that_is_not(d),
        "records.nc: cannot be read as netCDF",
        id="records.nc that is not netCDF",
        marks=pytest.mark.skipif(bool(missing_packages("netcdf")), reason="needs xarray and netCDF4"),
    ),
]


@pytest.mark.parametrize("spoil, message", BAD_RUNS)
def test_a_run_directory_that_cannot_be_compared_is_refused(run_copy, spoil, message, monkeypatch, capsys):
    spoil(run_copy, monkeypatch)
    assert cli.main(["validate", str(run_copy)]) == 2
    said = capsys.readouterr()
    assert message in said.err and "Traceback" not in said.err
    assert not (run_copy / "validation.csv").exists()


@pytest.mark.parametrize(
    "value, reason",
    [
        (np.nan, "NaN or infinity in the horizontal records"),
        (np.inf, "NaN or infinity in the horizontal records"),
        (0.0, "a horizontal record without motion"),
    ],
    ids=["NaN", "infinity", "silent"],
)
def test_a_station_without_records_to_compare_is_left_out_with_a_note(run_copy, value, reason, capsys):
    with_horizontals(run_copy, value, stations=1)
    assert cli.main(["validate", str(run_copy)]) == 0
    said = capsys.readouterr()
    assert f"note: left out of the comparison, {reason}: S1" in said.err
    assert "(Mw 5.89 RS, Vs30 760 m/s, 3 of 4 stations)" in said.out
    with open(run_copy / "validation.csv", newline="") as handle:
        rows = list(csv.DictReader(handle))
    assert all(math.isfinite(float(row["bias_ln"])) for row in rows)
    assert {row["stations"] for row in rows if row["distance_bin_km"] == "all"} == {"3"}


def test_records_without_a_scenario_hash_are_compared_with_a_note(run_copy, capsys):
    rewrite_npz(run_copy, velmora_version=None, scenario_sha256=None, command_line=None)
    assert cli.main(["validate", str(run_copy)]) == 0
    assert "records no scenario sha256: it cannot be checked" in capsys.readouterr().err


def test_a_run_written_as_netcdf_compares_as_the_same_run_in_npz(small_run, finished_run, tmp_path, capsys):
    pytest.importorskip("xarray")
    pytest.importorskip("netCDF4")
    scenario, records = small_run
    netcdf_run = write_run(tmp_path / "netcdf", scenario, records, "netcdf")
    # An earlier run's records.npz, older than records.nc, is not the one read.
    (netcdf_run / "records.npz").write_bytes(b"an earlier run")
    os.utime(netcdf_run / "records.npz", ns=(0, 0))
    outcomes = []
    for run in (finished_run, netcdf_run):
        assert cli.main(["validate", str(run)]) == 0
        outcomes.append((capsys.readouterr().out.splitlines()[-1], (run / "validation.csv").read_text()))
    assert outcomes[0] == outcomes[1]


def test_inputs_beyond_a_models_range_are_named_in_the_line_and_the_csv(small_run, tmp_path, capsys):
    _, near = small_run
    data = base_scenario()
    data["site"]["vs30_m_s"] = 1100.0  # beyond ASK14's 1000 m/s, within BSSA14's and CY14's 1500
    far = dict(data["stations"][-1], name="FAR", latitude_deg=34.0 + 330.0 / 111.0)
    data["stations"].append(far)  # beyond 300 km: Rrup for ASK14 and CY14, Rjb for BSSA14
    scenario = parse_scenario(data, tmp_path / "far.toml")
    records = Records(
        acceleration=np.concatenate([near.acceleration, near.acceleration[:, -1:]], axis=1),
        dt=near.dt,
        stations=scenario.stations,
        scenario=scenario,
        provenance=Provenance.of(scenario),
    )
    run = write_run(tmp_path / "run", scenario, records)
    assert cli.main(["validate", str(run)]) == 0
    line = capsys.readouterr().out.splitlines()[-1]
    outside = line.split("; outside a model's range: ")[1].split("; ")
    assert "ASK14 Vs30 1100 m/s, range 180-1000 m/s" in outside
    for pattern in (
        r"BSSA14 Rjb 3\d\d km at FAR, range at most 300 km",
        r"ASK14 Rrup 3\d\d km at FAR, range at most 300 km",
        r"CY14 Rrup 3\d\d km at FAR, range 0-300 km",
    ):
        assert any(re.fullmatch(pattern, phrase) for phrase in outside), (pattern, outside)
    assert len(outside) == 4
    with open(run / "validation.csv", newline="") as handle:
        named = {row["distance_bin_km"]: row["outside_model_range"] for row in csv.DictReader(handle)}
    assert named["0-10"] == "ASK14 Vs30 1100 m/s, range 180-1000 m/s"
    assert "at FAR" in named["200+"] and "at FAR" in named["all"]


def test_validation_plot_leaves_the_backend_and_pyplot_alone(run_copy):
    code = f"""
import matplotlib
matplotlib.use("svg")
import matplotlib.pyplot as plt
from velmora import cli

assert cli.main(["validate", {str(run_copy)!r}]) == 0
print(matplotlib.get_backend(), plt.get_fignums())
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().splitlines()[-1] == "svg []"
    assert (run_copy / "validation.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_an_interrupted_validation_ends_with_a_message_not_a_traceback(tmp_path, monkeypatch, capsys):
    def interrupted(directory):
        raise KeyboardInterrupt

    monkeypatch.setattr(run_directory, "validate_run", interrupted)
    assert cli.main(["validate", str(tmp_path)]) == cli.INTERRUPTED
    assert capsys.readouterr().err.strip().endswith("interrupted")


def keep_measures(directory, records, periods_s=STANDARD_PERIODS_S, scale=1.0):
    """Write the measures.npz a run keeps beside its records, of the records times `scale`."""
    acceleration = records.acceleration * np.float32(scale)
    measures = measure_block(acceleration, records.dt, periods_s)
    write_measures(directory / "measures.npz", measures, records.stations, records.provenance)


def compared(directory, capsys):
    """validation.csv and the summary line of `velmora validate` on `directory`."""
    assert cli.main(["validate", str(directory)]) == 0
    line = capsys.readouterr().out.splitlines()[-1]
    return (directory / "validation.csv").read_text(), line


@pytest.fixture(scope="module")
def from_records(finished_run, tmp_path_factory):
    """validation.csv of the run measured from its records."""
    run = pathlib.Path(shutil.copytree(finished_run, tmp_path_factory.mktemp("records") / "run"))
    assert cli.main(["validate", str(run)]) == 0
    return (run / "validation.csv").read_text()


@pytest.mark.parametrize("records_kept", [True, False], ids=["beside-records", "measures-only"])
def test_the_measures_a_run_kept_are_compared_without_measuring_again(
    small_run, run_copy, from_records, records_kept, monkeypatch, capsys
):
    _, records = small_run
    keep_measures(run_copy, records)
    if not records_kept:
        (run_copy / "records.npz").unlink()
    monkeypatch.setattr(comparison, "measure_block", lambda *args: pytest.fail("measured the records again"))
    assert compared(run_copy, capsys)[0] == from_records


def older(path):
    os.utime(path, ns=(0, 0))


@pytest.mark.parametrize(
    "periods_s, make_older",
    [(STANDARD_PERIODS_S, older), ((0.1, 0.2), None)],
    ids=["measures-older-than-the-records", "measures-lacking-a-period"],
)
def test_records_are_measured_when_the_measures_are_not_the_runs_or_lack_a_period(
    small_run, run_copy, from_records, periods_s, make_older, capsys
):
    _, records = small_run
    # Measures of other records: compared, they would shift every bias by 0.5.
    keep_measures(run_copy, records, periods_s, scale=math.exp(0.5))
    if make_older:
        make_older(run_copy / "measures.npz")
    assert compared(run_copy, capsys)[0] == from_records


def measures_alone(directory, records, **keywords):
    keep_measures(directory, records, **keywords)
    (directory / "records.npz").unlink()


BAD_MEASURES = [
    pytest.param(
        lambda d, records: (d / "measures.npz").write_bytes(b"cut short"),
        "measures.npz: cannot be read as NPZ",
        id="damaged measures",
    ),
    pytest.param(
        lambda d, records: (keep_measures(d, records), of_another_scenario(d)),
        "measures.npz: expected the measures of the scenario in",
        id="measures of another scenario",
    ),
    pytest.param(
        lambda d, records: measures_alone(d, records, periods_s=(0.1, 0.2)),
        "measures.npz: the measures lack PSA at 0.01, 0.02, 0.05, 0.3, 0.5, 1, 2, 3 s, and the run kept no records",
        id="measures lacking a period, no records",
    ),
    pytest.param(
        lambda d, records: measures_alone(d, records, scale=0.0),
        "measures.npz: no station has horizontal records that are finite and move",
        id="measures of silence",
    ),
]


@pytest.mark.parametrize("spoil, message", BAD_MEASURES)
def test_measures_that_cannot_be_compared_are_refused(small_run, run_copy, spoil, message, capsys):
    (run_copy / "validation.csv").unlink(missing_ok=True)
    spoil(run_copy, small_run[1])
    assert cli.main(["validate", str(run_copy)]) == 2
    said = capsys.readouterr()
    assert message in said.err and "Traceback" not in said.err
    assert not (run_copy / "validation.csv").exists()
