# make        builds build/TOLVENAR (and build/update)
# make run    builds and starts build/TOLVENAR here (make run ARGS=a passes option letters)
# make test   builds and runs every test, then the unit tests again under ASan and UBSan
# make install    builds, then installs below PREFIX (default /usr/local), staged under DESTDIR if given
# make uninstall  removes those files again (give the same PREFIX and DESTDIR)
# make fuzz   builds the fuzz targets with clang in build-fuzz (fuzz/run.sh runs them)

JOBS ?= $(shell nproc)
ARGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build run test test-sanitize install uninstall fuzz clean

all: build

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: build/CMakeCache.txt
	cmake --build build -j $(JOBS)

run: build
	./build/TOLVENAR $(ARGS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize

build-sanitize/CMakeCache.txt:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOLVENAR_SANITIZE=ON

test-sanitize: build-sanitize/CMakeCache.txt
	cmake --build build-sanitize -j $(JOBS) --target tolvenar_tests
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS) -L unit

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# Written when the build directory is configured.
build/tolvenar_uninstall.cmake: | build/CMakeCache.txt
	cmake -S . -B build

uninstall: build/tolvenar_uninstall.cmake
	DESTDIR="$(DESTDIR)" cmake -D CMAKE_INSTALL_PREFIX="$(PREFIX)" -P build/tolvenar_uninstall.cmake

build-fuzz/CMakeCache.txt:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVENAR_FUZZ=ON

fuzz: build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf build build-sanitize build-fuzz
