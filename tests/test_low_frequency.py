"""Low-frequency finite-fault records: the static offset of a rectangular fault against its
closed form (Okada 1985), the moment read from far-field spectra, the records' time axis
against the stochastic records', chunks and threads, the table's cache and the refusals."""

import math
import pathlib
import types

import numpy as np
import pytest
import scipy.signal
from scenario_data import base_scenario

import velmora
from velmora.run.low_frequency import default_cache_dir, low_frequency_chunk, low_frequency_motion
from velmora.scenario.loading import parse_scenario
from velmora.scenario.slip import segment_moment

HALF_SPACE = dict(vp=6.0, vs=3.5, density=2.7)


def _scenario(tmp_path=None, *, crust=None, segment=None, record=None, stations_km=None):
    """The reference scenario with some of its tables replaced; `stations_km` gives stations
    as (east, north) offsets in km from the segment's top-edge midpoint."""
    data = base_scenario()
    if crust is not None:
        data["velocity_model"] = crust
    if segment is not None:
        data["segments"][0].update(segment)
    if record is not None:
        data["record"] = record
        # The stochastic method's band must fit the record's dt.
        data["site"]["fmax_hz"] = 0.4 / record["dt"]
    if stations_km is not None:
        origin = data["segments"][0]
        data["stations"] = [
            {
                "name": f"S{i}",
                "latitude_deg": origin["latitude_deg"] + north / 111.19492664455873,
                "longitude_deg": origin["longitude_deg"]
                + east / (111.19492664455873 * math.cos(math.radians(origin["latitude_deg"]))),
                "kappa_s": 0.03,
                "q_frequency_exponent": 0.6,
            }
            for i, (east, north) in enumerate(stations_km)
        ]
    return parse_scenario(data, pathlib.Path("scenario.toml"))


def _half_space(q=5000.0):
    """A homogeneous half-space as far as the tests look: 80 km of one layer (a scenario's crust
    needs a layer above its Moho) over a faster half-space whose reflections come after the
    records' windows."""
    return {
        "vs_moho_km_s": 4.0,
        "thickness_km": [80.0, 0.0],
        "vp_km_s": [HALF_SPACE["vp"], 7.8],
        "vsh_km_s": [HALF_SPACE["vs"], 4.5],
        "density_g_cm3": [HALF_SPACE["density"], 3.3],
        "quality_factor_p": [2 * q, 2 * q],
        "quality_factor_s": [q, q],
    }


def _okada_surface(x, y, depth_km, dip_deg, length_km, width_km, strike_slip, dip_slip, mu, lam):
    """Surface displacement (along x, along y, up) of a rectangular dislocation in a
    homogeneous half-space (Okada 1985, eqs. 25-30): x along strike, the bottom edge on y = 0
    at `depth_km`, the fault rising towards +y; slips in the units of the result."""
    dip = math.radians(dip_deg)
    sin_d, cos_d = math.sin(dip), math.cos(dip)
    p = y * cos_d + depth_km * sin_d
    q = y * sin_d - depth_km * cos_d
    ratio = mu / (lam + mu)

    def corner(xi, eta):
        r = np.sqrt(xi**2 + eta**2 + q**2)
        y_t = eta * cos_d + q * sin_d
        d_t = eta * sin_d - q * cos_d
        big_x = np.sqrt(xi**2 + q**2)
        i5 = (
            ratio
            * 2
            / cos_d
            * np.arctan(
                (eta * (big_x + q * cos_d) + big_x * (r + big_x) * sin_d) / (xi * (r + big_x) * cos_d)
            )
        )
        i4 = ratio / cos_d * (np.log(r + d_t) - sin_d * np.log(r + eta))
        i3 = ratio * (y_t / (cos_d * (r + d_t)) - np.log(r + eta)) + sin_d / cos_d * i4
        i2 = ratio * -np.log(r + eta) - i3
        i1 = ratio * (-xi / (cos_d * (r + d_t))) - sin_d / cos_d * i5
        angle = np.arctan(xi * eta / (q * r))
        strike = (
            xi * q / (r * (r + eta)) + angle + i1 * sin_d,
            y_t * q / (r * (r + eta)) + q * cos_d / (r + eta) + i2 * sin_d,
            d_t * q / (r * (r + eta)) + q * sin_d / (r + eta) + i4 * sin_d,
        )
        dip_part = (
            q / r - i3 * sin_d * cos_d,
            y_t * q / (r * (r + xi)) + cos_d * angle - i1 * sin_d * cos_d,
            d_t * q / (r * (r + xi)) + sin_d * angle - i5 * sin_d * cos_d,
        )
        return [-(strike_slip * s + dip_slip * d) / (2 * math.pi) for s, d in zip(strike, dip_part)]

    parts = [
        (sign, corner(xi, eta))
        for sign, xi, eta in (
            (1, x, p),
            (-1, x, p - width_km),
            (-1, x - length_km, p),
            (1, x - length_km, p - width_km),
        )
    ]
    return [sum(sign * u[c] for sign, u in parts) for c in range(3)]


