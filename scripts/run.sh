#!/usr/bin/env bash
# Installs what is needed, builds and starts the standalone application.
# Environment: JOBS (build parallelism, default the number of processors),
# BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
# The application opens a window: say so now rather than after the build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh starts a windowed application and needs a display, but neither DISPLAY nor" >&2
  echo "WAYLAND_DISPLAY is set. Run it in a desktop session, over 'ssh -X', or under Xvfb:" >&2
  echo "  xvfb-run -a bash scripts/run.sh" >&2
  exit 2
fi
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target QuovaneLive
exec "$BUILD_DIR/QuovaneLive" "$@"
