# Set-up is idempotent: missing Debian packages are installed, the virtualenv is made once
# (and again when the Python requirements change), and the build directories are reused.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
JOBS ?= $(shell nproc)

APT_PACKAGES := g++ cmake ninja-build pkg-config libfftw3-dev libgeographiclib-dev libgtest-dev libbenchmark-dev
PY_PACKAGES := "numpy>=2" "tqdm>=4.66" "matplotlib>=3.8" "pytest>=8" "scikit-build-core>=0.10" \
	"dask>=2024.8" "distributed>=2024.8"

CPP_BUILD := build/cpp
BENCH_BUILD := build/bench

.PHONY: test demo bench deps venv install cpp-test py-test clean

test: cpp-test py-test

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

install: deps venv
	$(PY) -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .

cpp-test: deps
	cmake -S . -B $(CPP_BUILD) -G Ninja -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_EXTENSION=OFF >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	ctest --test-dir $(CPP_BUILD) -j $(JOBS) --output-on-failure

py-test: install
	$(PY) -m pytest -q tests

demo: install
	$(VENV)/bin/velmora demo -o demo-output

bench: deps install
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_EXTENSION=OFF >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/cluster_vs_threads.py"; $(PY) bench/cluster_vs_threads.py

clean:
	rm -rf build
