# make        builds build/TOLVENAR
# make run    builds and starts build/TOLVENAR here (make run ARGS=a passes option letters)
# make test   installs missing test prerequisites (scripts/install-test-deps.sh), builds
#             and runs every test, then the unit tests again under ASan and UBSan
# make install    builds, then installs the stripped programs below PREFIX (default /usr/local),
#                 staged under DESTDIR if given
# make uninstall  removes those files again (give the same PREFIX and DESTDIR)
# make deb    builds the Debian package from a clean copy of the tree in build-deb
#             (scripts/build-deb.sh; the build dependencies of debian/control installed)
# make fuzz   builds the fuzz targets with clang in build-fuzz (fuzz/run.sh runs them)
#
# The programs need only g++, CMake and make; `make test` sets up the rest.
# WERROR=ON (the CI build) treats compiler warnings as errors.

JOBS ?= $(shell nproc)
ARGS ?=
WERROR ?= OFF
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build run test test-deps test-sanitize install uninstall deb fuzz clean

all: build

# The programs alone build without GoogleTest; `make test` turns the tests on.
build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

build: build/CMakeCache.txt
	cmake --build build -j $(JOBS)

run: build
	./build/TOLVENAR $(ARGS)

test-deps:
	scripts/install-test-deps.sh

test: test-deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTOLVENAR_WERROR=$(WERROR)
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOLVENAR_SANITIZE=ON -DTOLVENAR_WERROR=$(WERROR)
	cmake --build build-sanitize -j $(JOBS) --target tolvenar_tests
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS) -L unit

# The programs are installed stripped of their debug information (build/
# keeps it for debugging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# Written when the build directory is configured.
build/tolvenar_uninstall.cmake: | build/CMakeCache.txt
	cmake -S . -B build

uninstall: build/tolvenar_uninstall.cmake
	DESTDIR="$(DESTDIR)" cmake -D CMAKE_INSTALL_PREFIX="$(PREFIX)" -P build/tolvenar_uninstall.cmake

# The package is built with JOBS jobs unless DEB_BUILD_OPTIONS says otherwise.
deb:
	DEB_BUILD_OPTIONS="$${DEB_BUILD_OPTIONS:-parallel=$(JOBS)}" scripts/build-deb.sh build-deb

build-fuzz/CMakeCache.txt:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVENAR_FUZZ=ON

fuzz: build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf build build-sanitize build-fuzz build-deb
