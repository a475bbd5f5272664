"""The build says which Debian packages to install when a library the engine links is missing."""

import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parent.parent


@pytest.mark.parametrize(
    "hide, missing",
    [
        ({"args": ["-DCMAKE_DISABLE_FIND_PACKAGE_GeographicLib=ON"]}, "not found: GeographicLib."),
        ({"env": {"PKG_CONFIG_LIBDIR": "/nonexistent"}}, "not found: FFTW single precision (fftw3f)."),
    ],
)
def test_a_missing_library_stops_the_build_with_the_packages_to_install(hide, missing, tmp_path):
    done = subprocess.run(
        [
            "cmake",
            "-S",
            SOURCE,
            "-B",
            tmp_path,
            "-G",
            "Ninja",
            "-DVELMORA_BUILD_EXTENSION=OFF",
            *hide.get("args", []),
        ],
        env={**os.environ, **hide.get("env", {})},
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode != 0
    message = " ".join(done.stderr.split())
    assert missing in message
    assert "sudo apt-get install pkg-config libfftw3-dev libgeographiclib-dev" in message
    assert message.count("CMake Error") == 1
