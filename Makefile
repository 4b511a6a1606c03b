# One-step set-up on a fresh machine: `make demo` runs a real calculation, `make test` runs all tests.
SHELL := /bin/bash
PYTHON ?= $(shell command -v python3.13 2>/dev/null | grep -v pyenv/shims || ls -d $$HOME/.pyenv/versions/3.13*/bin/python3.13 2>/dev/null | sort -V | tail -n 1)
VENV := .venv
VPY := $(VENV)/bin/python
STAMP := $(VENV)/.deps-stamp
JOBS ?= 2

.PHONY: venv build demo test test-python test-cpp test-sanitize sanitize bench clean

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

# The extension built with AddressSanitizer and UndefinedBehaviorSanitizer into its own directory, put first on
# the path for one run of the whole suite. malloc_debug hands every free to the sanitizer and poisons freed
# memory, so a use after free inside CPython's own (uninstrumented) code crashes as well. libstdc++ is preloaded
# with the runtime so that its C++ exception interceptor finds __cxa_throw (python itself is not C++). CPython's
# deliberate leaks at exit are not reported; the fuzz tests take their short profile.
SANITIZE_DIR := build/sanitize
SANITIZE_ENV := PYTHONPATH=$(abspath $(SANITIZE_DIR)/site) PYTHONMALLOC=malloc_debug \
	LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 VORNEL_FUZZ_PROFILE=short

test-sanitize: $(STAMP)
	rm -rf $(SANITIZE_DIR)/site
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(VPY) -m pip install -q --no-build-isolation --no-deps \
		--target $(SANITIZE_DIR)/site -C build-dir=$(SANITIZE_DIR)/cmake -C cmake.build-type=RelWithDebInfo \
		-C cmake.define.VORNEL_SANITIZE=ON .
	$(SANITIZE_ENV) $(VPY) -c 'import vornel_core as m, sys; sys.exit(None if "$(SANITIZE_DIR)/site/" in m.__file__ else m.__file__)'
	$(SANITIZE_ENV) $(VPY) -m pytest -q -p no:cacheprovider

test: test-cpp test-python test-sanitize

bench: build
	for b in benchmarks/bench_*.py; do echo "== $$b"; $(VPY) $$b || exit 1; done

clean:
	rm -rf build $(VENV)

VENV_ABS := $(abspath $(VENV))
