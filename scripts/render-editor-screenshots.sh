#!/usr/bin/env bash
# Renders the plug-in window in its typical states to PNG files in the given folder.
#
#   scripts/render-editor-screenshots.sh <output folder> [build folder] [--host standalone|fl-studio|other]
#
# The build folder (default: build) is configured if needed, and only the renderer is built in it.
# Rendering is offscreen and needs no display. The window's texts name the host it runs in; --host
# picks which (default: the stand-alone app).
set -euo pipefail

usage() {
    echo "usage: $0 <output folder> [build folder] [--host standalone|fl-studio|other]" >&2
    exit 2
}

host=()
positional=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --host)
        [[ $# -ge 2 ]] || usage
        host=(--host "$2")
        shift 2
        ;;
    *)
        positional+=("$1")
        shift
        ;;
    esac
done
if [[ ${#positional[@]} -lt 1 || ${#positional[@]} -gt 2 ]]; then
    usage
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${positional[0]}" && cd "${positional[0]}" && pwd)"
build="${positional[1]:-$root/build}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target warblo-render-editor -j"${WARBLO_JOBS:-2}"

renderer="$(find "$build" -type f -name warblo-render-editor -perm -u+x | head -n 1)"
if [[ -z "$renderer" ]]; then
    echo "warblo-render-editor was not built in $build" >&2
    exit 1
fi

"$renderer" "$out" "${host[@]}"
