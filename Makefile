# The README's commands. Each target sets up what it needs by itself: the Debian
# packages that are missing, a project-local virtual environment, and the package.

PYTHON      ?= python3
VENV        := .venv
VPY         := $(VENV)/bin/python
DEB_PACKAGES := g++ pkg-config libpolyclipping-dev libgtest-dev
CPP_BUILD   := build/cpp
SUDO        := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps venv install cpp-test py-test test sanitize demo bench clean

all: test

# Only the packages that are not installed yet, through apt-get.
deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(VPY):
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip

venv: $(VPY)
	$(VPY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.18" ninja

install: deps venv
	$(VPY) -m pip install -q --no-build-isolation ".[test]"

cpp-test: deps venv
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake -S . -B $(CPP_BUILD) -G Ninja \
	  -DPB_BUILD_TESTS=ON -DPB_BUILD_MODULES=OFF -DPB_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake --build $(CPP_BUILD)
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" ctest --test-dir $(CPP_BUILD) --output-on-failure -j4

py-test: install
	$(VPY) -m pytest -q

test: cpp-test py-test

# Both modules and the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Leak detection runs on the C++ tests; the Python suite runs with detect_leaks=0
# (the interpreter's own exit-time allocations would drown ours) and checks leaks by
# reference counts instead. The runtime is preloaded into the interpreter binary itself:
# the venv's python is a symlink to it (a wrapper script would take the preload).
SAN_BUILD := build/sanitize
SAN_LIBS   = $$(g++ -print-file-name=libasan.so):$$(g++ -print-file-name=libubsan.so)
sanitize: install
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake -S . -B $(SAN_BUILD) -G Ninja \
	  -DPB_BUILD_TESTS=ON -DPB_SANITIZE=ON -DPB_WERROR=OFF -DCMAKE_BUILD_TYPE=Debug \
	  -DPython_EXECUTABLE="$(CURDIR)/$(VPY)"
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake --build $(SAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
	  PATH="$(CURDIR)/$(VENV)/bin:$$PATH" ctest --test-dir $(SAN_BUILD) --output-on-failure -j4
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 PYTHONMALLOC=malloc \
	  PB_SANITIZED=1 LD_PRELOAD="$(SAN_LIBS)" PYTHONPATH="$(CURDIR)/$(SAN_BUILD)" \
	  $(VPY) -m pytest -q -p no:cacheprovider

demo: install
	$(VPY) examples/demo.py

bench: install
	$(VPY) -m pip install -q ".[bench]" --no-build-isolation
	$(VPY) bench/run.py

clean:
	rm -rf build $(VENV) out
