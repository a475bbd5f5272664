# Set-up is idempotent: missing Debian packages are installed, the virtualenv is made once
# (and again when the Python requirements change), and the build directories are reused.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
JOBS ?= $(shell nproc)

# chromium and its driver: the tests open map.html in a headless browser.
APT_PACKAGES := g++ cmake ninja-build pkg-config libfftw3-dev libgeographiclib-dev libgtest-dev libbenchmark-dev \
	chromium chromium-driver
PY_PACKAGES := "numpy>=2" "tqdm>=4.66" "matplotlib>=3.8" "pytest>=8" "scikit-build-core>=0.11" \
	"hypothesis>=6.100" "dask>=2024.8" "distributed>=2024.8" "scipy>=1.11" "pandas>=2.1" \
	"obspy>=1.4" "xarray>=2024.6" "zarr>=3" "netCDF4>=1.6" "pygmm>=0.8" "pyrotd>=0.6" "ruff>=0.6" "clang-format>=18" \
	"rasterio>=1.3" "plotly>=5.20" "selenium>=4.11" \
	"sphinx>=8" "pydata-sphinx-theme>=0.16" "myst-parser>=4" "numpydoc>=1.8" "sphinx-gallery>=0.18"

CPP_BUILD := build/cpp
FREE_THREADED_BUILD := build/free-threaded
BENCH_BUILD := build/bench
# Today's engine as it stood before the performance work: the baseline of the station figures.
# Any other revision may stand in (make bench BASELINE_COMMIT=...).
BASELINE_COMMIT ?= 6312b2c
BASELINE_SOURCE := build/baseline-$(BASELINE_COMMIT)
ASAN_BUILD := build/asan
TSAN_BUILD := build/tsan

.PHONY: test demo bench docs deps venv install lint cpp-test py-test check-asan check-tsan \
	check-free-threaded check-py314 clean accuracy-fk validate-extended

# The sanitizer runs belong to the suite. Measured from a fresh clone on two cores shared with other
# work, the virtualenv, the packages and every build included: 11.5 to 15 minutes, about 16 minutes
# of CPU (the address-sanitized Python run alone 3.5 to 4 minutes).
test: lint cpp-test py-test check-asan check-tsan check-free-threaded

# Layout and lint: .clang-format for C++, the ruff settings in pyproject.toml for Python. To lay a
# file out: .venv/bin/clang-format -i FILE, or .venv/bin/ruff format FILE.
lint: venv
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 $(VENV)/bin/clang-format --dry-run --Werror
	$(VENV)/bin/ruff check --no-cache .
	$(VENV)/bin/ruff format --check --no-cache .

deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "installing Debian packages:" $$missing; \
	    $(SUDO) apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(VENV)/.requirements: Makefile
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --disable-pip-version-check $(PY_PACKAGES)
	touch $@

venv: $(VENV)/.requirements

# The package is reinstalled only when one of its sources changed since the last install, so that
# make demo and make test take no time for it otherwise.
PACKAGE_SOURCES := pyproject.toml $(wildcard CMakeLists.txt */CMakeLists.txt) \
	$(shell find python/velmora korvex bindings -type f -not -path '*/__pycache__/*')
INSTALLED := $(VENV)/.installed

$(INSTALLED): $(PACKAGE_SOURCES) $(VENV)/.requirements | deps
	$(PY) -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
	touch $@

install: $(INSTALLED)

cpp-test: deps
	cmake -S . -B $(CPP_BUILD) -G Ninja -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_EXTENSION=OFF >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	ctest --test-dir $(CPP_BUILD) -j $(JOBS) --output-on-failure

# The frequency-wavenumber kernel's full accuracy sweep: its checks against closed-form solutions
# and of convergence over more mechanisms, distances and depths, and on the demo's crust, than
# the quick cases of `make test` (about a minute of CPU).
accuracy-fk: deps
	cmake -S . -B $(CPP_BUILD) -G Ninja -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_EXTENSION=OFF >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	VELMORA_FK_SWEEP=1 $(CPP_BUILD)/korvex/tests/korvex_tests --gtest_filter='Fk*'

# The recommended values beyond the standard set: 17 events of Mw 5.0-7.8, three mechanisms,
# buried and surface-rupturing, faults of 0.5-2 times the usual area, Vs30 300-1100 m/s, two
# seeds, against BSSA14, ASK14 and CY14 (validation/extended_set.py; 16 minutes on two cores
# shared with other work).
# Its tables are those of docs/method.md; the residuals go to build/validation/extended.
validate-extended: install
	nice $(PY) validation/extended_set.py --seeds 2 --out build/validation/extended

py-test: install
	$(PY) -m pytest -q tests

demo: install
	$(VENV)/bin/velmora demo -o demo-output

