# The project's commands, over the CMake presets. Each first installs the Debian packages that are missing.

PACKAGES := cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev \
            libgtest-dev libgmock-dev libbenchmark-dev libpng-dev \
            libvulkan-dev mesa-vulkan-drivers glslang-tools vulkan-validationlayers
# An independent set of Windows headers, against which the product is checked to be Windows code; never built with.
WINDOWS_CHECK_PACKAGES := g++-mingw-w64-x86-64-posix python3
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: all deps test check format tidy windows-code asan tsan bench fuzz demo clean

all: test

deps:
	@bash cmake/install-packages.sh $(PACKAGES)

test: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ctest --preset release

check: format tidy windows-code asan tsan

format: deps
	@files=$$(git ls-files '*.cpp' '*.h'); clang-format --dry-run -Werror $$files && echo "format: clean"

tidy: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	run-clang-tidy -quiet -p build/asan -j $(JOBS) '^$(CURDIR)/(dmlib|engine|sxrenderplugin|companion|platform|player)/' >build/tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' build/tidy.log | sort -u; exit 1; }
	@! grep -E '(warning|error):' build/tidy.log | sort -u | grep . && echo "clang-tidy: clean"

# Every product source parsed as Windows code against the independent headers; nothing is built with them.
windows-code: deps
	@bash cmake/install-packages.sh $(WINDOWS_CHECK_PACKAGES)
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	python3 cmake/windows-code-check.py

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/bin/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== build/release/bin/play-figures"; build/release/bin/play-figures

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@for f in build/fuzz/bin/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=build/fuzz/corpus/$$name; mkdir -p $$corpus; \
	  seeds=tests/fuzz/corpus/$$name; [ -d $$seeds ] || seeds=; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$corpus $$seeds 2>build/fuzz/$$name.log \
	    || { tail -40 build/fuzz/$$name.log; exit 1; }; \
	  grep -E 'stat::number_of_executed_units' build/fuzz/$$name.log; \
	done

# The built-in scene through the plug-in on the sample display profile; a couple of seconds of frames. The settings
# page is built too, so that choosing a mode works after this command alone.
demo: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target spectrane-play SXClientApp
	SPECTRANE_HOME=$(CURDIR)/build/demo-home build/release/bin/spectrane-play --frames 48 --size 1280x720 \
	  --profile player/profiles/sample-panel.icc --png build/demo.png
	@echo "demo: wrote build/demo.png (the built-in scene through the plug-in, sample panel profile)"

clean:
	rm -rf build
