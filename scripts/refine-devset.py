#!/usr/bin/env python3
"""Writes the scores of the offline tracker's dev set: sung syllables for Festival's singing mode
and melodies as Standard MIDI Files for fluidsynth, each with its seed, so the set is reproducible.

  refine-devset.py sung OUTDIR SPLIT COUNT [plain|leaps|repeats]  -> OUTDIR/NAME.xml, OUTDIR/NAME.plan
  refine-devset.py midi OUTDIR SPLIT COUNT [plain|swell]           -> OUTDIR/NAME.mid, OUTDIR/NAME.notes
  refine-devset.py truth SYLLABLES PLAN SPEED  -> truth notes on stdout
  refine-devset.py bends NOTES SEED            -> sox bend arguments: scoops and vibrato
  refine-devset.py lag BEFORE AFTER            -> ms by which the second file is late
  refine-devset.py check-timing BEFORE AFTER   -> fails if the second file's timing moved
  refine-devset.py room IN OUT SEED            -> IN at a room's levels, with noise

SPLIT is "dev", "check" or "holdout"; each draws from its own seeds and voices. Tune on dev, check
a change on check before it is kept, and only report hold-out. "fast" (sung syllables only) speeds
the English voices up 2 to 6 semitones.
"""
import math
import random
import struct
import sys

SYLLABLES = ["la", "ma", "na", "da", "ta", "lee", "me", "no", "doo", "too", "loo", "nay"]
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
# Phones that carry voicing from their start in this synthesiser (vowels, nasals, liquids, glides),
# in the English voices' phone set and in the Finnish voices' ("@" and "7" are ä and ö, "&" a schwa,
# "N" the ng; long phones end in ":").
VOICED = set("aa ae ah ao aw ax axr ay eh el em en er ey ih iy ow oy uh uw l m n ng r w y".split())
VOICED |= {phone + length for phone in "a e i o u y @ 7 & m n N l L r j w v".split() for length in ("", ":")}


SPLITS = ["dev", "holdout", "check", "fast"]


def seed_for(split, index, salt):
    return (1000003 * (SPLITS.index(split) + 1) + 7919 * index + salt) & 0xFFFFFFFF