def _okada_east_north_up(segment, east_km, north_km, slip_cm, mu, lam):
    """`_okada_surface` for a scenario's segment at stations east/north (km) of its top-edge
    midpoint, turned to east, north, up."""
    rows, columns = segment.slip.shape
    length, width = columns * segment.subfault_length_km, rows * segment.subfault_width_km
    strike, dip = math.radians(segment.strike_deg), math.radians(segment.dip_deg)
    along = east_km * math.sin(strike) + north_km * math.cos(strike)
    towards_dip = east_km * math.cos(strike) - north_km * math.sin(strike)
    rake = math.radians(segment.rake_deg)
    ux, uy, uz = _okada_surface(
        along + 0.5 * length,
        width * math.cos(dip) - towards_dip,
        segment.top_depth_km + width * math.sin(dip),
        segment.dip_deg,
        length,
        width,
        slip_cm * math.cos(rake),
        slip_cm * math.sin(rake),
        mu,
        lam,
    )
    return np.array(
        [ux * math.sin(strike) - uy * math.cos(strike), ux * math.cos(strike) + uy * math.sin(strike), uz]
    )


def test_okada_reference_is_the_point_source_for_a_small_fault():
    # The reference itself, checked where the kernel's static offset is exact to rounding: a
    # fault of 20 m against the point source of its moment at its centre.
    rho, vs, vp = HALF_SPACE["density"], HALF_SPACE["vs"], HALF_SPACE["vp"]
    mu, lam = rho * vs**2, rho * vp**2 - 2 * rho * vs**2
    small = types.SimpleNamespace(
        slip=np.ones((1, 1)),
        subfault_length_km=0.02,
        subfault_width_km=0.02,
        strike_deg=30.0,
        dip_deg=50.0,
        rake_deg=70.0,
        top_depth_km=5.0,
    )
    east, north = np.array([4.0, -3.0, 7.0]), np.array([2.0, 5.0, -6.0])
    okada = _okada_east_north_up(small, east, north, 1.0, mu, lam)
    strike, dip = math.radians(30.0), math.radians(50.0)
    centre_east, centre_north = (
        0.01 * math.cos(dip) * math.cos(strike),
        -0.01 * math.cos(dip) * math.sin(strike),
    )
    point = velmora.point_source_displacement(
        {
            "thickness_km": [0.0],
            "vp_km_s": [vp],
            "vsh_km_s": [vs],
            "density_g_cm3": [rho],
            "quality_factor_p": [1000.0],
            "quality_factor_s": [500.0],
        },
        depth_km=5.0 + 0.01 * math.sin(dip),
        distance_km=np.hypot(east - centre_east, north - centre_north),
        azimuth_deg=np.degrees(np.arctan2(east - centre_east, north - centre_north)),
        strike_deg=30.0,
        dip_deg=50.0,
        rake_deg=70.0,
        moment_dyn_cm=1e20 * mu * 0.02 * 0.02,
        dt=0.1,
        duration_s=30.0,
        static=True,
    )
    np.testing.assert_allclose(okada, point, rtol=2e-3, atol=1e-3 * np.abs(point).max())


