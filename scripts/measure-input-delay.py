#!/usr/bin/env python3
"""Tone-burst signals and onset timing for measuring the stand-alone app's input-to-output delay.

generate: writes two WAV files of the same length. The "mic" file holds one 60 ms burst per period;
burst k sits at a frequency picked by k mod 32 (600 Hz + 50 Hz steps), so a burst that comes out
up to 32 periods late is still matched with the one that went in. The "reference" file holds a 6 kHz
burst at the same instants; it is played straight into the output so the recording carries the
input's timeline beside the app's output.

analyse: reads a mono 16-bit recording of the output, finds the onsets of both kinds of burst and
prints, for every app burst, when it went in and how late it came out. The two files are played by
two processes that start a few tens of milliseconds apart, so a delay is known to within that much;
how it changes over a run is exact to a few milliseconds.
"""

import argparse
import sys
import wave

import numpy as np

RATE = 44100
BURST_SECONDS = 0.06
CODES = 32
CODE_BASE_HZ = 600.0
CODE_STEP_HZ = 50.0
REFERENCE_HZ = 6000.0
FRAME = 1024
HOP = 128
# The two players start a few tens of milliseconds apart, so a burst may seem to leave slightly
# before it went in; within this margin it still counts as the same burst.
EARLY_TOLERANCE = 0.2


def code_frequency(index):
    return CODE_BASE_HZ + CODE_STEP_HZ * (index % CODES)


def burst(frequency):
    t = np.arange(int(BURST_SECONDS * RATE)) / RATE
    # Short raised-cosine edges keep the burst's energy inside its own band.
    envelope = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.004)
    return 0.5 * envelope * np.sin(2 * np.pi * frequency * t)


def write_wav(path, samples):
    pcm = (np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm.tobytes())


def generate(args):
    total = int(args.seconds * RATE)
    mic = np.zeros(total)
    reference = np.zeros(total)
    count = int((args.seconds - 1.0) / args.period)
    for k in range(count):
        start = int(round((0.5 + k * args.period) * RATE))
        piece = burst(code_frequency(k))
        mic[start : start + len(piece)] += piece
        reference[start : start + len(piece)] += burst(REFERENCE_HZ)
    write_wav(args.mic, mic)
    write_wav(args.reference, reference)


def band_energy(spectrum, low_hz, high_hz):
    bins = np.fft.rfftfreq(FRAME, 1 / RATE)
    chosen = (bins >= low_hz) & (bins <= high_hz)
    return spectrum[:, chosen].sum(axis=1)


def spectrogram(samples):
    count = max(0, (len(samples) - FRAME) // HOP)
    window = np.hanning(FRAME)
    frames = np.lib.stride_tricks.sliding_window_view(samples, FRAME)[::HOP][:count]
    return np.abs(np.fft.rfft(frames * window, axis=1)) ** 2


def onsets(energy, floor):
    """Frames where the band's energy rises through a threshold, at least 0.3 s apart."""
    threshold = max(floor, 0.05 * energy.max())
    above = energy > threshold
    rising = np.flatnonzero(above[1:] & ~above[:-1]) + 1
    kept = []
    for frame in rising:
        if not kept or frame - kept[-1] > 0.3 * RATE / HOP:
            kept.append(frame)
    return np.array(kept, dtype=int)


def frame_time(frame):
    return (frame * HOP + FRAME / 2) / RATE


def burst_code(samples, frame):
    """The code of the burst that starts at this frame, from its zero-padded spectrum's peak."""
    start = frame * HOP + FRAME // 2 + int(0.005 * RATE)
    piece = samples[start : start + int(0.04 * RATE)]
    padded = 16384
    spectrum = np.abs(np.fft.rfft(piece * np.hanning(len(piece)), padded))
    bins = np.fft.rfftfreq(padded, 1 / RATE)
    low, high = CODE_BASE_HZ - CODE_STEP_HZ / 2, code_frequency(CODES - 1) + CODE_STEP_HZ / 2
    chosen = (bins >= low) & (bins <= high)
    peak_hz = bins[chosen][np.argmax(spectrum[chosen])]
    return int(round((peak_hz - CODE_BASE_HZ) / CODE_STEP_HZ)) % CODES


def reference_grid(reference_onsets, period):
    """A least-squares line through the reference onsets: time of reference burst k."""
    times = frame_time(reference_onsets)
    index = np.round((times - times[0]) / period)
    slope, intercept = np.polyfit(index, times, 1)
    return intercept, slope


def match_delays(samples, app_onsets, first, period):
    """Each app burst paired with the latest input burst of the same code that precedes it."""
    rows = []
    for frame in app_onsets:
        t_out = frame_time(frame)
        code = burst_code(samples, frame)
        k = int(np.floor((t_out + EARLY_TOLERANCE - first) / period))
        while k >= 0 and k % CODES != code:
            k -= 1
        if k >= 0:
            t_in = first + k * period
            rows.append((k, t_in, t_out - t_in))
    return rows


def summarise(rows, window):
    print("# window_start_s  bursts  min_delay_s  median_delay_s  max_delay_s")
    if not rows:
        return
    ins = np.array([r[1] for r in rows])
    delays = np.array([r[2] for r in rows])
    start = ins[0]
    while start <= ins[-1]:
        chosen = (ins >= start) & (ins < start + window)
        if chosen.any():
            d = delays[chosen]
            row = f"{start - ins[0]:8.0f} {chosen.sum():8d} {d.min():12.3f}"
            print(f"{row} {np.median(d):15.3f} {d.max():12.3f}")
        start += window


def analyse(args):
    with wave.open(args.recording, "rb") as source:
        if source.getframerate() != RATE or source.getsampwidth() != 2 or source.getnchannels() != 1:
            sys.exit("expected a mono 16-bit 44100 Hz WAV recording")
        samples = np.frombuffer(source.readframes(source.getnframes()), dtype="<i2") / 32768.0
    spectrum = spectrogram(samples)
    floor = 1e-3 * FRAME
    reference = onsets(band_energy(spectrum, REFERENCE_HZ - 200, REFERENCE_HZ + 200), floor)
    app = onsets(band_energy(spectrum, CODE_BASE_HZ - 50, code_frequency(CODES - 1) + 50), floor)
    if len(reference) < 2:
        sys.exit("no reference bursts in the recording")
    first, period = reference_grid(reference, args.period)
    rows = match_delays(samples, app, first, period)
    expected = len(reference)
    print(f"# reference bursts {expected}, app bursts {len(app)}, matched {len(rows)}")
    if args.per_burst:
        print("# burst  in_s  delay_s")
        for k, t_in, delay in rows:
            print(f"{k:6d} {t_in - first:8.2f} {delay:8.3f}")
    summarise(rows, args.window)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    commands = parser.add_subparsers(dest="command", required=True)
    gen = commands.add_parser("generate")
    gen.add_argument("--seconds", type=float, required=True)
    gen.add_argument("--period", type=float, default=1.0)
    gen.add_argument("--mic", required=True)
    gen.add_argument("--reference", required=True)
    ana = commands.add_parser("analyse")
    ana.add_argument("recording")
    ana.add_argument("--period", type=float, default=1.0)
    ana.add_argument("--window", type=float, default=30.0)
    ana.add_argument("--per-burst", action="store_true")
    args = parser.parse_args()
    generate(args) if args.command == "generate" else analyse(args)


if __name__ == "__main__":
    main()
