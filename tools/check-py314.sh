#!/usr/bin/env bash
# Builds the extension and runs the Python tests under CPython 3.14, with its release and its
# debug interpreter, in a Debian sid root kept under build/. The root is made once (a stamp names
# what was installed into it) and reused; mounts and processes inside it are undone on any exit.
# The host gains only debootstrap; its Python (HOST_PYTHON, with pip) downloads the wheels.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=$repo/build/py314-root
stamp=$root/.velmora-packages
wheels=/var/cache/velmora-wheels
host_python=${HOST_PYTHON:-python3}

# From Debian wherever it packages them for 3.14: their binary modules load in the release and
# the debug interpreter alike.
APT_PACKAGES="python3.14 python3.14-dev python3.14-dbg python3.14-venv g++ cmake ninja-build
  pkg-config libfftw3-dev libgeographiclib-dev python3-pip python3-scikit-build-core
  python3-numpy python3-pytest python3-hypothesis python3-tqdm python3-matplotlib python3-dask
  python3-distributed python3-scipy python3-pandas python3-xarray python3-zarr python3-netcdf4
  python3-lxml python3-sqlalchemy python3-decorator python3-requests python3-setuptools"
# Not packaged by Debian: cp314 or pure wheels from PyPI (their dependencies are in the list above).
PYPI_PACKAGES="obspy pygmm"

mirror() {
    local uri
    uri=$(grep -hoE '(URIs:|^deb)[[:space:]]+[^[:space:]]+/debian/?([[:space:]]|$)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null | awk '{print $2; exit}')
    echo "${uri:-http://deb.debian.org/debian}"
}

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 MPLBACKEND=Agg DEBIAN_FRONTEND=noninteractive "$@"; }

mounts_under_root() { findmnt -rn -o TARGET | grep -E "^$root/" | sort -r || true; }

# Ends what runs inside the root (a stray worker of a cluster test), then unmounts, deepest first.
# Also run before set-up, so an earlier run that was killed leaves nothing behind.
teardown() {
    local signal pid signalled
    for signal in TERM KILL; do
        signalled=no
        for pid in $(ls /proc | grep -E '^[0-9]+$'); do
            if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
                kill "-$signal" "$pid" 2>/dev/null && signalled=yes
            fi
        done
        [ $signalled = no ] || sleep 1
    done
    for target in $(mounts_under_root); do umount "$target" 2>/dev/null || umount -l "$target"; done
}

mount_all() {
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    mkdir -p "$root/src"
    mount --bind "$repo" "$root/src"
}

bootstrap() {
    command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap; }
    if [ ! -e "$root/.bootstrapped" ]; then
        # A half-made root from an interrupted bootstrap is started again; rm must never reach
        # through a bind mount into the repository or the host's /dev.
        [ -z "$(mounts_under_root)" ] || { echo "still mounted under $root" >&2; exit 1; }
        rm -rf "$root"
        mkdir -p "$root"
        echo "== making a sid root in $root from $(mirror)"
        nice debootstrap --variant=minbase sid "$root" "$(mirror)" >"$root.debootstrap.log"
        touch "$root/.bootstrapped"
    fi
}

install_packages() {
    local wanted
    wanted="$APT_PACKAGES $PYPI_PACKAGES"
    [ -e "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && return
    # sid's Release file outlives its Valid-Until date on a mirror that is not refreshed often.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99velmora"
    echo "== installing Debian packages in the root"
    in_root apt-get update -qq
    # shellcheck disable=SC2086
    in_root nice apt-get install -y -qq --no-install-recommends $APT_PACKAGES >/dev/null
    # pip inside the root lacks the host's certificate set-up, so the host fetches the wheels.
    echo "== fetching wheels: $PYPI_PACKAGES"
    # shellcheck disable=SC2086
    "$host_python" -m pip download -q --no-deps -d "$root$wheels" --python-version 3.14 --only-binary=:all: \
        --platform manylinux_2_28_x86_64 --platform manylinux_2_17_x86_64 $PYPI_PACKAGES
    debug_scipy_config
    echo "$wanted" >"$stamp"
}

# Debian's SciPy imports a build-information module named after the interpreter's ABI tag and
# ships one for the release tag only; the debug interpreter, which loads release extensions,
# asks for cpython-314d. The same module serves it.
debug_scipy_config() {
    local dir=$root/usr/lib/python3/dist-packages/scipy
    ln -sf __config__cpython-314-x86_64-linux-gnu__.py "$dir/__config__cpython-314d-x86_64-linux-gnu__.py"
}

# One virtualenv per interpreter over Debian's packages; velmora is built into it with warnings
# as errors, in build/<wheel tag>/ of the repository, so a reused root rebuilds only what changed.
install_velmora() {
    local interpreter=$1 venv=/opt/venv-$1
    [ -x "$root$venv/bin/python" ] || in_root "$interpreter" -m venv --without-pip --system-site-packages "$venv"
    # shellcheck disable=SC2086
    in_root "$venv/bin/python" -m pip install -q --no-index --no-deps --find-links "$wheels" $PYPI_PACKAGES
    in_root sh -c "cd /src && nice $venv/bin/python -m pip install -q --no-index --no-deps \
        --no-build-isolation -Ccmake.define.CMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -Ccmake.define.CMAKE_EXPORT_COMPILE_COMMANDS=ON ."
}

summary=()
status=0

run_tests() {
    local interpreter=$1 venv=/opt/venv-$1 version counts rc=0
    shift
    version=$(in_root "$venv/bin/python" -c 'import sys, sysconfig
print(sys.version.split()[0], "debug" if sysconfig.get_config_var("Py_DEBUG") else "release",
      "free-threaded" if sysconfig.get_config_var("Py_GIL_DISABLED") else "with the GIL")')
    echo "== $interpreter $version: pytest"
    in_root sh -c "cd /src && nice $venv/bin/python $* -m pytest -q -rs -p no:cacheprovider tests" \
        | tee "$repo/build/py314-$interpreter.log" || rc=$?
    # 2 is pytest's status when interrupted. A Ctrl-C that lands while a test of the command's own
    # Ctrl-C handling runs is taken by that test, and the run goes on.
    [ "$rc" -ne 2 ] || exit 130
    [ "$rc" -eq 0 ] || status=1
    counts=$(grep -E '^[0-9]+ (passed|failed)|^=+ .*(passed|failed)' "$repo/build/py314-$interpreter.log" \
        | tail -1 | tr -d '=')
    summary+=("$interpreter $version: ${counts:-no result}")
}

# The free-threaded object layout of 3.14's headers, where the free-threaded API exists.
free_threaded_compile() {
    local commands
    commands=$(ls -d "$repo"/build/cp314-cp314-*/compile_commands.json | head -1)
    echo "== free-threaded compile against CPython 3.14 headers"
    if in_root python3.14 /src/tools/free_threaded_compile.py "/src/${commands#"$repo/"}"; then
        summary+=("free-threaded compile (3.14 headers, g++ $(in_root g++ -dumpversion)): clean")
    else
        summary+=("free-threaded compile (3.14 headers): FAILED"); status=1
    fi
}

trap teardown EXIT
# A signal ends the script through exit, so the teardown runs then too.
trap 'exit 130' INT
trap 'exit 143' TERM HUP
teardown
[ "${1:-}" = --teardown ] && exit 0
bootstrap
mount_all
install_packages
install_velmora python3.14
install_velmora python3.14-dbg
free_threaded_compile
# Development mode adds the debug memory allocator and resource warnings to the release run.
run_tests python3.14 -X dev -W error::DeprecationWarning
run_tests python3.14-dbg
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
