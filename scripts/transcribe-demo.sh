#!/usr/bin/env bash
# Checks warblo-transcribe on rendered instrument audio: writes a known melody as a MIDI file,
# renders it with fluidsynth and the General MIDI soundfont on voice-like patches, transcribes
# each rendering and scores the found notes against the written ones (pitch and onset).
#
#   scripts/transcribe-demo.sh [WORK_DIR]
#
# Environment: WARBLO_TRANSCRIBE (the program; built in build/ when unset and missing),
# WARBLO_SOUNDFONT (default /usr/share/sounds/sf2/FluidR3_GM.sf2), ONSET_TOLERANCES in seconds
# (default "0.05 0.1 0.2"), DEMO_TEMPOS in BPM (default "96 132"), TRANSCRIBE_ARGS (extra options
# for every transcription, e.g. "--compensation off"). Two melodies are rendered at each tempo on
# each patch: "tune", whose notes sound for 85% of their length with short rests between them, and
# "legato", whose notes run into one another, with a few rests.
# Needs fluidsynth and python3 (standard library only).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/warblo-demo.XXXXXX")}"
soundfont="${WARBLO_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
tolerances="${ONSET_TOLERANCES:-0.05 0.1 0.2}"
tempos="${DEMO_TEMPOS:-96 132}"
read -r -a transcribe_args <<<"${TRANSCRIBE_ARGS:-}"
transcribe="${WARBLO_TRANSCRIBE:-$root/build/warblo-transcribe}"

for tool in fluidsynth python3; do
    command -v "$tool" >/dev/null || { echo "transcribe-demo: $tool is needed" >&2; exit 1; }
done
[ -f "$soundfont" ] || { echo "transcribe-demo: soundfont not found: $soundfont" >&2; exit 1; }

if [ ! -x "$transcribe" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" --target warblo-transcribe -j "$(nproc)"
fi

mkdir -p "$work"
echo "Working in $work"

# Patches (GM program numbers, 1-based) and a melody in the singing range, at 96 BPM: a tune with
# steps, leaps of a fifth and an octave, and short rests between the notes.
patches=("53:choir-aahs" "54:voice-oohs" "74:flute" "69:oboe" "72:clarinet")

python3 - "$work" "$tempos" "${patches[@]}" <<'EOF'
import struct, sys

work, tempos, patches = sys.argv[1], [int(t) for t in sys.argv[2].split()], sys.argv[3:]
division = 480
# (pitch, length in beats, share of the length that sounds; pitch None is a rest).
tune = [(p, b, 0.85) for p, b in
        [(67, 1), (69, 1), (71, 1), (67, 1), (74, 2), (71, 1), (72, 1),
         (64, 1), (76, 1), (74, 1), (72, 1), (71, 2), (62, 1), (69, 1),
         (57, 1), (60, 1), (64, 1), (69, 2), (67, 1), (65, 1), (64, 1),
         (62, 1), (60, 2), (72, 1), (79, 1), (77, 1), (76, 1), (74, 3)]]
legato = [(p, b, 1.0) for p, b in
          [(60, 1), (62, 0.5), (64, 0.5), (65, 1), (67, 1), (72, 1.5), (71, 0.5), (69, 1), (67, 1),
           (None, 1), (64, 0.5), (65, 0.5), (67, 1), (60, 1), (69, 2), (67, 0.5), (65, 0.5), (64, 1),
           (62, 1), (None, 1), (57, 1), (59, 0.5), (60, 0.5), (62, 1), (64, 1), (69, 1), (68, 1),
           (69, 1), (76, 1), (74, 0.5), (72, 0.5), (71, 1), (69, 2)]]
melodies = {"tune": tune, "legato": legato}

def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))

