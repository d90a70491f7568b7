#!/usr/bin/env bash
# Builds holdvane with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# builds it as a release is built and runs every test again, then runs every fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The sanitizer build.
build=${HOLDVANE_TEST_BUILD:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHOLDVANE_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The release build: without sanitizers zlib, libmagic and libssl are opened at run time with
# RTLD_DEEPBIND, as users run it, and the optimiser sees the code as users get it.
release=${HOLDVANE_TEST_RELEASE_BUILD:-build-release}
cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLDVANE_SANITIZE=OFF >/dev/null
cmake --build "$release" -j "$(nproc)"
ctest --test-dir "$release" --output-on-failure -j "$(nproc)"

# the fuzz targets, built with clang and libFuzzer in a tree of their own, each run for 20 seconds
scripts/fuzz.sh 20 "$(nproc)"
