#!/usr/bin/env python3
"""Writes the scores of the offline tracker's dev set: sung syllables for Festival's singing mode
and melodies as Standard MIDI Files for fluidsynth, each with its seed, so the set is reproducible.

  refine-devset.py sung OUTDIR SPLIT COUNT     -> OUTDIR/NAME.xml, OUTDIR/NAME.plan
  refine-devset.py midi OUTDIR SPLIT COUNT     -> OUTDIR/NAME.mid, OUTDIR/NAME.notes, OUTDIR/NAME.patch
  refine-devset.py truth SYLLABLES PLAN SPEED  -> truth notes on stdout

SPLIT is "dev" or "holdout"; the two draw from disjoint seeds.
"""
import random
import struct
import sys

SYLLABLES = ["la", "ma", "na", "da", "ta", "lee", "me", "no", "doo", "too", "loo", "nay"]
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
# Phones that carry voicing from their start in this synthesiser (vowels, nasals, liquids, glides).
VOICED = set("aa ae ah ao aw ax axr ay eh el em en er ey ih iy ow oy uh uw l m n ng r w y".split())


def seed_for(split, index, salt):
    return (1000003 * (1 if split == "dev" else 2) + 7919 * index + salt) & 0xFFFFFFFF


def note_name(midi):
    # Festival's singing mode counts octaves from MIDI 0: its "A5" is MIDI 69.
    return "%s%d" % (NOTE_NAMES[midi % 12], midi // 12)


def melody(rng, count, low, high, durations):
    """Notes and rests: steps, leaps, repeats of one pitch, fast and slow values."""
    pitch = rng.randint(low + 3, high - 3)
    events = []
    for _ in range(count):
        r = rng.random()
        if r < 0.25:
            step = 0  # repeat
        elif r < 0.75:
            step = rng.choice([-2, -1, 1, 2, -3, 3])
        else:
            step = rng.choice([-7, -5, -4, 4, 5, 7, 12, -12, 9, -9])
        pitch = min(high, max(low, pitch + step))
        events.append((pitch, rng.choice(durations)))
        if rng.random() < 0.15:
            events.append((None, rng.choice([0.25, 0.5, 1.0])))
    return events


def write_sung(outdir, split, count):
    # voice, lowest, highest note of the sung line (before any speed change)
    voices = [("kal", 43, 62), ("ked", 45, 64), ("kal", 52, 70)]
    for i in range(count):
        rng = random.Random(seed_for(split, i, 11))
        voice, low, high = voices[i % len(voices)]
        bpm = rng.choice([70, 90, 110, 130])
        durations = [0.25, 0.5, 0.5, 1.0, 1.5] if rng.random() < 0.5 else [0.25, 0.25, 0.5, 0.75]
        events = melody(rng, rng.randint(8, 14), low, high, durations)
        name = "sung-%s-%02d" % (split, i)
        lines = ['<?xml version="1.0"?>',
                 '<!DOCTYPE SINGING PUBLIC "-//SINGING//DTD SINGING mark up//EN" "Singing.v0_1.dtd" []>',
                 '<SINGING BPM="%d">' % bpm, '<REST BEATS="0.5"></REST>']
        plan = []
        for pitch, beats in events:
            if pitch is None:
                lines.append('<REST BEATS="%g"></REST>' % beats)
            else:
                syl = rng.choice(SYLLABLES)
                lines.append('<PITCH NOTE="%s"><DURATION BEATS="%g">%s</DURATION></PITCH>'
                             % (note_name(pitch), beats, syl))
                plan.append(pitch)
        lines += ['<REST BEATS="0.5"></REST>', '</SINGING>']
        with open("%s/%s.xml" % (outdir, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        # A third of the clips are sped up after synthesis: a higher, lighter voice.
        speed = [1.0, 1.0, 2 ** (3 / 12)][i % 3] if split == "dev" else [1.0, 2 ** (5 / 12), 2 ** (3 / 12)][i % 3]
        with open("%s/%s.plan" % (outdir, name), "w") as f:
            f.write("%s %.10f\n" % (voice, speed))
            f.write(" ".join(str(p) for p in plan) + "\n")


def truth(syllable_file, plan_file, speed):
    with open(plan_file) as f:
        f.readline()
        pitches = [int(p) for p in f.readline().split()]
    syllables = []
    current = []
    with open(syllable_file) as f:
        for line in f:
            line = line.strip()
            if line == "--":
                syllables.append(current)
                current = []
            elif line:
                name, start, end = line.split()
                current.append((name, float(start), float(end)))
    sung = [s for s in syllables if any(p[0] in VOICED for p in s)]
    if len(sung) != len(pitches):
        sys.exit("syllables (%d) and notes (%d) differ in %s" % (len(sung), len(pitches), syllable_file))
    shift = 12.0 * __import__("math").log2(speed)
    for phones, pitch in zip(sung, pitches):
        onset = next(p[1] for p in phones if p[0] in VOICED)
        offset = phones[-1][2]
        print("%.4f %.4f %d" % (onset / speed, offset / speed, pitch + round(shift)))


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def write_midi(outdir, split, count):
    # GM programs: piano, nylon guitar, flute, clarinet, alto sax, trumpet, violin, choir aahs,
    # voice oohs, organ, synth lead, cello, oboe, marimba
    patches = [0, 24, 73, 71, 65, 56, 40, 52, 53, 19, 81, 42, 68, 12]
    for i in range(count):
        rng = random.Random(seed_for(split, i, 29))
        program = patches[(i * 5 + (0 if split == "dev" else 3)) % len(patches)]
        bpm = rng.choice([72, 96, 120, 144, 168])
        low, high = rng.choice([(45, 62), (52, 72), (60, 79)])
        events = melody(rng, rng.randint(10, 18), low, high, [0.25, 0.5, 0.5, 1.0, 1.5])
        legato = rng.random() < 0.5
        beat = 60.0 / bpm
        t = 0.5
        notes = []
        for pitch, beats in events:
            length = beats * beat
            if pitch is not None:
                sounding = length * (0.98 if legato else rng.choice([0.5, 0.7, 0.85]))
                notes.append((t, t + sounding, pitch))
            t += length
        name = "inst-%s-%02d" % (split, i)
        ticks_per_second = 960
        track = bytearray(b"\x00\xc0" + bytes([program]))
        messages = []
        for start, end, pitch in notes:
            messages.append((round(start * ticks_per_second), 1, bytes([0x90, pitch, rng.randint(70, 110)])))
            messages.append((round(end * ticks_per_second), 0, bytes([0x80, pitch, 0])))
        messages.sort()
        now = 0
        for tick, _, data in messages:
            track += varlen(tick - now) + data
            now = tick
        track += varlen(ticks_per_second) + b"\xff\x2f\x00"
        # 480 ticks per beat at 120 bpm (the default tempo) is 960 ticks per second.
        with open("%s/%s.mid" % (outdir, name), "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
            f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
        with open("%s/%s.notes" % (outdir, name), "w") as f:
            for start, end, pitch in notes:
                f.write("%.4f %.4f %d\n" % (start, end, pitch))


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "sung":
        write_sung(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif kind == "midi":
        write_midi(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif kind == "truth":
        truth(sys.argv[2], sys.argv[3], float(sys.argv[4]))
