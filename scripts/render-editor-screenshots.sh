#!/usr/bin/env bash
# Renders the plug-in window in its typical states to PNG files in the given folder.
#
#   scripts/render-editor-screenshots.sh <output folder> [build folder]
#
# The build folder (default: build) is configured if needed, and only the renderer is built in it.
# Rendering is offscreen and needs no display.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 <output folder> [build folder]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
build="${2:-$root/build}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target warblo-render-editor -j"${WARBLO_JOBS:-2}"

renderer="$(find "$build" -type f -name warblo-render-editor -perm -u+x | head -n 1)"
if [[ -z "$renderer" ]]; then
    echo "warblo-render-editor was not built in $build" >&2
    exit 1
fi

"$renderer" "$out"
