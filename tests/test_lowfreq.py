"""Low-frequency records: reading, matching to stations, rotation, time axis and resampling."""

import warnings

import numpy as np
import pytest

import velmora
from velmora.merge import hybrid
from velmora.merge.errors import LowFrequencyError, LowFrequencyWarning
from velmora.merge.lowfreq import match_stations, onto_grid, sample_ratio, to_acceleration
from velmora.merge.lowfreq_read import LowFrequencyTrace, read_low_frequency
from velmora.merge.orientation import east_north_up
from velmora.output.tables import write_records
from velmora.records.records import Records
from velmora.scenario.stations import StationTable

obspy = pytest.importorskip("obspy")


def trace(station, component, data=None, dt=0.05, start_s=0.0, unit="cm/s2", **orientation):
    data = np.zeros(100) if data is None else np.asarray(data, np.float64)
    return LowFrequencyTrace(
        station=station,
        component=component,
        data=data,
        dt=dt,
        start_s=start_s,
        unit=unit,
        source=f"{station}.{component}",
        **orientation,
    )


def three(station, components="ENZ", **kwargs):
    return [trace(station, c, **kwargs) for c in components]


def smooth_wave(t, start_s, end_s, frequency_hz=0.7, ramp_s=3.0):
    """A sinusoid that rises from rest after `start_s` and falls back to rest by `end_s`, as a
    record does, so that the resampling meets no step at its ends."""
    rise = np.clip(np.minimum(t - start_s, end_s - t) / ramp_s, 0.0, 1.0)
    return np.sin(2 * np.pi * frequency_hz * t) * np.sin(0.5 * np.pi * rise) ** 2


@pytest.mark.parametrize(
    "dt_in, dt_out, start_s",
    [
        (0.1, 0.01, 0.0),  # the usual case: coarser low-frequency records
        (0.05, 0.02, 1.234),  # a ratio of 5/2 and a start between samples
        (0.005, 0.01, -3.0),  # finer records starting before the origin time
        (0.01, 0.01, 0.5),  # same interval, shifted by whole samples
    ],
)
def test_resampling_puts_a_sinusoid_where_it_belongs(dt_in, dt_out, start_s):
    t_in = start_s + dt_in * np.arange(int(25.0 / dt_in))
    on_grid = onto_grid(smooth_wave(t_in, t_in[0], t_in[-1]), dt_in, start_s, dt_out, 3000)
    t = dt_out * np.arange(3000)
    # the resampling filter's passband ripple is about 1e-3
    np.testing.assert_allclose(on_grid, smooth_wave(t, t_in[0], t_in[-1]), rtol=0, atol=2e-3)


def test_downsampling_removes_what_the_new_sampling_cannot_hold():
    t = 0.005 * np.arange(4000)
    above_new_nyquist = np.sin(2 * np.pi * 70.0 * t)
    on_grid = onto_grid(above_new_nyquist, 0.005, 0.0, 0.01, 2000)
    assert np.abs(on_grid[200:-200]).max() < 0.01


def test_sampling_intervals_without_a_small_ratio_are_refused():
    assert sample_ratio(0.05, np.float32(0.01)) == (5, 1)  # velmora keeps dt as a 32-bit float
    assert sample_ratio(0.0137, 0.01) == (137, 100)
    with pytest.raises(LowFrequencyError, match="not in a ratio of whole numbers"):
        sample_ratio(0.0100012345, 0.01)


@pytest.mark.parametrize("unit, factor", [("cm/s2", 1.0), ("m/s2", 100.0), ("g", 980.665)])
def test_acceleration_units_are_scaled(unit, factor):
    np.testing.assert_allclose(to_acceleration(np.ones(5), 0.01, unit), factor)


def test_velocity_and_displacement_are_differentiated():
    dt, omega = 0.01, 2 * np.pi * 0.5
    t = dt * np.arange(2000)
    inside = slice(1, -1)
    velocity = np.sin(omega * t)
    np.testing.assert_allclose(
        to_acceleration(velocity, dt, "m/s")[inside],
        100 * omega * np.cos(omega * t)[inside],
        atol=1e-3 * 100 * omega,
    )
    displacement = np.sin(omega * t)
    np.testing.assert_allclose(
        to_acceleration(displacement, dt, "cm")[2:-2], -(omega**2) * displacement[2:-2], atol=1e-3 * omega**2
    )


