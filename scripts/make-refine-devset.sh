#!/usr/bin/env bash
# Builds the dev and hold-out sets of the offline note tracker under OUT (default
# /tmp/refine-devset): sung syllables from Festival's singing mode and melodies rendered by
# fluidsynth, each clip a 16-bit mono WAV with a truth file (onset, offset, MIDI pitch per line),
# plus one list per set for warblo-refine-eval. Tune on the dev lists only.
set -euo pipefail

OUT="${1:-/tmp/refine-devset}"
HERE="$(cd "$(dirname "$0")" && pwd)"
HELPER="$HERE/refine-devset.py"
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2

need=()
command -v text2wave >/dev/null || need+=(festival)
[ -d /usr/share/festival/voices/english/kal_diphone ] || need+=(festvox-kallpc16k)
[ -d /usr/share/festival/voices/english/ked_diphone ] || need+=(festvox-kdlpc16k)
command -v fluidsynth >/dev/null || need+=(fluidsynth)
[ -f "$SOUNDFONT" ] || need+=(fluid-soundfont-gm)
command -v sox >/dev/null || need+=(sox)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

sing() # xml plan wav truth
{
    local xml="$1" plan="$2" wav="$3" truth="$4" work
    work="$(mktemp -d)"
    local voice speed
    read -r voice speed < "$plan"
    cat > "$work/run.scm" <<SCM
(voice_${voice}_diphone)
(set! tts_hooks (list utt.synth (lambda (utt)
  (utt.save.wave utt "$work/raw.wav" 'riff)
  (let ((fd (fopen "$work/syllables" "w")))
    (mapcar (lambda (syl)
              (mapcar (lambda (seg)
                        (format fd "%s %f %f\n" (item.name seg) (item.feat seg "segment_start")
                                (item.feat seg "end")))
                      (item.leafs (item.relation syl 'SylStructure)))
              (format fd "--\n"))
            (utt.relation.items utt 'Syllable))
    (fclose fd)))))
(tts_file "$xml" 'singing)
SCM
    festival -b "$work/run.scm"
    # A speed change raises pitch and formants together and shortens every time by the factor.
    sox -q "$work/raw.wav" -r 16000 -b 16 -c 1 "$wav" norm -6 speed "$speed" rate -v 16000
    python3 "$HELPER" truth "$work/syllables" "$plan" "$speed" > "$truth"
    rm -rf "$work"
}

for split in dev holdout; do
    count_sung=24; count_inst=24
    [ "$split" = holdout ] && { count_sung=15; count_inst=16; }

    dir="$OUT/sung-$split"; mkdir -p "$dir"; : > "$OUT/sung-$split.list"
    python3 "$HELPER" sung "$dir" "$split" "$count_sung"
    for xml in "$dir"/*.xml; do
        base="${xml%.xml}"
        sing "$xml" "$base.plan" "$base.wav" "$base.notes"
        echo "$base.wav $base.notes" >> "$OUT/sung-$split.list"
    done

    dir="$OUT/inst-$split"; mkdir -p "$dir"; : > "$OUT/inst-$split.list"
    python3 "$HELPER" midi "$dir" "$split" "$count_inst"
    for mid in "$dir"/*.mid; do
        base="${mid%.mid}"
        fluidsynth -ni -q -g 0.8 -r 44100 -F "$base.stereo.wav" "$SOUNDFONT" "$mid" >/dev/null 2>&1
        sox -q "$base.stereo.wav" -b 16 -c 1 "$base.wav" remix - norm -6
        rm -f "$base.stereo.wav"
        echo "$base.wav $base.notes" >> "$OUT/inst-$split.list"
    done
done
echo "dev set written to $OUT"
