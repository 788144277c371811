# Two commands do everything on a fresh Debian 12 machine:
#   make run   installs what is missing, builds the release preset and starts orvwin
#   make test  installs what is missing, builds the test preset and runs every test
.PHONY: run test deps build-release build-test bench fuzz clean

JOBS ?= $(shell nproc)
RUN_ARGS ?=

deps:
	@sh scripts/install-deps.sh

build-release: deps
	cmake --preset release -DORV_DIRS=
	cmake --build --preset release -j $(JOBS)

build-test: deps
	cmake --preset test -DORV_DIRS=
	cmake --build --preset test -j $(JOBS)

run: build-release
	@sh scripts/run.sh $(RUN_ARGS)

test: build-test
	QT_QPA_PLATFORM=offscreen ctest --preset test -j $(JOBS)

bench: build-release
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON -DORV_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build