def test_final_displacement_near_the_fault_is_the_okada_offset(tmp_path):
    stations_km = [(0.0, 6.0), (5.0, -8.0), (-9.0, 3.0), (2.0, -2.0), (12.0, 10.0)]
    scenario = _scenario(
        crust=_half_space(),
        segment=dict(
            strike_deg=100.0,
            dip_deg=45.0,
            rake_deg=80.0,
            top_depth_km=2.0,
            along_strike_count=4,
            down_dip_count=3,
        ),
        record={"duration_s": 40.0, "dt": 0.1},
        stations_km=stations_km,
    )
    motion = low_frequency_motion(scenario, fmax_hz=0.5, cache_dir=tmp_path)
    final = motion.displacement[:, :, -1]
    rho, vs, vp = HALF_SPACE["density"], HALF_SPACE["vs"], HALF_SPACE["vp"]
    east, north = np.array(stations_km).T
    okada = _okada_east_north_up(
        scenario.segments[0], east, north, 100.0, rho * vs**2, rho * vp**2 - 2 * rho * vs**2
    )
    misfit = np.linalg.norm(final - okada, axis=0) / np.linalg.norm(okada, axis=0)
    assert np.all(misfit < 0.05), misfit


def test_moment_of_far_field_spectra_is_the_scenario_moment(tmp_path):
    # A vertical strike-slip fault seen along its strike from 100 km radiates SH alone, doubled
    # at the free surface: |U_T(f)| = 2·M0·sin i / (4π ρ β³ R) below the corner frequency.
    scenario = _scenario(
        crust=_half_space(),
        segment=dict(
            strike_deg=0.0,
            dip_deg=90.0,
            rake_deg=0.0,
            top_depth_km=4.0,
            subfault_length_km=1.0,
            subfault_width_km=1.0,
            hypocentre_along_strike_km=1.0,
            hypocentre_down_dip_km=1.0,
            along_strike_count=2,
            down_dip_count=2,
        ),
        record={"duration_s": 60.0, "dt": 0.05},
        stations_km=[(0.0, 100.0)],
    )
    motion = low_frequency_motion(scenario, fmax_hz=0.5, cache_dir=tmp_path)
    depth_km = 5.0
    distance_cm = 1e5 * math.hypot(100.0, depth_km)
    s_time = distance_cm / 1e5 / HALF_SPACE["vs"]
    # The S pulse, in a window flat from 3 s before the S arrival to 5 s after it.
    time_s = motion.start_time_s + motion.dt * np.arange(motion.displacement.shape[-1])
    window = (time_s > s_time - 6.0) & (time_s < s_time + 8.0)
    pulse = motion.displacement[0, 0, window] * scipy.signal.windows.tukey(window.sum(), 0.4)
    frequency = np.fft.rfftfreq(4096, motion.dt)
    spectrum = np.abs(np.fft.rfft(pulse, 4096)) * motion.dt
    band = (frequency > 0.1) & (frequency < 0.2)
    rho, beta_cm_s = HALF_SPACE["density"], 1e5 * HALF_SPACE["vs"]
    sin_i = 100.0 / math.hypot(100.0, depth_km)
    moment = np.mean(spectrum[band]) * 4 * math.pi * rho * beta_cm_s**3 * distance_cm / (2 * sin_i)
    expected = segment_moment(scenario.segments[0], scenario.crust)
    assert moment == pytest.approx(expected, rel=0.1)


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The reference scenario (four stations north of a 3 x 2 reverse fault under four layers)
    below 0.5 Hz, its table kept in a directory of its own."""
    cache = tmp_path_factory.mktemp("green")
    scenario = _scenario()
    return scenario, cache, low_frequency_motion(scenario, fmax_hz=0.5, cache_dir=cache, threads=2)


def test_records_share_the_time_axis_of_the_stochastic_records(reference):
    scenario, cache, _ = reference
    low = velmora.simulate_low_frequency(scenario, fmax_hz=0.5, cache_dir=cache, threads=1)
    high = velmora.simulate(scenario, scenario.stations.select([0]), threads=1)
    assert (low.dt, low.start_time_s, low.components) == (high.dt, high.start_time_s, high.components)
    assert low.acceleration.shape == (3, len(scenario.stations), high.acceleration.shape[-1])
    assert list(low.stations.name) == list(scenario.stations.name)
    assert "0.5 Hz" in low.description and "no basins" in low.description


def test_chunks_and_threads_give_the_whole_run_to_the_bit(reference):
    scenario, cache, motion = reference
    stations = scenario.stations
    chunks = [
        low_frequency_chunk(scenario, stations.select(part), fmax_hz=0.5, cache_dir=cache, threads=threads)
        for part, threads in ((slice(0, 1), 1), (slice(1, 4), 3))
    ]
    np.testing.assert_array_equal(np.concatenate(chunks, axis=1), motion.acceleration)


def test_velocity_and_acceleration_are_the_derivatives_of_displacement(reference):
    _, _, motion = reference
    for integral, derivative in (
        (motion.displacement, motion.velocity),
        (motion.velocity, motion.acceleration),
    ):
        difference = np.gradient(integral, motion.dt, axis=-1) - derivative
        assert np.abs(difference[..., 1:-1]).max() < 0.01 * np.abs(derivative).max()


def test_the_table_is_kept_in_the_cache_directory(tmp_path, monkeypatch, reference):
    scenario, cache, motion = reference
    assert len(list(cache.iterdir())) == 1
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    assert default_cache_dir() == tmp_path / "velmora" / "green"
    monkeypatch.setenv("XDG_CACHE_HOME", "")
    monkeypatch.setenv("HOME", str(tmp_path))
    assert default_cache_dir() == tmp_path / ".cache" / "velmora" / "green"
    again = low_frequency_motion(scenario, fmax_hz=0.5, threads=1)
    assert len(list((tmp_path / ".cache" / "velmora" / "green").iterdir())) == 1
    np.testing.assert_array_equal(again.displacement, motion.displacement)


@pytest.mark.parametrize(
    "changes, named",
    [
        (dict(fmax_hz=30.0), "Nyquist"),
        (dict(fmax_hz=0.0), "fmax_hz"),
        (dict(fmax_hz="1"), "fmax_hz"),
        (dict(fmax_hz=math.nan), "fmax_hz"),
        (dict(fmax_hz=0.05), "frequency steps"),
        (dict(threads=0), "threads"),
    ],
    ids=["above Nyquist", "zero band", "text band", "NaN band", "band too narrow", "no threads"],
)
def test_refuses_bad_arguments_naming_what_to_change(reference, changes, named):
    scenario, cache, _ = reference
    arguments = dict(fmax_hz=0.5, cache_dir=cache, threads=1) | changes
    with pytest.raises(ValueError, match=named):
        velmora.simulate_low_frequency(scenario, **arguments)


def test_refuses_a_record_shorter_than_the_s_arrival(tmp_path):
    scenario = _scenario(record={"duration_s": 6.0, "dt": 0.02}, stations_km=[(0.0, 60.0)])
    with pytest.raises(ValueError, match="duration_s"):
        velmora.simulate_low_frequency(scenario, fmax_hz=0.5, cache_dir=tmp_path)
    assert not any(tmp_path.iterdir())


def test_refuses_a_cache_directory_it_cannot_write_before_computing(tmp_path, reference):
    scenario, _, _ = reference
    occupied = tmp_path / "a file"
    occupied.write_text("")
    with pytest.raises(ValueError, match="cache_dir"):
        velmora.simulate_low_frequency(scenario, fmax_hz=0.5, cache_dir=occupied / "green")


def test_no_stations_give_empty_records(reference):
    scenario, cache, motion = reference
    empty = velmora.simulate_low_frequency(
        scenario, scenario.stations.select([]), fmax_hz=0.5, cache_dir=cache
    )
    assert empty.acceleration.shape == (3, 0, motion.acceleration.shape[-1])
