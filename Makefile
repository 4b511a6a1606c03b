# One-step set-up on a fresh machine: `make demo` runs a real calculation, `make test` runs all tests.
SHELL := /bin/bash
PYTHON ?= $(shell command -v python3.13 2>/dev/null | grep -v pyenv/shims || ls -d $$HOME/.pyenv/versions/3.13*/bin/python3.13 2>/dev/null | sort -V | tail -n 1)
VENV := .venv
VPY := $(VENV)/bin/python
STAMP := $(VENV)/.deps-stamp
JOBS ?= 2

.PHONY: venv build demo test test-python test-cpp sanitize bench clean

$(STAMP): requirements-dev.txt pyproject.toml
	@test -n "$(PYTHON)" || { echo "python3.13 not found (set PYTHON=...)"; exit 1; }
	test -x $(VPY) || $(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q -r requirements-dev.txt
	touch $(STAMP)

venv: $(STAMP)

build: $(STAMP)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(VPY) -m pip install -q --no-build-isolation --no-deps .

demo: build
	$(VPY) -m vornel demo

test-cpp: $(STAMP)
	$(VENV)/bin/cmake -S . -B build/cpp -G Ninja -DVORNEL_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	$(VENV)/bin/cmake --build build/cpp -j $(JOBS)
	cd build/cpp && $(VENV_ABS)/bin/ctest --output-on-failure

test-python: build
	$(VPY) -m pytest -q

test: test-cpp test-python

bench: build
	for b in benchmarks/bench_*.py; do echo "== $$b"; $(VPY) $$b || exit 1; done

clean:
	rm -rf build $(VENV)

VENV_ABS := $(abspath $(VENV))
