# Thin wrapper over CMake: `make`, `make test`, `make demo`, `make bench`,
# `make fuzz` (FUZZ_SECONDS per fuzz target), `make install` (PREFIX, DESTDIR).
BUILD := build
SANITIZE_BUILD := build-asan
TSAN_BUILD := build-tsan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS := 600
JOBS := $(shell nproc)
PREFIX := /usr/local

.PHONY: all setup install test test-sanitize test-tsan test-fuzz fuzz demo bench clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@sh scripts/install-deps.sh

# bin/strmine and share/man/man1/strmine.1 under $(DESTDIR)$(PREFIX).
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test: setup all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize
	$(MAKE) test-tsan
	$(MAKE) test-fuzz

# The whole suite again, the binary included, under AddressSanitizer and
# UndefinedBehaviorSanitizer, but for the runs over large databases (label
# large), which take minutes in the plain build, and the Slurm cluster's
# test (label slurm), which runs scripts and daemons around the binary.
test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTRMINE_SANITIZE=address,undefined >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -LE "large|slurm"

# The test programs of the stages that run on several threads, under
# ThreadSanitizer (label threaded).
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTRMINE_SANITIZE=thread >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:exitcode=99 ctest --output-on-failure -j $(JOBS) -L threaded

# A minute of fuzzing per target; `make fuzz` runs longer.
test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=60

fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	  -DSTRMINE_FUZZ=ON -DSTRMINE_SANITIZE=address,undefined >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_inifile fuzz_pipeline fuzz_readers fuzz_index
	sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: setup all
	cd examples && ../$(BUILD)/strmine demo.ini
	@echo "The motifs behind them, with their frequencies in both files (--closed --counts):"
	cd examples && ../$(BUILD)/strmine --closed --counts demo.ini
	@echo "Substrings of 2 or 3 of the 4 genomes of genomes.txt, on either strand, with the genomes that hold them:"
	cd examples && ../$(BUILD)/strmine --both-strands --closed --min-length 20 --samples genomes.ini

# gnuplot draws the speed-up plot; only the bench needs it.
bench: setup all
	@EXTRA_PACKAGES=gnuplot-nox sh scripts/install-deps.sh
	sh bench/run.sh

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