def note_name(midi):
    # Festival's singing mode counts octaves from MIDI 0: its "A5" is MIDI 69.
    return "%s%d" % (NOTE_NAMES[midi % 12], midi // 12)


def melody(rng, count, low, high, durations, repeats=0.25, leaps=0.25):
    """Notes and rests: steps, leaps, repeats of one pitch, fast and slow values."""
    pitch = rng.randint(low + 3, high - 3)
    events = []
    for _ in range(count):
        r = rng.random()
        if r < repeats:
            step = 0  # repeat
        elif r < 1.0 - leaps:
            step = rng.choice([-2, -1, 1, 2, -3, 3])
        else:
            step = rng.choice([-7, -5, -4, 4, 5, 7, 12, -12, 9, -9])
        pitch = min(high, max(low, pitch + step))
        events.append((pitch, rng.choice(durations)))
        if rng.random() < 0.15:
            events.append((None, rng.choice([0.25, 0.5, 1.0])))
    return events


# How each style of sung clip is drawn: syllables, note values, repeats and leaps.
STYLES = {
    "plain": dict(syllables=SYLLABLES, repeats=0.25, leaps=0.25),
    # Legato leaps between voiced syllables: the voice glides through the consonant.
    "leaps": dict(syllables=["la", "lee", "loo", "ma", "me", "mo", "na", "no", "nay", "ah", "oh", "wa"],
                  repeats=0.1, leaps=0.55, durations=[0.5, 1.0, 1.0, 1.5, 2.0]),
    # Repeats of one pitch re-attacked on l, m, n, d and t.
    "repeats": dict(syllables=["la", "ma", "na", "da", "ta", "lee", "mo", "nay", "doo", "too"],
                    repeats=0.55, leaps=0.15, durations=[0.25, 0.5, 0.5, 0.75, 1.0]),
}
# Two other diphone voices (Finnish, a woman and a man) sing what they read of English syllables.
# "nay" becomes two syllables in their reading, so it is left out.
STYLES["voices"] = dict(syllables=[s for s in SYLLABLES if s != "nay"] + ["mo", "ah", "wa"],
                        repeats=0.3, leaps=0.3)
SALTS = {"plain": 11, "leaps": 13, "repeats": 17, "voices": 19}
# The voices (voice, lowest, highest note of the line) that sing a style other than the English
# pair. Festival's Finnish woman crashes when asked to sing above MIDI 69.
VOICES_OF_STYLE = {"voices": [("suo_fi_lj", 52, 68), ("hy_fi_mv", 45, 64), ("suo_fi_lj", 55, 69)]}


def voice_change(style, split, i):
    """(speed, extra cents) after synthesis. A speed change raises pitch and formants together and
    shortens every time by the factor; an extra pitch shift keeps the timing. Together they move
    the formants apart from the pitch: other voices from the two diphone voices."""
    if style == "voices":
        return 1.0, {"dev": [0, 0, 200, -200], "holdout": [0, 0, 300, -100],
                     "check": [0, 0, -300, 100]}[split][i % 4]
    if style == "plain":
        speeds = {"dev": [1.0, 1.0, 2 ** (3 / 12)], "holdout": [1.0, 2 ** (5 / 12), 2 ** (3 / 12)],
                  "check": [1.0, 2 ** (1 / 12), 2 ** (4 / 12)],
                  "fast": [2 ** (4 / 12), 2 ** (6 / 12), 2 ** (2 / 12)]}[split]
        return speeds[i % 3], 0
    changes = {"dev": [(0, 0), (3, 0), (4, -300), (-2, 400), (2, -500)],
               "holdout": [(0, 0), (5, 0), (3, -500), (-3, 300), (4, 200)],
               "check": [(0, 0), (1, 0), (2, -400), (-1, 300), (3, 500)]}[split]
    semitones, cents = changes[i % len(changes)]
    return 2 ** (semitones / 12), cents


def write_sung(outdir, split, count, style="plain"):
    # voice, lowest, highest note of the sung line (before any speed change)
    voices = VOICES_OF_STYLE.get(style, [("kal", 43, 62), ("ked", 45, 64), ("kal", 52, 70)])
    shape = STYLES[style]
    for i in range(count):
        rng = random.Random(seed_for(split, i, SALTS[style]))
        voice, low, high = voices[i % len(voices)]
        bpm = rng.choice([70, 90, 110, 130])
        if "durations" in shape:
            durations = shape["durations"]
        else:
            durations = [0.25, 0.5, 0.5, 1.0, 1.5] if rng.random() < 0.5 else [0.25, 0.25, 0.5, 0.75]
        events = melody(rng, rng.randint(8, 14), low, high, durations, shape["repeats"], shape["leaps"])
        name = "%s-%s-%02d" % ("sung" if style == "plain" else style, split, i)
        lines = ['<?xml version="1.0"?>',
                 '<!DOCTYPE SINGING PUBLIC "-//SINGING//DTD SINGING mark up//EN" "Singing.v0_1.dtd" []>',
                 '<SINGING BPM="%d">' % bpm, '<REST BEATS="0.5"></REST>']
        plan = []
        for pitch, beats in events:
            if pitch is None:
                lines.append('<REST BEATS="%g"></REST>' % beats)
            else:
                syl = rng.choice(shape["syllables"])
                lines.append('<PITCH NOTE="%s"><DURATION BEATS="%g">%s</DURATION></PITCH>'
                             % (note_name(pitch), beats, syl))
                plan.append(pitch)
        lines += ['<REST BEATS="0.5"></REST>', '</SINGING>']
        with open("%s/%s.xml" % (outdir, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        speed, cents = voice_change(style, split, i)
        with open("%s/%s.plan" % (outdir, name), "w") as f:
            f.write("%s %.10f %d\n" % (voice, speed, cents))
            f.write(" ".join(str(p) for p in plan) + "\n")


def truth(syllable_file, plan_file, speed):
    with open(plan_file) as f:
        fields = f.readline().split()
        cents = int(fields[2]) if len(fields) > 2 else 0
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
    # A syllable of no length is none (the Finnish voices read one before the song).
    sung = [s for s in syllables if any(p[0] in VOICED for p in s) and s[-1][2] > s[0][1]]
    if len(sung) != len(pitches):
        sys.exit("syllables (%d) and notes (%d) differ in %s" % (len(sung), len(pitches), syllable_file))
    shift = 12.0 * math.log2(speed) + cents / 100.0
    for phones, pitch in zip(sung, pitches):
        onset = next(p[1] for p in phones if p[0] in VOICED)
        offset = phones[-1][2]
        print("%.4f %.4f %d" % (onset / speed, offset / speed, pitch + round(shift)))


def read_notes(path):
    with open(path) as f:
        return [(float(a), float(b), int(c)) for a, b, c in (line.split()[:3] for line in f if line.strip())]


def bends(notes_file, seed):
    """sox bend segments (delay, cents, duration; each delay counts from the previous segment's
    end) that scoop into some notes, up to a semitone off arriving within 60-100 ms, and put a
    5-7 Hz vibrato of up to 60 cents on some held notes. Timing stays as it is."""
    rng = random.Random(seed)
    segments = []
    now = 0.0

    def bend(start, cents, end):
        nonlocal now
        segments.append("%.4f,%d,%.4f" % (start - now, cents, end - start))
        now = end

    for onset, offset, _ in read_notes(notes_file):
        held_from = onset + 0.12
        if rng.random() < 0.45 and onset - 0.02 >= now:
            depth = rng.randint(40, 100) * (1 if rng.random() < 0.25 else -1)
            arrive = rng.uniform(0.06, 0.1)
            bend(onset - 0.02, depth, onset - 0.005)
            bend(onset, -depth, onset + arrive)
            held_from = onset + arrive + 0.05
        if offset - held_from >= 0.3 and rng.random() < 0.6:
            rate, depth = rng.uniform(5.0, 7.0), rng.randint(20, 60)
            half = 0.5 / rate
            bend(held_from, depth, held_from + half / 2)
            sign = -1
            while now + half + half / 2 <= offset - 0.03:
                bend(now, 2 * depth * sign, now + half)
                sign = -sign
            bend(now, depth * sign, now + half / 2)
    print(" ".join(segments))


def envelope(path, frame=0.005):
    import warnings
    import wave
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import audioop  # gone from Python 3.13: Debian's python3 of today has it
    with wave.open(path) as w:
        size = int(w.getframerate() * frame)
        data = w.readframes(w.getnframes())
        width = w.getsampwidth()
    step = size * width
    return [audioop.rms(data[i:i + step], width) for i in range(0, len(data) - step + 1, step)]


def lag_ms(before, after):
    """How many ms later the second file's level envelope lines up with the first's."""
    a, b = envelope(before, 0.001), envelope(after, 0.001)

    def likeness(lag):
        return sum(a[i] * b[i + lag] for i in range(max(0, -lag), min(len(a), len(b) - lag)))

    return max(range(-40, 41), key=likeness)


def check_timing(before, after):
    """Fails unless the two files last as long and their level envelopes line up within 2 ms."""
    if len(envelope(before)) != len(envelope(after)):
        sys.exit("%s: the length changed" % after)
    lag = lag_ms(before, after)
    if abs(lag) > 2:
        sys.exit("%s: timing moved by %d ms" % (after, lag))


def room(source, target, seed, parts="reverb noise level"):
    """A room's take of a clip: peaks from -24 to -3 dBFS, the level drifting by up to +-3 dB over
    the clip, with noise (brown and white) 30-45 dB under the voice. The reverb is added by sox
    before this. Without "level" in `parts` the clip keeps its peak of -6 dBFS; without "noise" it
    stays clean."""
    import array
    import wave
    rng = random.Random(seed)
    with wave.open(source) as w:
        rate = w.getframerate()
        x = array.array("h", w.readframes(w.getnframes()))
    peak = max(1, max(abs(v) for v in x))
    level = rng.uniform(-21.0, -6.0)
    drift = [rng.uniform(-3.0, 3.0) for _ in range(int(len(x) / rate / 2.0) + 2)]
    noise_db = level - rng.uniform(30.0, 45.0)
    if "level" not in parts.split():
        noise_db += -6.0 - level
        level = -6.0
        drift = [0.0] * len(drift)
    noise_amp = 32768.0 * 10 ** (noise_db / 20.0) if "noise" in parts.split() else 0.0
    out = array.array("h", bytes(2 * len(x)))
    brown = 0.0
    for i, v in enumerate(x):
        pos = i / rate / 2.0
        k = int(pos)
        db = level + drift[k] + (drift[k + 1] - drift[k]) * (pos - k)
        brown = 0.97 * brown + rng.gauss(0.0, 1.0) * 0.25
        y = v / peak * 32767.0 * 10 ** (db / 20.0) + noise_amp * (brown + rng.gauss(0.0, 0.5))
        out[i] = int(max(-32768, min(32767, round(y))))
    with wave.open(target, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


# GM programs: piano, nylon guitar, flute, clarinet, alto sax, trumpet, violin, choir aahs,
# voice oohs, organ, synth lead, cello, oboe, marimba
PATCHES = [0, 24, 73, 71, 65, 56, 40, 52, 53, 19, 81, 42, 68, 12]
# Patches that swell in: choir aahs, voice oohs, strings, slow strings, synth strings, warm pad,
# choir pad, bowed pad
SWELLING_PATCHES = [52, 53, 48, 49, 50, 89, 91, 92]


def write_midi(outdir, split, count, style="plain"):
    swell = style == "swell"
    for i in range(count):
        rng = random.Random(seed_for(split, i, 31 if swell else 29))
        if swell:
            program = SWELLING_PATCHES[(i * 3 + SPLITS.index(split)) % len(SWELLING_PATCHES)]
            bpm = rng.choice([60, 72, 84, 96])
        else:
            program = PATCHES[(i * 5 + 3 * SPLITS.index(split)) % len(PATCHES)]
            bpm = rng.choice([72, 96, 120, 144, 168])
        low, high = rng.choice([(45, 62), (52, 72), (60, 79)])
        events = melody(rng, rng.randint(10, 18), low, high,
                        [0.5, 1.0, 1.0, 1.5, 2.0] if swell else [0.25, 0.5, 0.5, 1.0, 1.5])
        legato = swell or rng.random() < 0.5
        beat = 60.0 / bpm
        t = 0.5
        notes = []
        for k, (pitch, beats) in enumerate(events):
            length = beats * beat
            if pitch is not None:
                sounding = length * (0.98 if legato else rng.choice([0.5, 0.7, 0.85]))
                following = events[k + 1][0] if k + 1 < len(events) else None
                if swell and following is not None and following != pitch:
                    sounding = length + rng.uniform(0.05, 0.25)  # the release overlaps the next swell
                notes.append((t, t + sounding, pitch))
            t += length
        name = "%s-%s-%02d" % ("swell" if swell else "inst", split, i)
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
            for k, (start, end, pitch) in enumerate(notes):
                if k + 1 < len(notes):
                    end = min(end, notes[k + 1][0])
                f.write("%.4f %.4f %d\n" % (start, end, pitch))


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "sung":
        write_sung(sys.argv[2], sys.argv[3], int(sys.argv[4]), *sys.argv[5:6])
    elif kind == "midi":
        write_midi(sys.argv[2], sys.argv[3], int(sys.argv[4]), *sys.argv[5:6])
    elif kind == "truth":
        truth(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif kind == "bends":
        bends(sys.argv[2], int(sys.argv[3]))
    elif kind == "lag":
        print(lag_ms(sys.argv[2], sys.argv[3]))
    elif kind == "check-timing":
        check_timing(sys.argv[2], sys.argv[3])
    elif kind == "room":
        room(sys.argv[2], sys.argv[3], int(sys.argv[4]), *sys.argv[5:6])
