#!/usr/bin/env bash
# Builds the dev and hold-out sets of the offline note tracker under OUT (default
# /tmp/refine-devset), each clip a 16-bit mono WAV with a truth file (onset, offset, MIDI pitch per
# line), plus one list per set for warblo-refine-eval and scripts/score-transcriptions.py:
#   sung     syllables from Festival's singing mode, two diphone voices, some sped up
#   leaps    legato leaps on voiced syllables (the voice glides through them), scoops and vibrato
#            bent in after synthesis, voices moved in pitch and formants
#   repeats  repeats of one pitch re-attacked on l, m, n, d and t, half of them bent likewise
#   voices   syllables sung by two other diphone voices (Finnish, a woman and a man), half bent
#   inst     melodies of 14 General MIDI patches rendered by fluidsynth
#   swell    slow-attack patches (choir, strings, pads), each release overlapping the next swell
#   room     a third of the clips above in a small room: reverb, noise, peaks from -24 to -3
#            dBFS, the level drifting within the clip, some with a tremolo
# Tune on the dev lists only; the hold-out lists draw from other seeds and voices and are never
# tuned on. SPLITS="check" writes a third set, of its own seeds and voices, on which a change tuned
# on dev is checked before it is kept. SPLITS="fast" writes sung syllables only, sped up, for a
# second look at fast passages. ROOM_PARTS (default "reverb noise level") names the parts of
# the room to build, to tell what each costs: ROOM_PARTS=level writes rooms without reverb or noise.
set -euo pipefail

OUT="${1:-/tmp/refine-devset}"
HERE="$(cd "$(dirname "$0")" && pwd)"
HELPER="$HERE/refine-devset.py"
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2

need=()
command -v text2wave >/dev/null || need+=(festival)
[ -d /usr/share/festival/voices/english/kal_diphone ] || need+=(festvox-kallpc16k)
[ -d /usr/share/festival/voices/english/ked_diphone ] || need+=(festvox-kdlpc16k)
[ -d /usr/share/festival/voices/finnish/suo_fi_lj_diphone ] || need+=(festvox-suopuhe-lj)
[ -d /usr/share/festival/voices/finnish/hy_fi_mv_diphone ] || need+=(festvox-suopuhe-mv)
command -v fluidsynth >/dev/null || need+=(fluidsynth)
[ -f "$SOUNDFONT" ] || need+=(fluid-soundfont-gm)
command -v sox >/dev/null || need+=(sox)
python3 -c "import audioop" 2>/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

sing() # xml plan wav truth
{
    local xml="$1" plan="$2" wav="$3" truth="$4" work
    work="$(mktemp -d)"
    local voice speed cents
    read -r voice speed cents < "$plan"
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
    # A pitch shift after it keeps the timing: the formants move apart from the pitch.
    local shift=()
    [ "${cents:-0}" != 0 ] && shift=(pitch "$cents")
    sox -q "$work/raw.wav" -r 16000 -b 16 -c 1 "$wav" norm -6 speed "$speed" "${shift[@]}" rate -v 16000
    python3 "$HELPER" truth "$work/syllables" "$plan" "$speed" > "$truth"
    rm -rf "$work"
}

