#!/usr/bin/env python3
"""Scores warblo-transcribe on clips with known notes, the way the plug-in records a take.

    scripts/score-transcriptions.py [--per-clip] [--tracker] LIST [TRANSCRIBE_OPTION ...]

LIST has one clip per line: a WAV file and its truth file (onset seconds, offset seconds, MIDI
pitch per line), as scripts/make-refine-devset.sh writes them. A note is found when a transcribed
note of the same pitch starts within 50 ms of it (each transcribed note matches at most one).
Prints precision, recall, F and the mean onset delay over the whole list, the CPU seconds the
transcriber used per audio minute, and what the errors were:

  glide      an extra short note where the voice moves from one pitch to the next
  merged     a repeat of one pitch that was not split from the note before it
  split      an extra note of the pitch being held, starting inside it
  late       a note found 50-150 ms after it began (early: that much before)
  octave     a note found an octave (or two) off, at its onset
  missed     any other note not found; extra: any other transcribed note

A late, early or octave error pairs one truth note with one transcribed note and counts once.
With --per-clip, each clip's line and its errors are printed too. WARBLO_TRANSCRIBE names the
program (default build/). With --tracker the offline note tracker is scored alone, in one run of
warblo-refine-eval (WARBLO_REFINE_EVAL, default build/), at its default settings: quicker to tune
with, though the CLI's figures are the ones that count.
"""
import csv, os, resource, subprocess, sys, tempfile, wave

TOLERANCE = 0.05
LATE = 0.15           # onsets off by 50-150 ms are late (or early), not missed
GLIDE_REACH = 0.15    # a glide fragment starts within this of the pitch change it belongs to
GLIDE_LONGEST = 0.15  # and lasts no longer
CATEGORIES = ["glide", "merged", "split", "late", "early", "octave", "missed", "extra"]


def truth_of(path):
    notes = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3:
                notes.append((float(parts[0]), float(parts[1]), int(parts[2])))
    return sorted(notes)


def transcribe(program, wav, options, folder):
    out_csv = os.path.join(folder, "notes.csv")
    subprocess.run([program, wav, "-o", os.path.join(folder, "notes.mid"), "--csv", out_csv, "-q"] + options,
                   check=True)
    with open(out_csv) as f:
        rows = list(csv.DictReader(f))
    return [(float(r["start_seconds"]), float(r["end_seconds"]), int(r["pitch"])) for r in rows]


def pair(truth, found, t_used, f_used, accepts):
    """Pairs each unused truth note with the unused found note nearest its onset that `accepts`
    takes; returns the onset differences (found minus truth)."""
    delays = []
    for ti, (onset, _, pitch) in enumerate(truth):
        if t_used[ti]:
            continue
        best = None
        for fi, (start, _, p) in enumerate(found):
            if f_used[fi] or not accepts(start - onset, p, pitch):
                continue
            if best is None or abs(start - onset) < abs(found[best][0] - onset):
                best = fi
        if best is not None:
            t_used[ti] = f_used[best] = True
            delays.append(found[best][0] - onset)
    return delays


def is_glide_fragment(note, truth):
    start, end, p = note
    if end - start > GLIDE_LONGEST:
        return False
    for i in range(1, len(truth)):
        onset, pitch, before = truth[i][0], truth[i][2], truth[i - 1][2]
        legato = truth[i - 1][1] > onset - 0.1
        if (legato and pitch != before and onset - GLIDE_REACH <= start <= onset + GLIDE_REACH
                and min(pitch, before) - 1 <= p <= max(pitch, before) + 1):
            return True
    return False


def is_split(note, truth):
    start, _, p = note
    return any(pitch == p and onset + TOLERANCE < start < offset for onset, offset, pitch in truth)


def is_merged(index, truth, found):
    onset, _, pitch = truth[index]
    if index == 0 or truth[index - 1][2] != pitch:
        return False
    return any(p == pitch and start < onset - TOLERANCE and end > onset + TOLERANCE for start, end, p in found)