# The site, into build/docs/html: every gallery script runs, and any warning fails the build,
# broken internal links and references included. Outside `make test`, whose tests/test_docs.py
# runs the gallery scripts and checks the scenario reference without building the site.
docs: install
	$(PY) -m sphinx -W --keep-going -n -b html docs build/docs/html

$(BASELINE_SOURCE)/korvex/src:
	mkdir -p $(BASELINE_SOURCE)
	git archive $(BASELINE_COMMIT) korvex | tar -x -C $(BASELINE_SOURCE)

bench: deps install $(BASELINE_SOURCE)/korvex/src
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_EXTENSION=OFF \
	    -DVELMORA_BASELINE_SOURCE=$(abspath $(BASELINE_SOURCE)) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "== records against the baseline engine"; $(BENCH_BUILD)/bench/records_vs_baseline
	@echo "== station figures"; $(BENCH_BUILD)/bench/station_report 9 $(BENCH_BUILD)/pair_lengths.txt
	@echo "== threads and NumPy"; $(PY) bench/threads_and_numpy.py $(BENCH_BUILD)/pair_lengths.txt --repeat 5
	@echo "== chunks by expected work and by station count"; $(PY) bench/chunk_balance.py --repeat 5
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/cluster_vs_threads.py"; $(PY) bench/cluster_vs_threads.py
	@echo "== the hand-over of chunks to a cluster against their work"; $(PY) bench/cluster_overhead.py
	@echo "== site-seconds per core and memory per site"; $(PY) bench/cost_model.py
	@echo "== memory of runs into a store of measures only"; $(PY) bench/store_memory.py
	@echo "== startup"; $(PY) bench/startup.py
	@echo "== the work after the engine against the engine"; $(PY) bench/post_processing.py
	@echo "== peak memory of velmora run"; $(PY) bench/run_memory.py --stations 1000 4000 --duration 10
	@echo "== low-frequency finite fault against the stochastic run"; $(PY) bench/low_frequency_cost.py

# The sanitizer builds compile with optimisation and debug lines, so reports name source lines.
SANITIZED_CMAKE := cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=ON
# The interpreter is not instrumented: the runtime is preloaded, with the C++ runtime beside it so
# that the runtime finds the exception machinery it wraps. The interpreter leaks by design at exit,
# so leaks are checked on the C++ tests only. A request for more memory than can be had returns
# null, as it does without the sanitizer, so MemoryError can be tested. pytest captures at the sys
# level, so a report that ends the process reaches the terminal.
ASAN_COMMON := detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:allocator_may_return_null=1
UBSAN_ENV := UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_PY_ENV := PYTHONPATH=$(abspath $(ASAN_BUILD))/bindings \
    LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0:$(ASAN_COMMON) $(UBSAN_ENV)

check-asan: deps venv
	$(SANITIZED_CMAKE) -B $(ASAN_BUILD) -DVELMORA_SANITIZE=address -DVELMORA_BUILD_EXTENSION=ON \
	    -DPython_EXECUTABLE=$(abspath $(PY)) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:$(ASAN_COMMON) $(UBSAN_ENV) \
	    ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure
	$(ASAN_PY_ENV) $(PY) -c 'import _velmora, sys; \
	    sys.exit(0 if "/$(ASAN_BUILD)/" in _velmora.__file__ else "not the sanitized module: " + _velmora.__file__)'
	$(ASAN_PY_ENV) $(PY) -m pytest -q --capture=sys tests

check-tsan: deps
	$(SANITIZED_CMAKE) -B $(TSAN_BUILD) -DVELMORA_SANITIZE=thread -DVELMORA_BUILD_EXTENSION=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure

# The binding compiled as for a free-threaded interpreter, with the flags of the real build (CMake is
# only configured, for its compile_commands.json): syntax only, warnings as errors. See the README
# for what this shows with the headers of the interpreter at hand.
check-free-threaded: deps venv
	cmake -S . -B $(FREE_THREADED_BUILD) -G Ninja -DVELMORA_BUILD_EXTENSION=ON \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPython_EXECUTABLE=$(abspath $(PY)) >/dev/null
	$(PY) tools/free_threaded_compile.py $(FREE_THREADED_BUILD)/compile_commands.json

# Outside `make test`: CPython 3.14, release and debug interpreters, in a Debian sid root under
# build/ (made once, about 2.3 GB, reused). Needs root for debootstrap, chroot and mounts.
check-py314: venv
	$(SUDO) HOST_PYTHON=$(abspath $(PY)) tools/check-py314.sh

# A root left mounted by a killed check would let rm reach the repository and /dev through it.
clean:
	[ ! -d build/py314-root ] || $(SUDO) tools/check-py314.sh --teardown
	rm -rf build
