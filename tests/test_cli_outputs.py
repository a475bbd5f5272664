"""What the command leaves in its output directory when writing goes wrong, when it is stopped,
and when its records cannot be drawn."""

import dataclasses
import errno
import os
import pathlib
import select
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import velmora.cli.command as cli
import velmora.output.plots as plots
import velmora.output.run_set as results
import velmora.output.tables as tables
from velmora import MeasuredRun, measure_block, simulate, summarise
from velmora.cli.interrupts import Terminated
from velmora.files import partial_path, replacing
from velmora.measures.measures_file import read_measures
from velmora.measures.station_measures import measure_arrays

SCRIPT = pathlib.Path(sys.executable).parent / "velmora"
FILES = ("records.npz", "summary.csv", "waveforms.png", "pga_distance.png", "psa_distance.png")
EARLIER = {name: f"earlier {name}".encode() for name in FILES}


@pytest.fixture(scope="module")
def demo_records():
    scenario = cli.demo_scenario()
    return simulate(scenario, scenario.stations.select(slice(0, 3)), threads=1)


@pytest.fixture
def canned(monkeypatch, demo_records):
    """The command runs the demo with these records instead of simulating."""

    def use(records):
        def measured(scenario, keep_records=True, **running):
            return MeasuredRun(
                measures=measure_block(records.acceleration, records.dt),
                records=records if keep_records else None,
                stations=records.stations,
                dt=records.dt,
                provenance=records.provenance,
            )

        monkeypatch.setattr(cli, "simulate_with_measures", measured)

    use(demo_records)
    return use


@pytest.fixture
def earlier_run(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    for name, content in EARLIER.items():
        (out / name).write_bytes(content)
    return out


@pytest.fixture
def ctrl_c_raises():
    """SIGINT raises KeyboardInterrupt as at a terminal, also when the tests run as a background
    job, which starts with SIGINT ignored."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


def leftovers(directory):
    return sorted(p.name for p in directory.rglob(".*"))


def listed_files(report):
    """The paths of the files a run's report says it wrote."""
    return {pathlib.Path(line.split()[0]) for line in report.splitlines() if line.startswith("  ")}


def test_an_output_directory_that_cannot_be_made_is_refused_before_simulating(tmp_path, monkeypatch, capsys):
    (tmp_path / "file").write_text("in the way")
    monkeypatch.setattr(cli, "simulate_with_measures", lambda *args, **kwargs: pytest.fail("simulated"))
    assert cli.main(["demo", "-o", str(tmp_path / "file" / "out")]) == 2
    assert "out: expected a directory the results can be written to" in capsys.readouterr().err


def _refused_naming_the_file(path, *args):
    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), str(path))


def _refused_mid_write(path, *args):
    # What the disk says when a file outgrows the size limit: an error naming no file.
    with replacing(path) as handle:
        handle.write(b"summary")
        raise OSError(errno.EFBIG, os.strerror(errno.EFBIG))


def _refused_naming_the_temporary_file(path, *args):
    with replacing(path):
        raise OSError(errno.EACCES, os.strerror(errno.EACCES), str(partial_path(path)))


@pytest.mark.parametrize(
    "write_summary",
    [_refused_naming_the_file, _refused_mid_write, _refused_naming_the_temporary_file],
    ids=["error naming the file", "error naming no file", "error naming the temporary file"],
)
def test_a_failed_write_keeps_the_earlier_set_and_says_what_was_not_written(
    canned, earlier_run, monkeypatch, capsys, write_summary
):
    monkeypatch.setattr(results, "write_summary", write_summary)
    assert cli.main(["demo", "-o", str(earlier_run)]) == 1
    err = capsys.readouterr().err
    reason = err.partition(f"cannot write {earlier_run / 'summary.csv'}: ")[2]
    assert reason.startswith(("No space left on device;", "File too large;", "Permission denied;")), err
    assert "Traceback" not in err
    assert "(records.npz, measures.npz had been written but are discarded with the rest)" in err
    assert f"{earlier_run} still holds the earlier run's files unchanged" in err
    assert {p.name: p.read_bytes() for p in earlier_run.iterdir()} == EARLIER
    assert leftovers(earlier_run) == []


@pytest.mark.parametrize(
    "stop, status, word",
    [(KeyboardInterrupt, cli.INTERRUPTED, "interrupted"), (Terminated, cli.TERMINATED, "terminated")],
)
def test_a_run_stopped_while_writing_leaves_the_earlier_set_whole(
    canned, earlier_run, monkeypatch, capsys, stop, status, word
):
    def stopped(*args, **kwargs):
        raise stop

    monkeypatch.setattr(plots, "plot_psa_distance", stopped)
    assert cli.main(["demo", "-o", str(earlier_run)]) == status
    assert (
        f"velmora: {word} while writing the outputs; no output of this run was kept"
        in capsys.readouterr().err
    )
    assert {p.name: p.read_bytes() for p in earlier_run.iterdir()} == EARLIER
    assert leftovers(earlier_run) == []