for patch in patches:
  for bpm in tempos:
   for melody_name, melody in melodies.items():
    program, voice = patch.split(":")
    name = f"{voice}-{melody_name}-{bpm}"
    seconds_per_beat = 60.0 / bpm
    events = []  # (tick, order, bytes)
    events.append((0, 0, bytes([0xFF, 0x51, 3]) + (60_000_000 // bpm).to_bytes(3, "big")))
    events.append((0, 1, bytes([0xC0, int(program) - 1])))
    tick, reference = division, []  # one beat of silence first
    for pitch, beats, share in melody:
        length = int(beats * division)
        if pitch is not None:
            sounding = int(length * share)
            events.append((tick, 3, bytes([0x90, pitch, 96])))
            events.append((tick + sounding, 2, bytes([0x80, pitch, 0])))
            reference.append((tick / division * seconds_per_beat, (tick + sounding) / division * seconds_per_beat, pitch))
        tick += length
    events.append((tick + 2 * division, 9, bytes([0xFF, 0x2F, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    track, last = b"", 0
    for t, _, data in events:
        track += variable_length(t - last) + data
        last = t
    with open(f"{work}/{name}.mid", "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    with open(f"{work}/{name}.reference.csv", "w") as f:
        f.write("start_seconds,end_seconds,pitch\n")
        for start, end, pitch in reference:
            f.write(f"{start:.4f},{end:.4f},{pitch}\n")
EOF

names=()
for patch in "${patches[@]}"; do
    for bpm in $tempos; do
        for melody in tune legato; do
            name="${patch#*:}-$melody-$bpm"
            names+=("$name")
            fluidsynth -ni -q -F "$work/$name.wav" -r 48000 -T wav "$soundfont" "$work/$name.mid" >/dev/null 2>&1
            "$transcribe" "$work/$name.wav" -o "$work/$name.transcribed.mid" --csv "$work/$name.transcribed.csv" \
                --quiet "${transcribe_args[@]}" ||
                echo "transcribe-demo: warblo-transcribe failed on $name (exit $?)" >&2
        done
    done
done

python3 - "$work" "$tolerances" "${names[@]}" <<'EOF'
import csv, os, statistics, sys

work, tolerances, names = sys.argv[1], [float(t) for t in sys.argv[2].split()], sys.argv[3:]

def load(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [(float(r["start_seconds"]), float(r["end_seconds"]), int(r["pitch"])) for r in csv.DictReader(f)]

def matches(reference, found, tolerance):
    """Onset lags of the written notes matched, each to at most one found note of the same pitch
    whose onset lies within the tolerance (nearest first, in time order)."""
    used, lags = set(), []
    for start, _, pitch in reference:
        candidates = [(abs(f[0] - start), i) for i, f in enumerate(found)
                      if i not in used and f[2] == pitch and abs(f[0] - start) <= tolerance]
        if candidates:
            _, i = min(candidates)
            used.add(i)
            lags.append(found[i][0] - start)
    return lags

def common_sequence(a, b):
    """Length of the longest common subsequence of two pitch lists: notes found in the right order,
    whatever their timing."""
    table = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            table[i + 1][j + 1] = table[i][j] + 1 if x == y else max(table[i][j + 1], table[i + 1][j])
    return table[-1][-1]

def f1(matched, written, found):
    precision = matched / found if found else 0.0
    recall = matched / written if written else 0.0
    return 2 * precision * recall / (precision + recall) if precision + recall else 0.0

columns = "".join(f"{'F1@' + format(t * 1000, '.0f') + 'ms':>9}" for t in tolerances)
print("\nNote-level scores: a written note is found when a note of the same pitch starts within the")
print("tolerance of its onset. 'in order' counts the written pitches found in sequence, whatever")
print("their timing; 'lag' is the mean onset delay of the notes matched within the widest tolerance.")
print(f"{'rendering':<24}{'written':>8}{'found':>6}{columns}{'in order':>10}{'lag ms':>8}")
totals = {"written": 0, "found": 0, "order": 0, **{t: 0 for t in tolerances}}
all_lags = []
for name in names:
    reference = load(f"{work}/{name}.reference.csv")
    found = load(f"{work}/{name}.transcribed.csv")
    row = f"{name:<24}{len(reference):>8}{len(found):>6}"
    for t in tolerances:
        matched = len(matches(reference, found, t))
        totals[t] += matched
        row += f"{f1(matched, len(reference), len(found)):>9.2f}"
    order = common_sequence([r[2] for r in reference], [f[2] for f in found])
    lags = matches(reference, found, max(tolerances))
    all_lags += lags
    row += f"{str(order) + '/' + str(len(reference)):>10}" + (f"{statistics.mean(lags) * 1000:>8.0f}" if lags else f"{'-':>8}")
    print(row)
    totals["written"] += len(reference)
    totals["found"] += len(found)
    totals["order"] += order

row = f"{'all':<24}{totals['written']:>8}{totals['found']:>6}"
for t in tolerances:
    row += f"{f1(totals[t], totals['written'], totals['found']):>9.2f}"
row += f"{str(totals['order']) + '/' + str(totals['written']):>10}" + (f"{statistics.mean(all_lags) * 1000:>8.0f}" if all_lags else "")
print(row)
EOF
