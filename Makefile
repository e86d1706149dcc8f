# Front door: everything real lives in scripts/ and CMake.
.PHONY: run test build bench-jpeg bench-scan screenshots clean

test:
	scripts/test

run:
	scripts/run

build:
	scripts/setup
	scripts/build

clean:
	rm -rf build