def test_stations_match_by_name_ignoring_case_or_by_velmoras_code_in_station_order():
    # a name too long for a station code gets S0000 in velmora's MiniSEED and SAC files
    traces = three("fwb") + three("HWA") + three("S0000")
    matched = match_stations(traces, ["HWA", "FWB", "LONGNAME"])
    assert [[t.station for t in group] for group in matched] == [["HWA"] * 3, ["fwb"] * 3, ["S0000"] * 3]


@pytest.mark.parametrize(
    "traces, names, message",
    [
        (three("HWA"), ["HWA", "FWB", "CHI"], r"no low-frequency records for 2 stations: 'FWB', 'CHI'"),
        (
            three("HWA") + three("XYZ"),
            ["HWA", "FWB"],
            r"no low-frequency records for 1 station: 'FWB'; the records hold 1 other station: 'XYZ'",
        ),
        (three("abc"), ["ABC", "Abc"], "matches the stations ABC, Abc ignoring case"),
        (three("HWA", "EN"), ["HWA"], r"station HWA: expected three components, got 2 \(E, N\)"),
        (three("HWA", "EEZ"), ["HWA"], "expected three components"),
        (
            [trace("HWA", "E"), trace("HWA", "N", dt=0.1), trace("HWA", "Z")],
            ["HWA"],
            "must share one time axis",
        ),
    ],
)
def test_station_matching_says_what_is_missing_or_ambiguous(traces, names, message):
    with pytest.raises(LowFrequencyError, match=message):
        match_stations(traces, names)


def test_records_of_stations_not_in_the_scenario_are_warned_of_and_ignored():
    with pytest.warns(LowFrequencyWarning, match="ignored the low-frequency records of 1 station: 'XYZ'"):
        matched = match_stations(three("HWA") + three("XYZ"), ["HWA"])
    assert len(matched) == 1


def rotated(east, north, up, back_azimuth):
    """Radial and transverse by ObsPy's own rotation, for an independent check."""
    from obspy.signal.rotate import rotate_ne_rt

    radial, transverse = rotate_ne_rt(north, east, back_azimuth)
    return radial, transverse, up


def test_radial_and_transverse_turn_back_into_east_and_north():
    rng = np.random.default_rng(5)
    east, north, up = rng.standard_normal((3, 50))
    radial, transverse, up = rotated(east, north, up, 230.0)
    with_header = [
        trace("S", "R", radial, back_azimuth_deg=230.0),
        trace("S", "T", transverse, back_azimuth_deg=230.0),
        trace("S", "Z", up),
    ]
    np.testing.assert_allclose(east_north_up(with_header), [east, north, up], atol=1e-12)
    without_header = [trace("S", "R", radial), trace("S", "T", transverse), trace("S", "Z", up)]
    np.testing.assert_allclose(
        east_north_up(without_header, back_azimuth=230.0), [east, north, up], atol=1e-12
    )
    with pytest.raises(LowFrequencyError, match="needs a back-azimuth"):
        east_north_up(without_header)


def test_components_of_any_orientation_in_the_sac_header_are_rotated(tmp_path):
    rng = np.random.default_rng(6)
    east, north, up = rng.standard_normal((3, 200))
    # two horizontals at 30 and 120 degrees, and a vertical pointing up (incidence 0)
    turned = {
        "1": north * np.cos(np.radians(30)) + east * np.sin(np.radians(30)),
        "2": north * np.cos(np.radians(120)) + east * np.sin(np.radians(120)),
        "3": up,
    }
    for (code, data), azimuth, incidence in zip(turned.items(), (30.0, 120.0, 0.0), (90.0, 90.0, 0.0)):
        tr = obspy.Trace(
            data=data.astype(np.float64), header=dict(station="ABC", channel=f"BH{code}", delta=0.1)
        )
        tr.stats.sac = dict(cmpaz=azimuth, cmpinc=incidence)
        tr.write(str(tmp_path / f"ABC.{code}.sac"), format="SAC")
    traces = read_low_frequency(tmp_path)
    np.testing.assert_allclose(east_north_up(traces), [east, north, up], atol=1e-5)
    (tmp_path / "ABC.3.sac").unlink()
    obspy.Trace(data=up, header=dict(station="ABC", channel="BH3", delta=0.1)).write(
        str(tmp_path / "ABC.3.sac"), format="SAC"
    )
    with pytest.raises(LowFrequencyError, match="component '3' has no orientation"):
        east_north_up(read_low_frequency(tmp_path))


def pulse(t, centre_s):
    return np.exp(-0.5 * ((t - centre_s) / 0.8) ** 2)


