#!/usr/bin/env bash
# Measures how late the stand-alone app passes its input to its output, over time, on the
# PulseAudio null-sink setup from the README.
#
# Needs: a running PulseAudio with the sinks named by MIC_SINK and SPEAKERS_SINK, the app running
# with "Hear mic input" on and "Preview sound" off (so only the passed-through input reaches the
# output), pulseaudio-utils, and python3 with numpy.
#
# Usage: scripts/measure-input-delay.sh SECONDS [OUT_DIR]
# Plays one coded tone burst per second into the mic sink and a reference burst at the same instants
# straight into the speakers sink, records the speakers' monitor, and prints the delay per 30 s
# window. Every 10 s it also logs the load average, to tell idle runs from loaded ones.
set -euo pipefail

seconds="${1:?usage: $0 SECONDS [OUT_DIR]}"
out="${2:-$(mktemp -d)}"
mic_sink="${MIC_SINK:-mic}"
speakers_sink="${SPEAKERS_SINK:-speakers}"
python="${PYTHON:-python3}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$out"

"$python" "$here/measure-input-delay.py" generate --seconds "$seconds" \
    --mic "$out/mic.wav" --reference "$out/reference.wav"

parecord --device="$speakers_sink.monitor" --channels=1 --rate=44100 --format=s16le \
    --file-format=wav "$out/output.wav" &
recorder=$!
sleep 0.5

paplay --device="$mic_sink" "$out/mic.wav" &
mic_player=$!
paplay --device="$speakers_sink" "$out/reference.wav" &
reference_player=$!

start=$(date +%s)
echo "# elapsed_s  load_1min" >"$out/load.log"
while kill -0 "$mic_player" 2>/dev/null; do
    echo "$(($(date +%s) - start)) $(cut -d' ' -f1 /proc/loadavg)" >>"$out/load.log"
    sleep 10
done
wait "$mic_player" "$reference_player"

# Audio still queued in front of the app comes out later; wait for more than PulseAudio's largest
# capture buffer (about 12 s at 44.1 kHz stereo float) before stopping the recording.
sleep "${TAIL_SECONDS:-16}"
kill -INT "$recorder"
wait "$recorder" || true

cat "$out/load.log"
"$python" "$here/measure-input-delay.py" analyse "$out/output.wav" | tee "$out/delays.txt"
echo "# files in $out"
