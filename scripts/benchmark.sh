#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --target warblo_engine_benchmark warblo_processor_benchmark warblo_quantize_benchmark -j "$(nproc)"
"$root/build/benchmarks/warblo_engine_benchmark"
"$root/build/benchmarks/warblo_processor_benchmark"
"$root/build/benchmarks/warblo_quantize_benchmark"