@pytest.mark.parametrize(
    "fmt, header, origin_time, expected_peak_s",
    [
        # a MiniSEED trace starting 3 s after the origin time given on the command line
        ("MSEED", {}, "2020-01-01T00:00:00", 3.0 + 10.0),
        # a SAC file whose origin time lies 2 s after its reference time (o = 2)
        ("SAC", {"o": 2.0, "b": 0.0}, None, 10.0 - 2.0),
        # a SAC file starting at 1970-01-01T00:00:05 with no o: the default origin time applies
        ("SAC", {}, None, 5.0 + 10.0),
    ],
)
def test_time_zero_is_the_origin_time_of_each_file(tmp_path, fmt, header, origin_time, expected_peak_s):
    start = obspy.UTCDateTime(origin_time or 0) + (3.0 if fmt == "MSEED" else 0.0 if header else 5.0)
    t = 0.05 * np.arange(600)
    for code in "ENZ":
        tr = obspy.Trace(
            data=pulse(t, 10.0), header=dict(station="ABC", channel=f"BH{code}", delta=0.05, starttime=start)
        )
        if header:
            tr.stats.sac = dict(header)
        tr.write(str(tmp_path / f"ABC.{code}.{fmt.lower()}"), format=fmt)
    stations = StationTable.build(["ABC"], [34.0], [-118.0], [0.04], [0.6])
    records = Records(np.zeros((3, 1, 4000), np.float32), 0.01, stations)
    low, notes = hybrid.low_frequency_records(records, read_low_frequency(tmp_path, origin_time=origin_time))
    assert records.time_s[np.argmax(low.acceleration[0, 0])] == pytest.approx(expected_peak_s, abs=0.01)


def test_npz_and_netcdf_laid_out_like_records_are_read(tmp_path):
    stations = StationTable.build(["A", "B"], [34.0, 34.1], [-118.0, -118.1], [0.04] * 2, [0.6] * 2)
    acc = np.random.default_rng(7).standard_normal((3, 2, 500)).astype(np.float32)
    # velmora's own records.npz, which starts its pre-event time before the origin
    write_records(tmp_path / "low.npz", Records(acc, 0.02, stations, start_time_s=-3.0), np.zeros(2))
    import xarray

    origin = np.datetime64("2020-01-01T00:00:00", "ns")
    for name, time in (
        ("low.nc", 1.0 + 0.02 * np.arange(500)),
        ("dates.nc", origin + np.timedelta64(1, "s") + np.arange(500) * np.timedelta64(20, "ms")),
    ):
        xarray.Dataset(
            {"acceleration": (("component", "station", "time"), acc)},
            coords={"component": ["090", "000", "vertical"], "station": ["A", "B"], "time": time},
        ).to_netcdf(tmp_path / name)
    for name, start_s in (("low.npz", -3.0), ("low.nc", 1.0), ("dates.nc", 1.0)):
        traces = read_low_frequency(tmp_path / name, origin_time="2020-01-01T00:00:00")
        assert [(t.station, t.component) for t in traces] == [(s, c) for s in "AB" for c in "ENZ"]
        np.testing.assert_array_equal(traces[4].data, acc[1, 1])
        assert traces[0].dt == pytest.approx(0.02) and traces[0].start_s == pytest.approx(start_s)
    with pytest.raises(LowFrequencyError, match="hold acceleration in cm/s2"):
        read_low_frequency(tmp_path / "low.npz", unit="cm/s")


@pytest.mark.parametrize(
    "content, message",
    [
        (None, "no such file or directory"),
        (b"", "the directory holds no files"),
        (b"not a seismogram", "ObsPy cannot read it"),
    ],
)
def test_unreadable_low_frequency_input_names_the_file(tmp_path, content, message):
    path = tmp_path / "missing"
    if content == b"":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(LowFrequencyError, match=message):
        read_low_frequency(path)


def test_files_of_a_directory_that_are_not_records_are_skipped_and_named(tmp_path):
    t = 0.05 * np.arange(100)
    for code in "ENZ":
        obspy.Trace(data=pulse(t, 2.0), header=dict(station="ABC", channel=f"BH{code}", delta=0.05)).write(
            str(tmp_path / f"ABC.{code}.sac"), format="SAC"
        )
    (tmp_path / "stations.xml").write_text("<FDSNStationXML/>")
    with pytest.warns(
        LowFrequencyWarning, match="skipped the files ObsPy cannot read as records: stations.xml"
    ):
        assert len(read_low_frequency(tmp_path)) == 3
    for code in "ENZ":
        (tmp_path / f"ABC.{code}.sac").unlink()
    with pytest.raises(LowFrequencyError, match="ObsPy reads none of its files"):
        read_low_frequency(tmp_path)


