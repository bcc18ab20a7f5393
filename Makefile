# Wraps CMake. `make run` builds and starts the program, `make test` builds and
# runs the whole test suite; both install missing build dependencies first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CMAKE_FLAGS ?=
# The targets here are developer builds: warnings are errors. (A plain cmake
# build makes them errors only when CI is set.) CMAKE_FLAGS come after, so
# -DMARLUNE_WERROR=OFF there wins.
# PREFIX is where `make install` puts the program (under DESTDIR when given); the program's data
# directory, PREFIX/share/marlune, is fixed when the tree is configured.
PREFIX ?= /usr/local
CONFIGURE_FLAGS = -DMARLUNE_WERROR=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

.PHONY: all deps build run test install package sanitize bench fuzz mutate format format-check clean FORCE

all: build

deps:
	@scripts/deps.sh

# The build tree follows the flags of each call: it keeps the flags (and a
# compiler chosen through CXX) it was configured with, and when they differ its
# cache and compiler detection are dropped, so cmake configures it afresh with
# exactly the new ones. Compiled objects stay; CMake rebuilds what the change
# touches.
CONFIGURED_WITH = $(strip $(if $(filter environment%,$(origin CXX)),CXX=$(CXX)) $(CONFIGURE_FLAGS))
$(BUILD)/configured-with: FORCE
	@mkdir -p $(BUILD)
	@if [ "$$(cat $@ 2>/dev/null)" != '$(CONFIGURED_WITH)' ]; then \
		rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles/[0-9]*; \
		echo '$(CONFIGURED_WITH)' > $@; fi

$(BUILD)/CMakeCache.txt: $(BUILD)/configured-with
	cmake -S . -B $(BUILD) $(CONFIGURE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/marlune $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package: a Release build of the program alone in its own tree, installed into
# PACKAGE_PREFIX (default /usr); the .deb is left in build-package/.
PACKAGE_PREFIX ?= /usr
package: deps
	$(MAKE) build BUILD=build-package PREFIX=$(PACKAGE_PREFIX) \
		CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release -DMARLUNE_TESTS=OFF $(CMAKE_FLAGS)"
	cd build-package && cpack -G DEB

sanitize: deps
	cmake -S . -B build-sanitize -DMARLUNE_WERROR=ON -DMARLUNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# `make bench QUICK=1` runs the quick sizes only: tables of up to 100,000 sites.
BENCH_ENV = $(if $(QUICK),MARLUNE_BENCH_MAX_SITES=100000)
bench: deps
	cmake -S . -B build-bench -DMARLUNE_WERROR=ON -DMARLUNE_BENCH=ON -DMARLUNE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do [ -x "$$b" ] && $(BENCH_ENV) "$$b" $(BENCH_ARGS) || exit 1; done

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/deps.sh fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DMARLUNE_WERROR=ON -DMARLUNE_FUZZ=ON -DMARLUNE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
		n=$$(basename $$f); mkdir -p fuzz/corpus/$${n#fuzz_}; \
		$$f -max_total_time=$(FUZZ_SECONDS) fuzz/corpus/$${n#fuzz_} || exit 1; done

# `make mutate` plants single-line faults one at a time and lists those no test
# of the faulted file's folder catches (scripts/mutate.py). FILES="store/journal.cpp
# tables" faults those files or folders whole; BASE=rev the lines changed since
# rev (default: origin/main, else the newest tag, else the merge-base with main,
# else HEAD~1). SAMPLE=0.1 plants a stable tenth, MAX=n at most n per folder, MINUTES=m
# stops after m minutes, LABELS="shell" runs those ctest labels too (for code whose
# tests sit in a folder above it). Its build tree is build-mutate.
mutate: deps
	@scripts/mutate.py --jobs $(JOBS) $(if $(FILES),--files $(FILES)) $(if $(BASE),--base $(BASE)) \
		$(if $(SAMPLE),--sample $(SAMPLE)) $(if $(MAX),--max $(MAX)) $(if $(MINUTES),--minutes $(MINUTES)) \
		$(if $(LABELS),--labels "$(LABELS)") $(MUTATE_ARGS)

format:
	@scripts/deps.sh format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-*

format-check:
	@scripts/deps.sh format
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')
