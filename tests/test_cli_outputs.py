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

import numpy as np
import pytest

import velmora.cli as cli
import velmora.plots as plots
import velmora.results as results
from velmora import simulate
from velmora.files import partial_path, replacing
from velmora.interrupts import Terminated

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
        monkeypatch.setattr(cli, "simulate", lambda *args, **kwargs: records)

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
    monkeypatch.setattr(cli, "simulate", lambda *args, **kwargs: pytest.fail("simulated"))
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
    assert "(records.npz had been written but are discarded with the rest)" in err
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
    ]
    stale[-1].parent.mkdir()
    for path in stale:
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
