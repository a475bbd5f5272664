"""`velmora broadband` and `velmora demo --broadband`, end to end."""

import dataclasses
import json
import pathlib
from functools import partial

import numpy as np
import pandas
import pytest

import velmora.cli.command as cli
from velmora.cli.broadband_command import epicentre, record_samples
from velmora.measures.spectra import smoothed_amplitude
from velmora.merge import hybrid
from velmora.merge.lowfreq_read import read_low_frequency
from velmora.output.tables import write_records
from velmora.records.records import Records
from velmora.scenario.loading import load_scenario
from velmora.scenario.stations import StationTable

obspy = pytest.importorskip("obspy")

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


def lf_velocity_sac(directory, scenario, dt=0.05, duration_s=60.0):
    """SAC files of velocity (cm/s), radial, transverse and vertical with their back-azimuth in
    the header, as another method might write them: a smooth pulse per station, from the origin."""
    directory.mkdir()
    t = np.arange(0.0, duration_s, dt)
    for i, name in enumerate(scenario.stations.name):
        tau = np.clip(t - 5.0 - 2.0 * i, 0.0, None)
        pulse = 3.0 * tau * np.exp(-tau / 1.5)
        for scale, code in zip((1.0, 0.6, 0.3), "RTZ"):
            trace = obspy.Trace(
                scale * pulse,
                header=dict(station=str(name), channel=f"BX{code}", delta=dt, starttime=obspy.UTCDateTime(0)),
            )
            trace.stats.sac = dict(o=0.0, b=0.0, baz=30.0 + 40.0 * i)
            trace.write(str(directory / f"{name}.BX{code}.sac"), format="SAC")
    return directory


def test_the_broadband_command_merges_a_users_sac_records(tmp_path):
    scenario = load_scenario(EXAMPLE)
    lf = lf_velocity_sac(tmp_path / "lf", scenario)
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


def lf_npz(directory, names, bad_sample=None, samples=100, drop=None, **arrays):
    """Acceleration laid out like records.npz, zero but for `bad_sample` at station 1,
    component 0, 2.5 s; `arrays` replace or add arrays, `drop` leaves a station out."""
    acceleration = np.zeros((3, len(names), samples))
    if bad_sample is not None:
        acceleration[0, 1, 50] = bad_sample
    kept = [name != drop for name in names]
    layout = dict(
        acceleration=acceleration[:, kept],
        dt=0.05,
        components=["090", "000", "vertical"],
        station_name=np.asarray(names)[kept],
    )
    path = directory / "lf.npz"
    np.savez(path, **{**layout, **arrays})
    return path


def truncated_npz(directory, names):
    path = lf_npz(directory, names)
    path.write_bytes(path.read_bytes()[:300])
    return path


def lf_obspy(
    directory, names, fmt="SAC", components="ENZ", data=None, clock_s=0.0, bad_sample=None, gap=False, **sac
):
    """Records of a sinusoid from the origin time (`clock_s` later), one file per station and
    component; `bad_sample` at station 1, component 0, 2.5 s; `gap` cuts 2 s out of each
    record; `sac` headers."""
    scenario_origin = obspy.UTCDateTime("1970-01-01T00:00:00") + clock_s
    for i, name in enumerate(names):
        for c, code in enumerate(components):
            samples = np.sin(0.3 * np.arange(600)) if data is None else data
            tr = obspy.Trace(
                np.array(samples, np.float64),
                header=dict(station=name, channel=f"BH{code}", delta=0.05, starttime=scenario_origin),
            )
            if bad_sample is not None and (i, c) == (1, 0):
                tr.data[50] = bad_sample
            if sac:
                tr.stats.sac = dict(sac)
            stream = obspy.Stream([tr])
            if gap:
                stream = obspy.Stream(
                    [tr.slice(endtime=tr.stats.starttime + 4.0), tr.slice(tr.stats.starttime + 6.0)]
                )
            stream.write(str(directory / f"{name}.{code}.{fmt.lower()}"), format=fmt)
    return directory


def lf_netcdf(directory, names, time):
    import xarray

    path = directory / "lf.nc"
    xarray.Dataset(
        {"acceleration": (("component", "station", "time"), np.zeros((3, len(names), time.size)))},
        coords={"component": ["090", "000", "vertical"], "station": names, "time": time},
    ).to_netcdf(path)
    return path