def test_records_that_end_early_or_lose_motion_are_noted():
    stations = StationTable.build(["A"], [34.0], [-118.0], [0.04], [0.6])
    records = Records(np.zeros((3, 1, 2000), np.float32), 0.01, stations)
    t = 0.05 * np.arange(200)  # 10 s of record from 2 s before the origin time
    # a pulse 0.3 s after the origin time: about a third of its energy comes before it
    traces = [trace("A", c, pulse(t, 2.3), start_s=-2.0) for c in "ENZ"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _, notes = hybrid.low_frequency_records(records, traces)
    assert "end before the records' 20 s at A (8.0 s)" in notes[0]
    assert "before 0 s or after 20 s is dropped: share of energy dropped at A (28 %)" in notes[1]


@pytest.mark.parametrize(
    "start_s",
    [
        15.0,  # the pulse 10 s into the record falls 5 s after the records' end
        1.6e9,  # a clock of its own: seconds since 1970 without an origin time
    ],
)
def test_records_that_would_lose_most_of_their_energy_are_refused(start_s):
    stations = StationTable.build(["A"], [34.0], [-118.0], [0.04], [0.6])
    records = Records(np.zeros((3, 1, 2000), np.float32), 0.01, stations)
    t = 0.05 * np.arange(400)
    traces = [trace("A", c, pulse(t, 10.0), start_s=start_s) for c in "ENZ"]
    with pytest.raises(
        LowFrequencyError,
        match=r"lose most of their energy .* 0 s to 20 s after the origin time: share lost at A \(100 %\).*give the origin time in that clock",
    ):
        hybrid.low_frequency_records(records, traces)


def pieces(stream):
    """The stream with each record cut in two around a gap of 2 s, as ObsPy reads a gappy file."""
    cut = obspy.Stream()
    for tr in stream:
        cut += tr.slice(tr.stats.starttime, tr.stats.starttime + 4.0)
        cut += tr.slice(tr.stats.starttime + 6.0)
    return cut


def poisoned(value, at=40):
    def change(stream):
        stream[1].data[at] = value
        return stream

    return change


@pytest.mark.parametrize(
    "change, message",
    [
        (
            poisoned(np.nan),
            r"station ABC component N: expected finite samples, got 1 that are not, the first \(nan\) at 2.000 s",
        ),
        (poisoned(np.inf, at=0), r"the first \(inf\) at 0.000 s after the origin time"),
        (
            pieces,
            "station ABC channel BHE: comes in 2 pieces .* between 4.000 s and 6.000 s after the origin time",
        ),
        # merged without a fill value, the gaps are masked
        (lambda stream: pieces(stream).merge(), "channel BHE: 39 samples are masked .* the first at 4.050 s"),
    ],
    ids=["NaN", "inf", "gaps", "masked gaps"],
)
def test_a_stream_with_samples_that_are_not_finite_or_gaps_is_refused(change, message):
    t = 0.05 * np.arange(200)
    stream = obspy.Stream(
        [
            obspy.Trace(data=pulse(t, 5.0), header=dict(station="ABC", channel=f"BH{code}", delta=0.05))
            for code in "ENZ"
        ]
    )
    stations = StationTable.build(["ABC"], [34.0], [-118.0], [0.04], [0.6])
    records = Records(np.zeros((3, 1, 2000), np.float32), 0.01, stations)
    with pytest.raises(LowFrequencyError, match=message):
        velmora.broadband(records, change(stream))


def test_records_starting_before_the_origin_receive_the_low_frequencies_at_the_same_times():
    # velmora's records start 5 s before the origin time; a pulse 4 s after the origin in the
    # low-frequency record must land 9 s into them, and nothing before the origin is lost.
    stations = StationTable.build(["A"], [34.0], [-118.0], [0.04], [0.6])
    records = Records(np.zeros((3, 1, 2000), np.float32), 0.01, stations, start_time_s=-5.0)
    t = 0.05 * np.arange(400)
    traces = [trace("A", c, pulse(t, 4.0)) for c in "ENZ"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        low, notes = hybrid.low_frequency_records(records, traces)
    assert notes == []
    assert low.start_time_s == -5.0
    assert low.time_s[np.argmax(low.acceleration[2, 0])] == pytest.approx(4.0, abs=0.02)
