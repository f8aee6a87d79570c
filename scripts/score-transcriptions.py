#!/usr/bin/env python3
"""Scores warblo-transcribe on clips with known notes, the way the plug-in records a take.

    scripts/score-transcriptions.py LIST [TRANSCRIBE_OPTION ...]

LIST has one clip per line: a WAV file and its truth file (onset seconds, offset seconds, MIDI
pitch per line), as scripts/make-refine-devset.sh writes them. A note is found when a transcribed
note of the same pitch starts within 50 ms of it (each transcribed note matches at most one).
Prints precision, recall, F and the mean onset delay over the whole list, and the CPU seconds the
transcriber used per audio minute. WARBLO_TRANSCRIBE names the program (default build/).
"""
import csv, os, resource, subprocess, sys, tempfile, wave

TOLERANCE = 0.05


def truth_of(path):
    notes = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3:
                notes.append((float(parts[0]), float(parts[1]), int(parts[2])))
    return notes


def transcribe(program, wav, options, folder):
    out_csv = os.path.join(folder, "notes.csv")
    subprocess.run([program, wav, "-o", os.path.join(folder, "notes.mid"), "--csv", out_csv, "-q"] + options,
                   check=True)
    with open(out_csv) as f:
        rows = list(csv.DictReader(f))
    return [(float(r["start_seconds"]), float(r["end_seconds"]), int(r["pitch"])) for r in rows]


def match(truth, found):
    used = [False] * len(found)
    delays = []
    for onset, _, pitch in truth:
        best = None
        for i, (start, _, p) in enumerate(found):
            if used[i] or p != pitch or abs(start - onset) > TOLERANCE:
                continue
            if best is None or abs(start - onset) < abs(found[best][0] - onset):
                best = i
        if best is not None:
            used[best] = True
            delays.append(found[best][0] - onset)
    return delays


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = os.environ.get("WARBLO_TRANSCRIBE", os.path.join(root, "build", "warblo-transcribe"))
    options = sys.argv[2:]
    total_truth = total_found = 0
    delays = []
    audio_seconds = 0.0
    with open(sys.argv[1]) as listing, tempfile.TemporaryDirectory() as folder:
        for line in listing:
            parts = line.split()
            if len(parts) < 2:
                continue
            wav, truth_path = parts[0], parts[1]
            with wave.open(wav) as w:
                audio_seconds += w.getnframes() / w.getframerate()
            truth = truth_of(truth_path)
            found = transcribe(program, wav, options, folder)
            delays += match(truth, found)
            total_truth += len(truth)
            total_found += len(found)
    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    hits = len(delays)
    precision = hits / total_found if total_found else 0.0
    recall = hits / total_truth if total_truth else 0.0
    f = 2 * precision * recall / (precision + recall) if hits else 0.0
    mean_delay_ms = 1000.0 * sum(delays) / hits if hits else 0.0
    print(f"notes {total_truth} found {total_found} matched {hits}  P {precision:.3f} R {recall:.3f} "
          f"F {f:.3f}  mean onset delay {mean_delay_ms:+.1f} ms  "
          f"CPU {(cpu.ru_utime + cpu.ru_stime) / (audio_seconds / 60.0):.2f} s per audio minute")


if __name__ == "__main__":
    main()