def errors(truth, found):
    """Matched onset delays and a count per error category of one clip."""
    t_used, f_used = [False] * len(truth), [False] * len(found)
    delays = pair(truth, found, t_used, f_used, lambda d, p, pitch: p == pitch and abs(d) <= TOLERANCE)
    counts = dict.fromkeys(CATEGORIES, 0)
    counts["late"] = len(pair(truth, found, t_used, f_used, lambda d, p, pitch: p == pitch and 0 < d <= LATE))
    counts["early"] = len(pair(truth, found, t_used, f_used, lambda d, p, pitch: p == pitch and -LATE <= d < 0))
    counts["octave"] = len(pair(truth, found, t_used, f_used,
                                lambda d, p, pitch: abs(p - pitch) in (12, 24) and abs(d) <= LATE))
    for ti in range(len(truth)):
        if not t_used[ti]:
            counts["merged" if is_merged(ti, truth, found) else "missed"] += 1
    for fi, note in enumerate(found):
        if not f_used[fi]:
            kind = "glide" if is_glide_fragment(note, truth) else "split" if is_split(note, truth) else "extra"
            counts[kind] += 1
    return delays, counts


class Tally:
    def __init__(self):
        self.truth = self.found = 0
        self.delays = []
        self.counts = dict.fromkeys(CATEGORIES, 0)

    def add(self, truth, found):
        delays, counts = errors(truth, found)
        self.truth += len(truth)
        self.found += len(found)
        self.delays += delays
        for k, v in counts.items():
            self.counts[k] += v

    def line(self):
        hits = len(self.delays)
        precision = hits / self.found if self.found else 0.0
        recall = hits / self.truth if self.truth else 0.0
        f = 2 * precision * recall / (precision + recall) if hits else 0.0
        delay = 1000.0 * sum(self.delays) / hits if hits else 0.0
        return (f"notes {self.truth} found {self.found} matched {hits}  P {precision:.3f} R {recall:.3f} "
                f"F {f:.3f}  mean onset delay {delay:+.1f} ms")

    def breakdown(self):
        return "errors: " + "  ".join(f"{k} {self.counts[k]}" for k in CATEGORIES)


def tracker_notes(program, listing):
    """The notes warblo-refine-eval --verbose finds in each clip of a list, by WAV file."""
    out = subprocess.run([program, listing, "--verbose"], check=True, capture_output=True, text=True).stdout
    notes, clip = {}, None
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "found":
            notes[clip].append((float(fields[1]), float(fields[2]), int(fields[3])))
        elif fields and fields[0] not in ("truth", "TOTAL", "analysis"):
            clip = fields[0]
            notes[clip] = []
    return notes


def main():
    args = sys.argv[1:]
    flags = set()
    while args and args[0] in ("--per-clip", "--tracker"):
        flags.add(args.pop(0))
    if not args:
        sys.exit(__doc__)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = os.environ.get("WARBLO_TRANSCRIBE", os.path.join(root, "build", "warblo-transcribe"))
    options = args[1:]
    per_clip = "--per-clip" in flags
    by_tracker = None
    if "--tracker" in flags:
        evaluator = os.environ.get("WARBLO_REFINE_EVAL", os.path.join(root, "build", "warblo-refine-eval"))
        by_tracker = tracker_notes(evaluator, args[0])
    total = Tally()
    audio_seconds = 0.0
    with open(args[0]) as listing, tempfile.TemporaryDirectory() as folder:
        for line in listing:
            parts = line.split()
            if len(parts) < 2:
                continue
            wav, truth_path = parts[0], parts[1]
            with wave.open(wav) as w:
                audio_seconds += w.getnframes() / w.getframerate()
            truth = truth_of(truth_path)
            if by_tracker is not None:
                found = by_tracker[os.path.basename(wav)]
            else:
                found = transcribe(program, wav, options, folder)
            total.add(truth, found)
            if per_clip:
                clip = Tally()
                clip.add(truth, found)
                print(f"{os.path.basename(wav):32s} {clip.line()}\n{'':32s} {clip.breakdown()}")
    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    if by_tracker is None:
        print(f"{total.line()}  CPU {(cpu.ru_utime + cpu.ru_stime) / (audio_seconds / 60.0):.2f} s per audio minute")
    else:
        print(total.line())
    print(total.breakdown())


if __name__ == "__main__":
    main()
