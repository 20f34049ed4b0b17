#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then runs the threaded
# tests again under ThreadSanitizer (every test of the thread test program).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup test
scripts/check-layers
scripts/build test
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build/test && ctest --output-on-failure -j"$(nproc)" --timeout 300)
scripts/build tsan test_threads
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$(nproc)" --timeout 300 --no-tests=error -L '^test_threads$')