@pytest.mark.parametrize(
    "write_low_frequency, arguments, message",
    [
        pytest.param(
            partial(lf_npz, drop="FAR"),
            [],
            "no low-frequency records for 1 station: 'FAR'",
            id="a station missing",
        ),
        pytest.param(
            lf_npz,
            ["--crossover-hz", "9"],
            "beyond the Nyquist frequency 10 Hz of the low-frequency records",
            id="crossover beyond Nyquist",
        ),
        pytest.param(
            lf_npz,
            ["--crossover-hz", "1e-9"],
            "take 8.62e+09 s to come to rest, over 10 times the records' 65 s",
            id="crossover of 1e-9 Hz",
        ),
        pytest.param(
            lf_npz,
            ["--order", "1000"],
            "order: expected a whole number from 1 to 100, got 1000",
            id="order 1000",
        ),
        pytest.param(
            lf_npz,
            ["--origin-time", "yesterday"],
            "--origin-time 'yesterday': expected a UTC time such as 2020-01-01T00:00:00",
            id="malformed origin time",
        ),
        pytest.param(
            partial(lf_npz, bad_sample=np.nan),
            [],
            "lf.npz: station EAST component E: expected finite samples, got 1 that are not, the first (nan) at 2.500 s after the origin time",
            id="NPZ NaN sample",
        ),
        pytest.param(
            partial(lf_obspy, fmt="MSEED", bad_sample=np.inf),
            [],
            "EAST.E.mseed: station EAST component E: expected finite samples, got 1 that are not, the first (inf) at 2.500 s",
            id="MiniSEED inf sample",
        ),
        pytest.param(
            partial(lf_npz, start_s=np.nan),
            [],
            "lf.npz: start_s: expected a finite number, got nan",
            id="NPZ start NaN",
        ),
        pytest.param(
            partial(lf_npz, start_time_s=np.inf),
            [],
            "lf.npz: start_time_s: expected a finite number, got inf",
            id="NPZ start inf",
        ),
        pytest.param(
            partial(lf_npz, start_time_s=-5.0, start_s=0.0),
            [],
            "lf.npz: the times of the first sample differ: start_time_s -5 s, start_s 0 s",
            id="NPZ starts that differ",
        ),
        pytest.param(
            partial(lf_npz, dt=0.0),
            [],
            "lf.npz: station NEAR component E: expected a positive sampling interval, got 0.0 s",
            id="NPZ dt 0",
        ),
        pytest.param(
            partial(lf_npz, dt=np.nan), [], "lf.npz: dt: expected a finite number, got nan", id="NPZ dt NaN"
        ),
        pytest.param(
            partial(lf_npz, dt=np.array([0.05, 0.05])),
            [],
            "lf.npz: dt: expected one number, got an array of float64 shaped (2,)",
            id="NPZ dt an array",
        ),
        pytest.param(
            partial(lf_npz, samples=0),
            [],
            "lf.npz: station NEAR component E: expected samples, the record holds none",
            id="NPZ without samples",
        ),
        pytest.param(truncated_npz, [], "lf.npz: cannot read it as NPZ", id="truncated NPZ"),
        pytest.param(
            partial(lf_obspy, o=np.nan, b=0.0),
            [],
            "EAST.E.sac: station EAST channel BHE: expected finite SAC headers b and o",
            id="SAC o NaN",
        ),
        pytest.param(
            partial(lf_obspy, components="RTZ", baz=np.nan),
            [],
            "NEAR.R.sac: station NEAR component R: expected a finite back_azimuth_deg (SAC baz), got nan",
            id="SAC baz NaN",
        ),
        pytest.param(
            partial(lf_obspy, data=[]),
            [],
            "NEAR.E.sac: station NEAR component E: expected samples, the record holds none",
            id="SAC without samples",
        ),
        pytest.param(
            partial(lf_obspy, fmt="MSEED", gap=True),
            [],
            "EAST.E.mseed: station EAST channel BHE: comes in 2 pieces (a record with gaps or overlaps), the first break between 4.000 s and 6.000 s",
            id="MiniSEED with gaps",
        ),
        pytest.param(
            partial(lf_netcdf, time=np.r_[0.05 * np.arange(50), 3.0 + 0.05 * np.arange(50)]),
            [],
            "lf.nc: time: expected a regular time axis, rising, got a step of 0.55 s after 2.45 s",
            id="netCDF irregular time",
        ),
        pytest.param(
            partial(lf_obspy, fmt="MSEED", clock_s=86400.0 * 365),
            ["--origin-time", "1970-01-01"],
            "share lost at NEAR (100 %), EAST (100 %), SOUTH (100 %), WEST (100 %), FAR (100 %) (the record of NEAR runs from 31536000.0 s to 31536029.9 s); if their files keep their own clock, give the origin time in that clock (--origin-time)",
            id="a clock of their own",
        ),
    ],
)
def test_low_frequency_input_that_cannot_be_merged_stops_the_command_before_the_simulation(
    tmp_path, capsys, monkeypatch, write_low_frequency, arguments, message
):
    def not_run(*args, **kwargs):
        raise AssertionError("the simulation ran")

    monkeypatch.setattr(cli, "simulate", not_run)
    lf = tmp_path / "lf"
    lf.mkdir()
    lf = write_low_frequency(lf, list(load_scenario(EXAMPLE).stations.name))
    out = tmp_path / "out"
    assert cli.main(["broadband", str(EXAMPLE), "--low-frequency", str(lf), "-o", str(out), *arguments]) == 2
    err = capsys.readouterr().err
    assert message in err and "Traceback" not in err
    assert not out.exists()


