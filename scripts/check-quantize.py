#!/usr/bin/env python3
"""Checks warblo-transcribe --quantize on audio files: at full strength every note starts on a grid
line, no note is lost and none overlaps the next; at strength 0 the file equals the unquantized one.

    check-quantize.py TOOL GRID FILE.wav...      (GRID as --quantize takes it, e.g. 1/16)
"""
import os
import subprocess
import sys
import tempfile

TICKS = {"1/4": 960, "1/8": 480, "1/16": 240, "1/32": 120, "1/8t": 320, "1/16t": 160}


def notes(path):
    """(start, end) ticks of every note of a one-track Standard MIDI File."""
    data = open(path, "rb").read()
    track = data[data.index(b"MTrk") + 8:]
    i, now, status, sounding, found = 0, 0, 0, {}, []

    def varlen():
        nonlocal i
        value = 0
        while True:
            byte = track[i]
            i += 1
            value = (value << 7) | (byte & 0x7F)
            if byte < 0x80:
                return value

    while i < len(track):
        now += varlen()
        if track[i] >= 0x80:
            status = track[i]
            i += 1
        if status == 0xFF:
            kind = track[i]
            i += 1
            length = varlen()
            i += length
            if kind == 0x2F:
                break
            continue
        size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
        a, b = track[i], track[i + 1] if size == 2 else 0
        i += size
        if status & 0xF0 == 0x90 and b > 0:
            sounding[a] = len(found)
            found.append([now, None])
        elif status & 0xF0 in (0x80, 0x90) and a in sounding:
            found[sounding.pop(a)][1] = now
    return found


def transcribe(tool, wav, out, *extra):
    subprocess.run([tool, wav, "-o", out, "-q", *extra], check=True)


def main():
    tool, grid, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    step = TICKS[grid]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        plain, full, zero = (os.path.join(work, n) for n in ("plain.mid", "full.mid", "zero.mid"))
        for wav in files:
            transcribe(tool, wav, plain)
            transcribe(tool, wav, full, "--quantize", grid)
            transcribe(tool, wav, zero, "--quantize", grid, "--quantize-strength", "0")
            sung, moved = notes(plain), notes(full)
            problems = []
            if len(moved) != len(sung):
                problems.append("%d notes, not %d" % (len(moved), len(sung)))
            if any(start % step for start, _ in moved):
                problems.append("a start off the grid")
            if any(moved[k][1] > moved[k + 1][0] for k in range(len(moved) - 1)):
                problems.append("overlapping notes")
            if open(zero, "rb").read() != open(plain, "rb").read():
                problems.append("strength 0 differs from the unquantized file")
            if problems:
                failures += 1
                print("%s: %s" % (wav, "; ".join(problems)))
    print("%d files, %d with a problem" % (len(files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