bend() # wav truth seed: scoops and vibrato, the timing checked unchanged
{
    local wav="$1" truth="$2" seed="$3" args lag
    read -ra args <<< "$(python3 "$HELPER" bends "$truth" "$seed")"
    [ ${#args[@]} -gt 0 ] || return 0
    sox -q "$wav" "$wav.late.wav" gain -3 bend -f 80 -o 32 "${args[@]}" norm -6
    # sox's bend delays the audio by a fixed latency (16 ms here): take it back off, then check.
    lag="$(python3 "$HELPER" lag "$wav" "$wav.late.wav")"
    if [ "$lag" -gt 0 ]; then
        lag="$(awk "BEGIN { print $lag / 1000 }")"
        sox -q "$wav.late.wav" "$wav.bent.wav" trim "$lag" pad 0 "$lag"
    else
        mv "$wav.late.wav" "$wav.bent.wav"
    fi
    python3 "$HELPER" check-timing "$wav" "$wav.bent.wav"
    mv "$wav.bent.wav" "$wav"
    rm -f "$wav.late.wav"
}

render() # mid wav
{
    local base="${1%.mid}"
    fluidsynth -ni -q -g 0.8 -r 44100 -F "$base.stereo.wav" "$SOUNDFONT" "$1" >/dev/null 2>&1
    sox -q "$base.stereo.wav" -b 16 -c 1 "$2" remix - norm -6
    rm -f "$base.stereo.wav"
}

in_room() # wav truth outdir seed: the clip in a small room, with noise, at drifting levels
{
    local name wet tremolo=() reverb=() k=$(($4 / 3)) parts="${ROOM_PARTS:-reverb noise level}"
    name="room-$(basename "${1%.wav}")"
    # The singer's tremolo comes before the room. (sox's reverb followed by tremolo in one chain
    # halves the clip, so the length is checked too.)
    [ $((k % 3)) = 0 ] && tremolo=(tremolo "$((5 + k % 3))" "$((35 + k % 20))")
    [[ " $parts " == *" reverb "* ]] && reverb=(reverb "$((20 + $4 % 30))" 50 "$((20 + $4 % 40))")
    wet="$3/$name.wet.wav"
    sox -q "$1" "$wet" "${tremolo[@]}" "${reverb[@]}" norm -6
    if [ "$(soxi -s "$wet")" != "$(soxi -s "$1")" ]; then
        echo "$wet: the room changed the clip's length" >&2
        exit 1
    fi
    python3 "$HELPER" room "$wet" "$3/$name.wav" "$4" "$parts"
    rm -f "$wet"
    cp "$2" "$3/$name.notes"
    echo "$3/$name.wav $3/$name.notes"
}

complete() # list count: whether a set was already written whole (a second run resumes)
{
    [ -f "$1" ] && [ "$(wc -l < "$1")" = "$2" ]
}

sung_set() # split name count style
{
    local dir="$OUT/$2-$1" i=0
    complete "$OUT/$2-$1.list" "$3" && return
    mkdir -p "$dir"; : > "$OUT/$2-$1.list"
    python3 "$HELPER" sung "$dir" "$1" "$3" "$4"
    for xml in "$dir"/*.xml; do
        base="${xml%.xml}"
        sing "$xml" "$base.plan" "$base.wav" "$base.notes"
        # Leaps are all bent, repeats and other voices every other clip.
        if [ "$2" = leaps ] || { [[ "$2" =~ ^(repeats|voices)$ ]] && [ $((i % 2)) = 1 ]; }; then
            bend "$base.wav" "$base.notes" "$((i + ${#1} * 100))"
        fi
        echo "$base.wav $base.notes" >> "$OUT/$2-$1.list"
        i=$((i + 1))
    done
}

midi_set() # split style name count
{
    local dir="$OUT/$3-$1"
    complete "$OUT/$3-$1.list" "$4" && return
    mkdir -p "$dir"; : > "$OUT/$3-$1.list"
    python3 "$HELPER" midi "$dir" "$1" "$4" "$2"
    for mid in "$dir"/*.mid; do
        render "$mid" "${mid%.mid}.wav"
        echo "${mid%.mid}.wav ${mid%.mid}.notes" >> "$OUT/$3-$1.list"
    done
}

for split in ${SPLITS:-dev holdout}; do
    # "fast": sung syllables only, the English voices sped up 2 to 6 semitones (notes of 60-150 ms).
    if [ "$split" = fast ]; then
        sung_set fast sung 24 plain
        continue
    fi
    if [ "$split" = holdout ]; then counts=(15 16 10 8 8 10); else counts=(24 24 16 12 12 16); fi
    sung_set "$split" sung "${counts[0]}" plain
    midi_set "$split" plain inst "${counts[1]}"
    sung_set "$split" leaps "${counts[2]}" leaps
    sung_set "$split" repeats "${counts[3]}" repeats
    midi_set "$split" swell swell "${counts[4]}"
    sung_set "$split" voices "${counts[5]}" voices

    dir="$OUT/room-$split"; mkdir -p "$dir"; : > "$OUT/room-$split.list"
    n=0
    for kind in sung inst leaps repeats swell; do
        while read -r wav truth; do
            [ $((n % 3)) = 0 ] && in_room "$wav" "$truth" "$dir" "$n" >> "$OUT/room-$split.list"
            n=$((n + 1))
        done < "$OUT/$kind-$split.list"
    done
done
echo "dev set written to $OUT"