def test_a_new_run_replaces_the_earlier_set_and_clears_stale_partial_files(canned, earlier_run):
    (earlier_run / "mseed").mkdir()
    stale = [
        earlier_run / ".records.npz.partial",
        earlier_run / "mseed" / ".GONE.mseed.partial",
        earlier_run / results.STAGING / "records.npz",
        earlier_run / f"{results.STAGING}-of-a-killed-run" / "records.npz",
    ]
    for path in stale:
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(b"stale")
    assert cli.main(["demo", "-o", str(earlier_run)]) == 0
    assert leftovers(earlier_run) == []
    assert all((earlier_run / name).read_bytes() != content for name, content in EARLIER.items())


@pytest.mark.parametrize(
    "earlier_folders, note",
    [((), None), (("mseed",), "note: mseed in {out} are from an earlier run")],
    ids=["the same outputs again", "an output the re-run does not write"],
)
def test_a_re_run_lists_every_file_it_wrote_and_notes_only_what_it_left(
    canned, tmp_path, capsys, earlier_folders, note
):
    out = tmp_path / "out"
    assert cli.main(["demo", "-o", str(out)]) == 0
    for name in earlier_folders:
        (out / name).mkdir()
    capsys.readouterr()
    assert cli.main(["demo", "-o", str(out)]) == 0
    printed = capsys.readouterr()
    written = {path for path in out.rglob("*") if path.is_file()}
    assert out / "scenario-inputs" / "stations.csv" in written
    assert listed_files(printed.out) == written
    assert f"wrote {len(written)} files to {out}:" in printed.out
    notes = [line for line in printed.err.splitlines() if "earlier run" in line]
    assert notes == ([] if note is None else [f"velmora: {note.format(out=out)}"])


def test_records_with_nan_or_no_motion_are_written_and_plotted(canned, demo_records, tmp_path):
    acceleration = demo_records.acceleration.copy()
    acceleration[1, 0, 100] = np.nan
    acceleration[:, 2] = 0.0
    canned(dataclasses.replace(demo_records, acceleration=acceleration))
    out = tmp_path / "out"
    assert cli.main(["demo", "-o", str(out)]) == 0
    for name in FILES:
        assert (out / name).stat().st_size > 0
    with np.load(out / "records.npz") as data:
        np.testing.assert_array_equal(data["acceleration"], acceleration)


def _first_line(stream, timeout_s):
    ready, _, _ = select.select([stream], [], [], timeout_s)
    return stream.readline() if ready else ""


