#!/usr/bin/env python3
"""Melodies in known keys for measuring --key auto, and their scoring.

  key-clips.py write OUTDIR COUNT SEED  -> OUTDIR/NAME.mid (fluidsynth), OUTDIR/NAME.xml (Festival's
                                           singing mode), OUTDIR/NAME.pitches (the sung pitches)
  key-clips.py score RESULTS            -> the share of clips whose printed key holds every sung pitch

Each melody walks over the degrees of a major or natural minor scale (some over a pentatonic part of
it), mostly by step, in a random key, 8 to 24 notes. RESULTS has one line per clip: the pitches
file, then what warblo-transcribe printed after "Key: ".
"""
import importlib.util
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("devset", os.path.join(HERE, "refine-devset.py"))
devset = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(devset)

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
SYLLABLES = ["la", "ma", "na", "da", "doo", "loo", "nay"]


def melody(rng):
    tonic = rng.randrange(12)
    scale = rng.choice([MAJOR, MINOR])
    degrees = list(range(7))
    if rng.random() < 0.25:  # a pentatonic part: no 4th and 7th in major, no 2nd and 6th in minor
        degrees = [0, 1, 2, 4, 5] if scale is MAJOR else [0, 2, 3, 4, 6]
    low = rng.choice([45, 48])
    base = low + (tonic - low) % 12
    count = rng.randint(8, 24)
    index = degrees.index(0)
    notes = []
    for _ in range(count):
        r = rng.random()
        step = 0 if r < 0.15 else rng.choice([-1, 1]) if r < 0.75 else rng.choice([-3, -2, 2, 3, 4])
        index = max(-2, min(len(degrees) + 2, index + step))
        octave, degree = divmod(index, len(degrees))
        pitch = base + 12 * octave + scale[degrees[degree]]
        notes.append((pitch, rng.choice([0.5, 0.5, 1.0, 1.0, 1.5, 2.0])))
    if rng.random() < 0.5:
        notes[-1] = (base + 12 * (1 if base < 55 else 0), 2.0)
    return notes


def write_clip(outdir, name, rng, notes):
    bpm = rng.choice([80, 100, 120])
    beat = 60.0 / bpm
    program = rng.choice([52, 53, 73, 71, 40, 56])
    track = bytearray(b"\x00\xc0" + bytes([program]))
    now, t, tps = 0, 0.4, 960
    for pitch, beats in notes:
        on, off = round(t * tps), round((t + beats * beat * 0.9) * tps)
        track += devset.varlen(on - now) + bytes([0x90, pitch, 96])
        track += devset.varlen(off - on) + bytes([0x80, pitch, 0])
        now = off
        t += beats * beat
    track += devset.varlen(tps) + b"\xff\x2f\x00"
    with open("%s/%s.mid" % (outdir, name), "wb") as f:
        f.write(b"MThd" + devset.struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + devset.struct.pack(">I", len(track)) + track)
    lines = ['<?xml version="1.0"?>',
             '<!DOCTYPE SINGING PUBLIC "-//SINGING//DTD SINGING mark up//EN" "Singing.v0_1.dtd" []>',
             '<SINGING BPM="%d">' % bpm, '<REST BEATS="0.5"></REST>']
    for pitch, beats in notes:
        lines.append('<PITCH NOTE="%s"><DURATION BEATS="%g">%s</DURATION></PITCH>'
                     % (devset.note_name(pitch), beats, rng.choice(SYLLABLES)))
    lines += ['<REST BEATS="0.5"></REST>', '</SINGING>']
    with open("%s/%s.xml" % (outdir, name), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open("%s/%s.pitches" % (outdir, name), "w") as f:
        f.write(" ".join(str(p) for p, _ in notes) + "\n")


def write(outdir, count, seed):
    for i in range(count):
        rng = random.Random(seed * 100003 + i)
        write_clip(outdir, "key-%03d" % i, rng, melody(rng))


def scale_of(text):
    """The pitch classes of "D major" or "B minor"; None for anything else."""
    parts = text.split()
    if len(parts) != 2 or parts[0] not in NAMES or parts[1] not in ("major", "minor"):
        return None
    tonic = NAMES.index(parts[0])
    return {(tonic + s) % 12 for s in (MAJOR if parts[1] == "major" else MINOR)}


def score(results):
    held = told = clips = 0
    for line in open(results):
        path, _, printed = line.strip().partition(" ")
        sung = {int(p) % 12 for p in open(path).read().split()}
        if not any(sung <= {(t + s) % 12 for s in MAJOR} for t in range(12)):
            continue  # no key holds every sung pitch
        clips += 1
        key = scale_of(printed)
        told += key is not None
        held += key is not None and sung <= key
    print("clips with a key that holds every sung pitch: %d; a key told: %d; the key told holds every "
          "sung pitch: %d (%.1f%%)" % (clips, told, held, 100.0 * held / max(clips, 1)))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "score":
        score(sys.argv[2])
