# make        builds into build/
# make run    installs what is missing, builds the program alone, starts it on the simulated PC
# make test   installs what is missing, builds, runs the whole suite
# make sanitize  the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# make install   the program and its manual page under PREFIX (/usr/local), staged in DESTDIR
# make package   the Debian package, build/baudwrangler_VERSION_ARCH.deb
# make pictures  draws the README's pictures of the screens anew into docs/

BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# ccache, where the machine has it, makes rebuilds in several work trees cheap.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure run test sanitize install package pictures format clean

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

sanitize: deps
	@[ -f $(SAN_BUILD)/build.ninja ] || cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON $(LAUNCHER)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: all
	cd $(BUILD) && cpack -G DEB

pictures: all
	./scripts/make-pictures.sh $(BUILD)/baudwrangler docs

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