def test_sigterm_stops_a_run_like_ctrl_c(tmp_path):
    out = tmp_path / "out"
    run = subprocess.Popen(
        [SCRIPT, "demo", "-o", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        assert "demo: Mw" in _first_line(run.stdout, 60)
        run.send_signal(signal.SIGTERM)
        _, err = run.communicate(timeout=60)
    finally:
        run.kill()
    assert run.returncode == cli.TERMINATED, err
    assert "velmora: terminated" in err and "Traceback" not in err
    assert not out.exists()


def test_a_reader_that_goes_away_ends_the_run_quietly(tmp_path):
    out = tmp_path / "out"
    with subprocess.Popen([SCRIPT, "demo", "-o", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE) as run:
        run.stdout.close()
        err = run.stderr.read().decode()
        status = run.wait(timeout=120)
    assert status == 0, err
    assert err == ""
    assert all((out / name).exists() for name in FILES)


def test_a_signal_while_the_set_moves_into_place_waits_until_it_is_whole(
    canned, earlier_run, monkeypatch, capsys, ctrl_c_raises
):
    real = results._replace

    def interrupted_move(new, old, staging):
        os.kill(os.getpid(), signal.SIGINT)
        real(new, old, staging)

    monkeypatch.setattr(results, "_replace", interrupted_move)
    assert cli.main(["demo", "-o", str(earlier_run)]) == cli.INTERRUPTED
    assert f"interrupted as the last outputs were moved into place; {earlier_run} holds every one" in (
        capsys.readouterr().err
    )
    assert all((earlier_run / name).read_bytes() != content for name, content in EARLIER.items())
    assert leftovers(earlier_run) == []


# A run that stops at a given point of its writing until a line arrives on its standard input.
PAUSED_RUN = """
import sys

import velmora.cli.command as cli
import velmora.output.plots as plots
import velmora.output.run_set as results

module, name = {"writing": (plots, "plot_psa_distance"), "moving": (results, "_replace")}[sys.argv[1]]
real = getattr(module, name)


def paused(*args, **kwargs):
    setattr(module, name, real)
    print("paused", flush=True)
    sys.stdin.readline()
    return real(*args, **kwargs)


setattr(module, name, paused)
sys.exit(cli.main(sys.argv[2:]))
"""


def _line_with(stream, text, timeout_s):
    """The first line of `stream` holding `text`, or "" at its end or after `timeout_s`."""
    deadline = time.monotonic() + timeout_s
    while (left_s := deadline - time.monotonic()) > 0:
        line = _first_line(stream, left_s)
        if not line or text in line:
            return line
    return ""


def _command_lines(out):
    with np.load(out / "records.npz") as data:
        records = str(data["command_line"])
    summary = (out / "summary.csv").read_text().splitlines()[0].partition("command line: ")[2]
    return records, summary


@pytest.mark.parametrize(
    "pause, last",
    [("writing", "first"), ("moving", "second")],
    ids=["second run while the first writes", "second run while the first moves its set into place"],
)
def test_two_runs_into_one_directory_leave_the_whole_set_of_the_last_to_finish(tmp_path, pause, last):
    out = tmp_path / "out"
    argv = {
        "first": ["demo", "-q", "-o", str(out), "--chunk-size", "1"],
        "second": ["demo", "-q", "-o", str(out), "--chunk-size", "2"],
    }
    first = subprocess.Popen(
        [sys.executable, "-c", PAUSED_RUN, pause, *argv["first"]],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    second = None
    try:
        assert _line_with(first.stdout, "paused", 120) == "paused\n", "the first run never paused"
        second = subprocess.Popen(
            [SCRIPT, *argv["second"]], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
        )
        if last == "second":
            waiting = _line_with(second.stderr, "another velmora run", 120)
            assert f"note: another velmora run is writing to {out}; waiting until it is done" in waiting
        else:
            assert second.wait(timeout=120) == 0, second.stderr.read()
        _, first_err = first.communicate("go\n", timeout=120)
        _, second_err = second.communicate(timeout=120)
    finally:
        for run in (first, second):
            if run is not None:
                run.kill()
                run.wait()
    assert (first.returncode, second.returncode) == (0, 0), first_err + second_err
    assert "Traceback" not in first_err + second_err
    expected = "velmora " + " ".join(argv[last])
    assert _command_lines(out) == (expected, expected)
    assert (out / "scenario-inputs" / "stations.csv").is_file()
    assert leftovers(out) == []


def test_a_measures_only_run_writes_the_measures_summary_and_distance_plots_alone(canned, tmp_path, capsys):
    full, measures_only = tmp_path / "full", tmp_path / "measures-only"
    assert cli.main(["demo", "-o", str(full)]) == 0
    assert cli.main(["demo", "-o", str(measures_only), "--measures-only"]) == 0
    capsys.readouterr()
    assert sorted(p.name for p in measures_only.iterdir()) == [
        "measures.npz",
        "pga_distance.png",
        "psa_distance.png",
        "scenario-inputs",
        "scenario.toml",
        "summary.csv",
    ]
    # The same but for the command line in the provenance.
    assert without_comments(measures_only / "summary.csv") == without_comments(full / "summary.csv")
    kept, whole = (
        measure_arrays(read_measures(out / "measures.npz").measures) for out in (measures_only, full)
    )
    for name, values in whole.items():
        np.testing.assert_array_equal(kept[name], values, err_msg=name)


def without_comments(path):
    return [line for line in path.read_text().splitlines() if not line.startswith("#")]


@pytest.mark.parametrize(
    "options, named",
    [
        (["--mseed"], "--mseed"),
        (["--sac", "--mseed"], "--mseed and --sac"),
        (["--format", "netcdf"], "--format netcdf"),
    ],
    ids=["mseed", "sac-and-mseed", "netcdf"],
)
def test_measures_only_refuses_the_outputs_of_records(canned, tmp_path, capsys, options, named):
    out = tmp_path / "out"
    assert cli.main(["demo", "-o", str(out), "--measures-only", *options]) == 2
    assert f"--measures-only keeps no records to write: it cannot go with {named}" in capsys.readouterr().err
    assert not out.exists()


def test_summary_rows_made_a_few_stations_at_a_time_are_those_made_at_once(
    demo_records, tmp_path, monkeypatch
):
    summary = summarise(demo_records, cli.demo_scenario().segments)
    arguments = demo_records.provenance, summary, demo_records.description
    tables.write_summary(tmp_path / "at-once.csv", *arguments)
    monkeypatch.setattr(tables, "SUMMARY_STATIONS", 2)
    tables.write_summary(tmp_path / "by-two.csv", *arguments)
    text = (tmp_path / "by-two.csv").read_text()
    assert text == (tmp_path / "at-once.csv").read_text()
    # Two comment lines and the header, then a row per station and component.
    assert len(text.splitlines()) == 3 + 3 * len(demo_records.stations)
