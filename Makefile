# Front door: everything real lives in scripts/ and CMake. Targets that run Windows programs
# go through scripts/with-display, which stops the virtual displays and Wine processes they
# started, however they end.
.PHONY: run run-update publish test test-i686 soak build fuzz bench-jpeg bench-scan bench-firstscan bench-http bench-formats bench-delta bench-files screenshots clean

test:
	scripts/test

# The shipped 32-bit programs under emulated 32-bit Wine (slow; not part of make test).
test-i686:
	scripts/with-display scripts/test-i686

# The updater killed at a hundred random moments of its runs (long; not part of make test).
soak:
	scripts/soak

run:
	scripts/with-display scripts/run

run-update:
	scripts/with-display scripts/run-update

build:
	scripts/setup
	scripts/build

# What a vendor ships and signs with, in build/vendor/: publish (optimised, for this
# machine), publish.exe, and the 32-bit update.exe and wallchanger.exe.
publish:
	scripts/build-vendor

fuzz:
	scripts/fuzz

bench-jpeg:
	scripts/bench-jpeg

bench-formats:
	scripts/bench-formats

bench-scan:
	scripts/with-display scripts/bench-scan

bench-firstscan:
	scripts/with-display scripts/bench-firstscan

bench-http:
	scripts/with-display scripts/bench-http

bench-delta:
	scripts/with-display scripts/bench-delta

bench-files:
	scripts/with-display scripts/bench-files

clean:
	rm -rf build

screenshots:
	scripts/with-display scripts/screenshots