def noise_records(scenario, silent=()):
    """Records of the scenario's axis: white noise under an envelope, zero at `silent` stations."""
    samples = record_samples(scenario)
    t = np.arange(samples) * 0.01
    envelope = (t / 8.0) ** 2 * np.exp(-t / 4.0)
    acceleration = np.random.default_rng(8).standard_normal((3, len(scenario.stations), samples)) * envelope
    acceleration[:, np.isin(scenario.stations.name, silent)] = 0.0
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


def refuse_constant(name):
    raise ValueError(f"broadband.json holds {name}, which JSON has not")


def test_velmoras_records_merged_with_themselves_come_back(tmp_path, monkeypatch, capsys):
    records = noise_records(load_scenario(EXAMPLE), silent=["FAR"])
    status, out = broadband_of(tmp_path, monkeypatch, records, records)
    assert status == 0
    np.testing.assert_allclose(
        read_records(out / "records.npz").acceleration,
        records.acceleration,
        atol=1e-5 * np.abs(records.acceleration).max(),
    )
    ratio = json.loads((out / "broadband.json").read_text(), parse_constant=refuse_constant)[
        "crossover_amplitude_ratio"
    ]
    # velmora's record at FAR is silent: its ratio has no value
    assert ratio == dict(NEAR=1.0, EAST=1.0, SOUTH=1.0, WEST=1.0, FAR=None)
    assert "differs from velmora's" not in capsys.readouterr().err


def test_low_frequency_records_far_from_velmoras_at_the_crossover_are_noted(tmp_path, monkeypatch, capsys):
    records = noise_records(load_scenario(EXAMPLE))
    weak = dataclasses.replace(records, acceleration=records.acceleration * np.float32(0.02))
    status, _ = broadband_of(tmp_path, monkeypatch, records, weak)
    assert status == 0
    assert (
        "differs from velmora's by more than a factor of 3 (their ratio at NEAR (0.02), EAST (0.02), "
        "SOUTH (0.02), WEST (0.02), FAR (0.02))" in capsys.readouterr().err
    )


def test_broadband_records_with_samples_that_are_not_finite_are_not_written(tmp_path, monkeypatch, capsys):
    records = noise_records(load_scenario(EXAMPLE))
    high = dataclasses.replace(records, acceleration=records.acceleration.copy())
    high.acceleration[0, 1, 3000] = np.nan
    status, out = broadband_of(tmp_path, monkeypatch, high, records)
    assert status == 1
    err = capsys.readouterr().err
    assert "the broadband records of 1 station(s) hold samples that are not finite, the first at EAST" in err
    assert not (out / "records.npz").exists()


def test_the_closing_record_checks_are_about_the_merged_records_written(tmp_path, monkeypatch, capsys):
    scenario = load_scenario(EXAMPLE)
    high, low = noise_records(scenario, silent=["FAR"]), noise_records(scenario)
    status, out = broadband_of(tmp_path, monkeypatch, high, low)
    assert status == 0
    assert "station(s) silent" not in capsys.readouterr().err
    summary = pandas.read_csv(out / "summary.csv", comment="#")
    assert not summary["silent"].any()
