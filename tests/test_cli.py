import csv
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import velmora.cli.command as cli

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "strike-slip" / "scenario.toml"
PLOTS = ("waveforms.png", "pga_distance.png", "psa_distance.png")


def test_run_writes_records_summary_and_plots(tmp_path):
    script = pathlib.Path(sys.executable).parent / "velmora"
    assert script.exists(), "the velmora command is not installed beside this Python"
    out = tmp_path / "out"
    done = subprocess.run(
        [script, "run", EXAMPLE, "-o", out, "--threads", "2"], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    for name in ("records.npz", "summary.csv", *PLOTS):
        assert str(out / name) in done.stdout
    assert done.stderr == ""  # no progress bar when the output is piped

    with np.load(out / "records.npz") as records:
        acc = records["acceleration"]
        assert acc.shape == (3, 5, 6500) and acc.dtype == np.float32
        assert float(records["start_time_s"]) == -5.0
        assert float(records["dt"]) == pytest.approx(0.01)
        assert list(records["components"]) == ["090", "000", "vertical"]
        names = list(records["station_name"])
        assert names == ["NEAR", "EAST", "SOUTH", "WEST", "FAR"]
        assert int(records["station_seed"][2]) == 1234
    assert np.all(np.isfinite(acc)) and np.all(np.abs(acc).max(axis=-1) > 0)

    with open(out / "summary.csv", newline="") as handle:
        rows = list(csv.DictReader(line for line in handle if not line.startswith("#")))
    assert [(r["station"], r["component"]) for r in rows] == [
        (n, c) for n in names for c in ("090", "000", "vertical")
    ]
    pga = np.array([float(r["pga_cm_s2"]) for r in rows]).reshape(5, 3).T
    np.testing.assert_allclose(pga, np.abs(acc).max(axis=-1), rtol=1e-5)
    assert "psa_0.01s_cm_s2" in rows[0] and "psa_10s_cm_s2" in rows[0]

    for name in PLOTS:
        assert (out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert not list(out.glob(".*.partial"))


def test_a_bad_scenario_exits_with_the_loader_message(tmp_path, capsys):
    path = tmp_path / "bad.toml"
    path.write_text(EXAMPLE.read_text().replace("dt = 0.01", "dt = 'fast'"))
    assert cli.main(["run", str(path), "-o", str(tmp_path / "out")]) == 2
    assert (
        f"velmora: {path}: record.dt: expected a finite number, got the string 'fast'"
        in capsys.readouterr().err
    )
    assert not (tmp_path / "out").exists()


def test_an_interrupted_run_writes_nothing_and_says_so(tmp_path, capsys, monkeypatch):
    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(cli, "simulate_with_measures", interrupted)
    out = tmp_path / "out"
    assert cli.main(["run", str(EXAMPLE), "-o", str(out)]) == cli.INTERRUPTED
    assert "nothing was written" in capsys.readouterr().err
    assert not out.exists() or not any(out.iterdir())


def test_the_demo_scenario_is_installed_and_loads():
    scenario = cli.demo_scenario()
    assert len(scenario.stations) == 8
    assert sum(s.slip.size for s in scenario.segments) <= 300


@pytest.mark.parametrize(
    "option, package",
    [("--mseed", "obspy"), ("--sac", "obspy"), ("--format=netcdf", "xarray"), ("--format=netcdf", "netCDF4")],
)
def test_an_output_whose_package_is_missing_is_refused_before_running(
    option, package, tmp_path, capsys, monkeypatch
):
    monkeypatch.setitem(sys.modules, package, None)
    out = tmp_path / "out"
    assert cli.main(["run", str(EXAMPLE), "-o", str(out), option]) == 2
    assert f"velmora: {package} not installed, needed for the {option[2:].split('=')[-1]} output" in (
        capsys.readouterr().err
    )
    assert not out.exists()


@pytest.mark.parametrize(
    "flag, reports, details", [("-q", False, False), (None, True, False), ("-v", True, True)]
)
def test_quiet_and_verbose_set_what_the_command_reports(flag, reports, details, tmp_path, capsys):
    out = tmp_path / "out"
    assert cli.main(["run", str(EXAMPLE), "-o", str(out), "--threads", "2", *([flag] if flag else [])]) == 0
    printed = capsys.readouterr()
    assert ("simulated 5 stations" in printed.out) == reports
    assert (f"wrote {out / 'summary.csv'}" in printed.out) == details
    assert printed.err == ""
    bad = tmp_path / "bad.toml"
    bad.write_text("name = 3")
    assert cli.main(["run", str(bad), "-o", str(out), *([flag] if flag else [])]) == 2
    assert capsys.readouterr().err.startswith(f"velmora: {bad}: name: expected a string")
