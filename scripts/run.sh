#!/usr/bin/env bash
# Installs what is needed, builds and starts the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target QuovaneLive
exec "$BUILD_DIR/QuovaneLive" "$@"
