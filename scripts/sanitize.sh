#!/usr/bin/env bash
# Builds and runs the suite under the sanitizers, each in a build folder of its own:
#   build-asan  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer:
#               every CTest entry;
#   build-tsan  ThreadSanitizer: the threaded entries (the bridge's hand-overs,
#               engine, plug-ins, settling, impulse loads, program changes, the
#               log, hosting, the editor).
# Suppressions (only the toolkit's own libraries and the hosted system plug-ins)
# are in tests/sanitizers/. Exits non-zero when a build or a test fails, and
# when any sanitizer report outside the suppressions reaches a test's output.
#
#   bash scripts/sanitize.sh [asan] [tsan]     (both when none is named)
# Environment: JOBS (build and test parallelism, default 4), ASAN_DIR, TSAN_DIR.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-4}
ASAN_DIR=${ASAN_DIR:-build-asan}
TSAN_DIR=${TSAN_DIR:-build-tsan}
KINDS=("$@")
[ ${#KINDS[@]} -eq 0 ] && KINDS=(asan tsan)

# The threaded entries run under ThreadSanitizer, and the targets they need.
# (The peer host test stays out: a host built without the sanitizer cannot load
# a plug-in built with it.)
TSAN_TESTS='^(test_bridge|test_product_engine|test_qelVstHostileHost|test_qelAudioPlugin|test_qelVstPlugin|test_qelAuPlugin|test_vst2host|test_vstBridge|test_vst2host_headless|test_auhost|test_auhost_headless|test_standalone|test_editorDialogs_gui|test_product_panels|test_product_conformance_quietstart_[0-9]+|test_qelBase|test_qelMessageGui|test_qelModeling|test_product_frame|test_product_vsthost|test_qelVSThost|test_qelVSThostGui|test_editor_gui)$'
TSAN_TARGETS=(test_bridge test_product_engine test_qelVstHostileHost test_qelAudioPlugin test_qelVstPlugin test_qelAuPlugin test_vst2host test_vstBridge
              test_auhost test_standalone test_editorDialogs_gui test_product_panels test_product_conformance
              test_qelBase test_qelMessageGui test_qelModeling test_product_frame test_product_vsthost
              test_qelVSThost test_qelVSThostGui test_editor_gui
              QuovaneVST QuovaneAU quovane_skins quovane_impulses quovane_bank)

failed=0

# Sanitizer reports in a CTest log that the run let through (a child process's
# report, or a test that printed one and passed anyway).
scan_log() {
    local log=$1
    local found
    found=$(grep -cE '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer|SUMMARY: (AddressSanitizer|LeakSanitizer|ThreadSanitizer|UndefinedBehaviorSanitizer))|runtime error: ' "$log")
    if [ "$found" -ne 0 ]; then
        echo "sanitize: $found sanitizer report line(s) in $log:" >&2
        grep -nE '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer|SUMMARY: )|runtime error: ' "$log" | head -40 >&2
        return 1
    fi
    return 0
}

run_kind() {
    local kind=$1 dir value
    local -a build_args=() ctest_args=()
    case "$kind" in
    asan) dir=$ASAN_DIR; value=ON ;;
    tsan) dir=$TSAN_DIR; value=thread; build_args=(--target "${TSAN_TARGETS[@]}"); ctest_args=(-R "$TSAN_TESTS") ;;
    *) echo "sanitize: unknown kind '$kind' (asan or tsan)" >&2; return 2 ;;
    esac
    echo "== $kind: configure and build in $dir"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOVANE_SANITIZE="$value" \
        -DQUOVANE_BENCH=OFF >/dev/null || return 1
    cmake --build "$dir" --parallel "$JOBS" "${build_args[@]}" || return 1
    echo "== $kind: tests"
    local log="$ROOT/$dir/sanitize-ctest.log"
    # The sanitizer options come from the build folder's CTest files (cmake/sanitizers.cmake).
    (cd "$dir" && ctest --output-on-failure --parallel "$JOBS" --timeout 1800 "${ctest_args[@]}") 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    # Every test's whole output, the passing ones' too.
    scan_log "$ROOT/$dir/Testing/Temporary/LastTest.log" || status=1
    return "$status"
}

for kind in "${KINDS[@]}"; do
    if ! run_kind "$kind"; then
        echo "sanitize: $kind FAILED" >&2
        failed=1
    else
        echo "sanitize: $kind passed"
    fi
done
exit $failed
