"""`velmora broadband` and `velmora demo --broadband`, end to end."""

import json
import pathlib
import subprocess
import sys

import numpy as np
import pandas
import pytest

import velmora.cli as cli
from velmora import hybrid, standin
from velmora.broadband_cli import epicentre, record_samples
from velmora.filters import highpass, lowpass
from velmora.fourier import smoothed_amplitude
from velmora.lowfreq_read import read_low_frequency
from velmora.outputs import write_records
from velmora.runner import Records, simulate
from velmora.scenario import load_scenario
from velmora.spectra import pseudo_spectral_acceleration
from velmora.stations import StationTable

pytest.importorskip("obspy")

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "strike-slip" / "scenario.toml"


def read_records(path):
    with np.load(path) as arrays:
        stations = StationTable.build(
            arrays["station_name"],
            arrays["latitude_deg"],
            arrays["longitude_deg"],
            arrays["kappa_s"],
            arrays["q_frequency_exponent"],
            arrays["station_seed"],
        )
        return Records(arrays["acceleration"], float(arrays["dt"]), stations)


def psa_column(summary, period_s):
    """A PSA column of summary.csv (rows station by station, components within) as (component, station)."""
    return summary[f"psa_{period_s:g}s_cm_s2"].to_numpy().reshape(-1, 3).T


def test_demo_broadband_writes_merged_records_whose_long_periods_are_the_stand_in(tmp_path):
    script = pathlib.Path(sys.executable).parent / "velmora"
    out = tmp_path / "out"
    done = subprocess.run(
        [script, "demo", "--broadband", "-o", out, "--threads", "2"],
        capture_output=True,
        text=True,
        timeout=180,
    )
    assert done.returncode == 0, done.stderr
    assert "demonstration stand-in (not a low-frequency method)" in done.stdout
    for name in (
        "records.npz",
        "summary.csv",
        "waveforms.png",
        "psa_distance.png",
        "broadband_spectra.png",
        "broadband.json",
    ):
        assert str(out / name) in done.stdout
    description = json.loads((out / "broadband.json").read_text())
    assert description["crossover_hz"] == 1.0 and description["order"] == 4
    assert "not a low-frequency method" in description["low_frequency_kind"]
    assert "motion is that of the demonstration stand-in" in description["limits"]

    # The summary's long-period PSA is that of the merged records: the low-passed stand-in plus
    # velmora's high-passed records, so within the PSA of the latter of the PSA of the former
    # (a peak of a sum lies within the peak of one part of the peak of the other).
    scenario = cli.demo_scenario()
    high = simulate(scenario, threads=2)
    assert read_records(out / "records.npz").acceleration.shape == high.acceleration.shape
    lf = standin.write_standin(scenario, tmp_path / "lf")[0].parent
    low, _ = hybrid.low_frequency_records(high, read_low_frequency(lf, unit="cm/s"), epicentre(scenario))
    periods = (3.0, 10.0)
    from_low = pseudo_spectral_acceleration(lowpass(low.acceleration, high.dt, 1.0, 4), high.dt, periods)
    from_high = pseudo_spectral_acceleration(highpass(high.acceleration, high.dt, 1.0, 4), high.dt, periods)
    rows = pandas.read_csv(out / "summary.csv", comment="#")
    for k, period in enumerate(periods):
        summary = psa_column(rows, period)
        assert np.all(np.abs(summary - from_low[..., k]) <= from_high[..., k] * 1.001 + 1e-6)
    # and for most records that is the stand-in's within 10 %
    assert np.median(np.abs(psa_column(rows, 10.0) / from_low[..., 1] - 1.0)) < 0.1


def test_the_broadband_command_merges_a_users_sac_records(tmp_path):
    scenario = load_scenario(EXAMPLE)
    lf = tmp_path / "lf"
    standin.write_standin(scenario, lf)  # SAC files of velocity, radial/transverse/vertical
    out = tmp_path / "out"
    assert (
        cli.main(
            [
                "broadband",
                str(EXAMPLE),
                "--low-frequency",
                str(lf),
                "--low-frequency-unit",
                "cm/s",
                "--crossover-hz",
                "0.5",
                "--order",
                "6",
                "-o",
                str(out),
                "--threads",
                "2",
            ]
        )
        == 0
    )
    merged = read_records(out / "records.npz")
    low, _ = hybrid.low_frequency_records(merged, read_low_frequency(lf, unit="cm/s"), epicentre(scenario))
    below = np.geomspace(0.1, 0.25, 6)
    np.testing.assert_allclose(
        smoothed_amplitude(merged.acceleration[:2], merged.dt, below),
        smoothed_amplitude(low.acceleration[:2], merged.dt, below),
        rtol=0.1,
    )
    assert json.loads((out / "broadband.json").read_text())["crossover_hz"] == 0.5


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--crossover-hz", "1"], "no low-frequency records for 1 station: 'FAR'"),
        (["--crossover-hz", "9"], "beyond the Nyquist frequency 10 Hz of the low-frequency records"),
        (["--crossover-hz", "1e-9"], "take 8.62e+09 s to come to rest, over 10 times the records' 65 s"),
        (["--order", "1000"], "order: expected a whole number from 1 to 100, got 1000"),
    ],
)
def test_unusable_low_frequency_records_stop_the_command_before_the_simulation(
    tmp_path, capsys, monkeypatch, arguments, message
):
    def not_run(*args, **kwargs):
        raise AssertionError("the simulation ran")

    monkeypatch.setattr(cli, "simulate", not_run)
    scenario = load_scenario(EXAMPLE)
    kept = (
        scenario.stations.select(scenario.stations.name != "FAR") if "FAR" in message else scenario.stations
    )
    lf = tmp_path / "lf.npz"
    np.savez(
        lf,
        acceleration=np.zeros((3, len(kept), 100)),
        dt=0.05,
        components=["090", "000", "vertical"],
        station_name=kept.name,
    )
    out = tmp_path / "out"
    assert cli.main(["broadband", str(EXAMPLE), "--low-frequency", str(lf), "-o", str(out), *arguments]) == 2
    assert message in capsys.readouterr().err
    assert not out.exists()


def noise_records(scenario):
    """Records of the scenario's axis: white noise under an envelope."""
    samples = record_samples(scenario)
    t = np.arange(samples) * 0.01
    envelope = (t / 8.0) ** 2 * np.exp(-t / 4.0)
    acceleration = np.random.default_rng(8).standard_normal((3, len(scenario.stations), samples)) * envelope
    return Records(
        acceleration.astype(np.float32),
        float(np.float32(0.01)),
        scenario.stations,
        scenario=scenario,
        start_time_s=-scenario.pre_event_s,
    )


def broadband_of(tmp_path, monkeypatch, high, low):
    """`velmora broadband` of the example with `high` as velmora's records and `low` written as
    records.npz for the low-frequency input: the exit status and the output directory."""
    monkeypatch.setattr(cli, "simulate", lambda *args, **kwargs: high)
    lf = tmp_path / "lf.npz"
    write_records(lf, low, np.zeros(len(low.stations)))
    out = tmp_path / "out"
    return cli.main(["broadband", str(EXAMPLE), "--low-frequency", str(lf), "-o", str(out)]), out


def test_velmoras_records_merged_with_themselves_come_back(tmp_path, monkeypatch):
    records = noise_records(load_scenario(EXAMPLE))
    status, out = broadband_of(tmp_path, monkeypatch, records, records)
    assert status == 0
    np.testing.assert_allclose(
        read_records(out / "records.npz").acceleration,
        records.acceleration,
        atol=1e-5 * np.abs(records.acceleration).max(),
    )
