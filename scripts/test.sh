#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and runs the whole test suite through
# CTest; then builds the concurrency tests with ThreadSanitizer and runs them too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARBLO_SANITIZE_THREAD=ON \
    -DWARBLO_BUILD_BENCHMARKS=OFF
cmake --build "$root/build-tsan" --target warblo_concurrency_tests warblo_take_tests -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$root/build-tsan/tests/processor/warblo_concurrency_tests"
# The refining thread against the take it refines.
"$root/build-tsan/tests/take/warblo_take_tests"
