# Thin wrapper over CMake: `make`, `make test`, `make demo`, `make bench`.
BUILD := build
JOBS := $(shell nproc)

.PHONY: all setup test demo bench clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@sh scripts/install-deps.sh

test: setup all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: setup all
	cd examples && ../$(BUILD)/strmine demo.ini

bench: setup all
	sh bench/run.sh

clean:
	rm -rf $(BUILD)
