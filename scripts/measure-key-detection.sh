#!/usr/bin/env bash
# Measures warblo-transcribe --key auto on melodies in known keys (scripts/key-clips.py): each melody
# rendered by fluidsynth on a General MIDI patch and sung by Festival's singing mode, then scored by
# whether the printed key's scale (or its relative's, the same notes) holds every sung pitch.
#
#     scripts/measure-key-detection.sh [COUNT] [SEED] [OUT]     (defaults 40 7 /tmp/key-clips)
set -euo pipefail

COUNT="${1:-40}"
SEED="${2:-7}"
OUT="${3:-/tmp/key-clips}"
HERE="$(cd "$(dirname "$0")" && pwd)"
TOOL="${WARBLO_TRANSCRIBE:-$HERE/../build/warblo-transcribe}"
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2

mkdir -p "$OUT"
# Clips already rendered (a second run with the same OUT) are transcribed again, not rendered again.
python3 "$HERE/key-clips.py" write "$OUT" "$COUNT" "$SEED"
: > "$OUT/inst.results"
: > "$OUT/sung.results"

# Renders one melody twice: by fluidsynth on its General MIDI patch, and sung by Festival.
render()
{
    local base="$1" work
    fluidsynth -ni -q -g 0.8 -r 44100 -F "$base.stereo.wav" "$SOUNDFONT" "$base.mid" >/dev/null 2>&1
    sox -q "$base.stereo.wav" -b 16 -c 1 "$base.inst.wav" remix - norm -6
    rm -f "$base.stereo.wav"

    work="$(mktemp -d)"
    printf '(voice_kal_diphone)\n(set! tts_hooks (list utt.synth (lambda (utt) (utt.save.wave utt "%s" (quote riff)))))\n(tts_file "%s" (quote singing))\n' \
        "$work/raw.wav" "$base.xml" > "$work/run.scm"
    festival -b "$work/run.scm" >/dev/null 2>&1
    sox -q "$work/raw.wav" -r 16000 -b 16 -c 1 "$base.sung.wav" norm -6
    rm -rf "$work"
}

for mid in "$OUT"/key-???.mid; do
    base="${mid%.mid}"
    [ -f "$base.sung.wav" ] || render "$base"
    for kind in inst sung; do
        key="$("$TOOL" "$base.$kind.wav" -o "$base.$kind.mid" --key auto 2>&1 | sed -n 's/^Key: //p')"
        echo "$base.pitches ${key:-nothing}" >> "$OUT/$kind.results"
    done
done

for kind in inst sung; do
    echo -n "$kind: "
    python3 "$HERE/key-clips.py" score "$OUT/$kind.results"
done
