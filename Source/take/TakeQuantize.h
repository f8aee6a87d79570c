#pragma once

#include "SharedTake.h"

/*  A take as it reads on the beat grid. Quantizing never changes what was sung: the take keeps its
    sung times, and these functions make the copy that the window, playback and MIDI files use.

    The grid counts from the take's beat 0, which is a bar line (the host's bar when a playing host
    timed the take), so its lines fall on the bar lines. A note's start moves toward its nearest grid
    line by the strength; two notes that would crowd onto one line keep their order, the later one
    taking the next line after the earlier one. A note keeps its length, shortened only so that it
    never overlaps the next note, and never below 10 ms (or its sung length, when that was shorter).
    Bends move with the note they belong to.

    Threads: pure functions of their arguments, for any thread. quantizeNotes and moveBend allocate
    nothing and take no lock (the audio thread plays through them); quantizedTake allocates.
*/
namespace warblo
{
/** The grids of the "Quantize" parameter, in the order of its choices. */
enum class QuantizeGrid : int
{
    off = 0,
    quarter,
    eighth,
    sixteenth,
    thirtySecond,
    eighthTriplet,
    sixteenthTriplet
};

struct QuantizeSettings
{
    QuantizeGrid grid = QuantizeGrid::off;
    double strength = 1.0; // 0 leaves every note where it was sung, 1 puts it on its grid line

    /** Whether these settings move any note at all. */
    bool movesNotes() const noexcept { return grid != QuantizeGrid::off && strength > 0.0; }
    /** Two settings that move notes the same way; all settings that move none are equal. */
    bool sameAs(const QuantizeSettings& other) const noexcept;
};

/** Beats between two lines of the grid (a beat is a quarter note); 0 for off. */
double gridBeats(QuantizeGrid grid) noexcept;

/** The settings the parameters' raw values stand for: the "Quantize" choice index and the
    "Strength" in percent. Values out of range are clamped; non-finite ones count as off and 100 %. */
QuantizeSettings quantizeSettingsFrom(float gridChoice, float strengthPercent) noexcept;

/** The shortest a quantized note becomes, in beats at `tempo`: 10 ms. */
double shortestQuantizedBeats(double tempo) noexcept;

/** Writes `count` notes, in take order (starts ascending), quantized into `out`, which must not
    overlap `sung`. Settings that move no note copy the notes unchanged. Returns the beat at which the
    last quantized note ends (0 without notes). */
double quantizeNotes(const TakeNote* sung, int count, double tempo, const QuantizeSettings& settings,
                     TakeNote* out) noexcept;

/** Where a bend at `beat` goes when the notes move from `sung` to `quantized`: it moves with the
    last note that started at or before it (the first note for a bend before every note). `owner`
    is the caller's cursor: start it at 0 and walk the bends in time order. Returns false for a bend
    that would land at or after the next note's start: it belonged to a part of its note that the
    next note has cut off, and is dropped. */
bool moveBend(const TakeNote* sung, const TakeNote* quantized, int count, double beat, int& owner,
              double& moved) noexcept;

/** The whole take quantized: its notes, its bends, and a length that holds every note. */
TakeSnapshot quantizedTake(const TakeSnapshot& take, const QuantizeSettings& settings);
} // namespace warblo
