# make        builds into build/
# make run    installs what is missing, builds the program alone, starts it on the simulated PC
# make test   installs what is missing, builds, runs the whole suite
# make sanitize  the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# make install   the program and its manual page under PREFIX (/usr/local), staged in DESTDIR
# make package   the Debian package, build/baudwrangler_VERSION_ARCH.deb
# make pictures  draws the README's pictures of the screens anew into docs/
# make fuzz   builds the fuzz targets with clang in build-fuzz/ and runs each for FUZZ_SECONDS
# make soak   random keys on every preset, the program built with the sanitizers (SOAK_ARGS)

BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
SOAK_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# ccache, where the machine has it, makes rebuilds in several work trees cheap.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure run test sanitize sanitize-configure install package pictures fuzz soak format clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

deps:
	@./scripts/install-deps.sh

# The program alone: the test suite is built by `make test`.
run: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target baudwrangler
	./$(BUILD)/baudwrangler $(ARGS)

test: deps all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize-configure:
	@[ -f $(SAN_BUILD)/build.ninja ] || cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON $(LAUNCHER)

sanitize: deps sanitize-configure
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: all
	cd $(BUILD) && cpack -G DEB

pictures: all
	./scripts/make-pictures.sh $(BUILD)/baudwrangler docs

# Two fuzzers at a time at most: each keeps a core busy for the whole of its run.
fuzz: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBW_FUZZ=ON $(LAUNCHER)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && BW_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest -L fuzz --output-on-failure -j 2

soak: deps sanitize-configure
	cmake --build $(SAN_BUILD) -j $(JOBS) --target baudwrangler
	./tests/soak/random_keys.sh $(SAN_BUILD)/baudwrangler $(SOAK_ARGS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
