"""Comparison with BSSA14, ASK14 and CY14: a case whose answer is known, the demo, and run
directories holding stations and inputs the comparison must name."""

import csv
import dataclasses
import math
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest
from scenario_data import base_scenario

from velmora import cli, simulate
from velmora.comparison import bias_rows, validate
from velmora.gmpe import crust_vs30_m_s, mechanism_of_rake
from velmora.model import Crust
from velmora.outputs import write_records
from velmora.provenance import Provenance
from velmora.runner import Records
from velmora.scenario import parse_scenario
from velmora.scenario_copy import write_scenario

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


def test_bias_is_the_mean_residual_against_the_mean_of_the_models(small_run):
    scenario, records = small_run
    result = validate(records, scenario)
    residual = result.residual_ln["RotD50"]
    models = np.mean([residual[m] for m in ("BSSA14", "ASK14", "CY14")], axis=0)
    np.testing.assert_allclose(residual["mean"], models, atol=1e-12)
    rows = [r for r in bias_rows(result) if r["distance_bin_km"] == "all" and r["measure"] == "RotD50"]
    assert [r["period"] for r in rows] == result.labels
    assert [r["in_band"] for r in rows] == [True] * 8 + [False] * 3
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


def test_validate_says_what_is_missing(tmp_path, capsys):
    assert cli.main(["validate", str(tmp_path)]) == 2
    assert "missing records.npz, scenario.toml" in capsys.readouterr().err


def write_run(directory, scenario, records):
    """An output directory as a run leaves it for `validate`: its records and scenario.toml."""
    directory.mkdir(parents=True, exist_ok=True)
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
