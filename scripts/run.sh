#!/usr/bin/env bash
# Installs what is missing, builds Warblo in Release and starts the stand-alone app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --target Warblo_Standalone -j "$(nproc)"

exec "$root/build/Warblo_artefacts/Release/Standalone/Warblo" "$@"
