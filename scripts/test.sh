#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite
# (GUI tests under Xvfb).
# Environment: JOBS (build and test parallelism, default the number of
# processors), BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" --timeout 900
