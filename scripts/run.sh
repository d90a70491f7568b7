#!/usr/bin/env bash
# Builds holdvane and runs it with the sample configuration in config/holdvane.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLDVANE_TESTS=OFF -DHOLDVANE_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target holdvane
mkdir -p var/lmdb
exec build/service/holdvane --config-file config/holdvane.txt "$@"
