"""`velmora run` of a scenario with a `[broadband]` section, end to end: merged records, both
records they merge kept beside them, the band of each method said everywhere, and
`velmora validate` taking the low-frequency method's band as in band."""

import csv
import json

import numpy as np
import pandas
import pytest
from scenario_data import base_scenario

import velmora.cli.command as cli
from velmora.merge.filters import merge
from velmora.run.runner import simulate
from velmora.scenario.loading import load_scenario, parse_scenario
from velmora.scenario.run_copy import write_scenario

CROSSOVER_HZ = 0.25
LOW_FREQUENCY_FMAX_HZ = 0.5


@pytest.fixture(scope="module")
def broadband_run(tmp_path_factory):
    """The output directory of `velmora run` on the reference scenario with a cheap `[broadband]`
    section (its table of Green's functions cached in a directory of its own), and the scenario."""
    directory = tmp_path_factory.mktemp("broadband")
    data = base_scenario()
    data["broadband"] = {"crossover_hz": CROSSOVER_HZ, "fmax_hz": LOW_FREQUENCY_FMAX_HZ}
    scenario_file = write_scenario(directory / "in", parse_scenario(data, directory / "given.toml"))[-1]
    out = directory / "out"
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("XDG_CACHE_HOME", str(directory / "cache"))
        assert cli.main(["run", str(scenario_file), "-o", str(out), "--threads", "2", "-q"]) == 0
    return out, load_scenario(scenario_file)


def saved(path):
    with np.load(path) as arrays:
        return arrays["acceleration"], float(arrays["dt"]), str(arrays["description"])


def test_the_merged_records_are_the_two_records_kept_beside_them_merged_at_the_crossover(broadband_run):
    out, scenario = broadband_run
    merged, dt, merged_description = saved(out / "records.npz")
    high, _, high_description = saved(out / "records-high-frequency.npz")
    low, _, low_description = saved(out / "records-low-frequency.npz")
    # velmora's part is the run of the scenario as it is, to the bit
    np.testing.assert_array_equal(high, simulate(scenario, threads=2).acceleration)
    np.testing.assert_allclose(
        merged, merge(high, low, dt, CROSSOVER_HZ, 4), rtol=0, atol=1e-6 * np.abs(merged).max()
    )
    # the low-frequency records hold the long periods: they are not velmora's records
    assert np.abs(low).max() > 0 and not np.allclose(low, high)
    assert "stochastic, ray-based method" in high_description
    assert "Low-frequency synthetic acceleration" in low_description and "no basins" in low_description
    for phrase in (
        f"below {CROSSOVER_HZ:g} Hz the records of velmora's low-frequency method",
        "1-D crust, at full amplitude below 0.25 Hz: no basins, no topography",
        f"above {CROSSOVER_HZ:g} Hz velmora's stochastic, ray-based records",
    ):
        assert phrase in merged_description
    told = json.loads((out / "broadband.json").read_text())
    assert told["parts"] == {
        "records-high-frequency.npz": high_description,
        "records-low-frequency.npz": low_description,
    }
    assert (told["crossover_hz"], told["order"], told["low_frequency_fmax_hz"]) == (0.25, 4, 0.5)
    assert f"# {merged_description}\n" in (out / "summary.csv").read_text()


def test_the_summary_gives_the_pgd_of_the_merged_records(broadband_run):
    out, _ = broadband_run
    merged, dt, _ = saved(out / "records.npz")
    displacement = np.cumsum(np.cumsum(merged.astype(np.float64), axis=-1) * dt, axis=-1) * dt
    summary = pandas.read_csv(out / "summary.csv", comment="#")
    np.testing.assert_allclose(
        summary["pgd_cm"].to_numpy().reshape(-1, 3).T, np.abs(displacement).max(axis=-1), rtol=0.02
    )


def test_validate_takes_the_bands_of_a_broadband_run_from_its_scenario_copy(broadband_run):
    out, _ = broadband_run
    assert cli.main(["validate", str(out)]) == 0
    with open(out / "validation.csv", newline="") as handle:
        rows = [
            r for r in csv.DictReader(handle) if r["distance_bin_km"] == "all" and r["measure"] == "RotD50"
        ]
    in_band = {r["period"]: r["in_band"] for r in rows}
    # PGV from the merged records; 1-3 s lie above the crossover of 0.25 Hz, where the records are
    # velmora's, high-passed, beyond their band (test_validate.py has crossovers that take them in)
    assert [in_band[p] for p in ("PGA", "0.5", "PGV")] == ["true"] * 3
    assert [in_band[p] for p in ("1", "2", "3")] == ["false"] * 3


def test_demo_broadband_takes_the_section_checks_before_any_simulation(tmp_path, monkeypatch, capsys):
    def not_run(*args, **kwargs):
        raise AssertionError("the simulation ran")

    monkeypatch.setattr(cli, "simulate", not_run)
    out = tmp_path / "out"
    assert cli.main(["demo", "--broadband", "--crossover-hz", "3", "-o", str(out)]) == 2
    err = capsys.readouterr().err
    assert "demo.toml: broadband.crossover_hz: expected a crossover at most 0.5 Hz" in err
    assert "Traceback" not in err and not out.exists()


def test_a_low_frequency_simulation_that_fails_leaves_nothing_written(tmp_path, monkeypatch, capsys):
    import velmora.run.low_frequency

    def failing(*args, **kwargs):
        raise ValueError("a table of 9 GiB is over 4 GiB; lower fmax_hz")

    monkeypatch.setattr(velmora.run.low_frequency, "simulate_low_frequency", failing)
    data = base_scenario()
    data["broadband"] = {}
    scenario_file = write_scenario(tmp_path / "in", parse_scenario(data, tmp_path / "given.toml"))[-1]
    out = tmp_path / "out"
    assert cli.main(["run", str(scenario_file), "-o", str(out), "--threads", "2"]) == 1
    err = capsys.readouterr().err
    assert "the low-frequency simulation failed: a table of 9 GiB is over 4 GiB; lower fmax_hz" in err
    assert "nothing was written to" in err and not out.exists()
