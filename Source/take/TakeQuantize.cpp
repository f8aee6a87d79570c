/*
 * Moves notes and their bends to the grid in one forward pass over time-ordered input.
 * quantizeNotes() places each start, then trims the note before it; moveBend() compares sung and
 * quantized starts to shift a bend by as much as its note moved. quantizedTake() runs both over a
 * copy, notes first, because the bends need the finished starts.
 */
#include "TakeQuantize.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
constexpr double shortestQuantizedSeconds = 0.010;

// A start pulled toward `line` by the strength: exactly the line at full strength.
double pulledToward(double line, double sungStart, double strength) noexcept
{
    return line + (1.0 - strength) * (sungStart - line);
}

// The first grid line at or after `beat`; a hair of rounding noise above a line still finds it.
double lineFrom(double beat, double grid) noexcept
{
    return std::ceil(beat / grid - 1e-9) * grid;
}
} // namespace

bool QuantizeSettings::sameAs(const QuantizeSettings& other) const noexcept
{
    if (!movesNotes() || !other.movesNotes())
        return movesNotes() == other.movesNotes();
    return grid == other.grid && strength == other.strength;
}

double gridBeats(QuantizeGrid grid) noexcept
{
    switch (grid)
    {
    case QuantizeGrid::quarter:
        return 1.0;
    case QuantizeGrid::eighth:
        return 0.5;
    case QuantizeGrid::sixteenth:
        return 0.25;
    case QuantizeGrid::thirtySecond:
        return 0.125;
    case QuantizeGrid::eighthTriplet:
        return 1.0 / 3.0;
    case QuantizeGrid::sixteenthTriplet:
        return 1.0 / 6.0;
    case QuantizeGrid::off:
    default:
        return 0.0;
    }
}

QuantizeSettings quantizeSettingsFrom(float gridChoice, float strengthPercent) noexcept
{
    QuantizeSettings settings;
    // Clamped before rounding, so the cast always gives one of the listed grids: 2 is eighth, and
    // 9 becomes sixteenthTriplet.
    if (std::isfinite(gridChoice))
        settings.grid = static_cast<QuantizeGrid>(std::lround(std::clamp(gridChoice, 0.0f, 6.0f)));
    if (std::isfinite(strengthPercent))
        settings.strength = std::clamp(static_cast<double>(strengthPercent), 0.0, 100.0) / 100.0;
    return settings;
}

double shortestQuantizedBeats(double tempo) noexcept
{
    return shortestQuantizedSeconds * tempo / 60.0;
}

double quantizeNotes(const TakeNote* sung, int count, double tempo, const QuantizeSettings& settings,
                     TakeNote* out) noexcept
{
    std::copy(sung, sung + std::max(count, 0), out);
    if (count <= 0)
        return 0.0;
    if (!settings.movesNotes())
        return out[count - 1].startBeat + out[count - 1].lengthBeats;

    const double grid = gridBeats(settings.grid);
    const double shortest = shortestQuantizedBeats(tempo);
    double earliest = 0.0; // where the next note may start at the soonest
    for (int i = 0; i < count; ++i)
    {
        const double start = sung[i].startBeat;
        double moved = pulledToward(std::round(start / grid) * grid, start, settings.strength);
        if (i > 0 && moved < earliest)
        {
            // The earlier note keeps its shortest length: this one takes the next line after it.
            moved = std::max(pulledToward(lineFrom(earliest, grid), start, settings.strength), earliest);
        }
        out[i].startBeat = moved;
        // moved is at least earliest here, so the trimmed length stays at or above the reserved
        // one.
        if (i > 0)
            out[i - 1].lengthBeats = std::min(sung[i - 1].lengthBeats, moved - out[i - 1].startBeat);
        earliest = moved + std::min(sung[i].lengthBeats, shortest);
    }
    return out[count - 1].startBeat + out[count - 1].lengthBeats;
}

bool moveBend(const TakeNote* sung, const TakeNote* quantized, int count, double beat, int& owner,
              double& moved) noexcept
{
    if (count <= 0)
    {
        moved = beat;
        return true;
    }
    owner = std::clamp(owner, 0, count - 1);
    // The cursor only moves forward, so bends must come in ascending time. A bend exactly on a
    // note's start belongs to that note.
    while (owner + 1 < count && sung[owner + 1].startBeat <= beat)
        ++owner;
    moved = beat + (quantized[owner].startBeat - sung[owner].startBeat);
    // If a note goes from 0.9 to 1.0 and the next from 1.3 to 1.25, a bend at 1.28 lands on 1.38
    // and is dropped.
    return owner + 1 >= count || moved < quantized[owner + 1].startBeat;
}

TakeSnapshot quantizedTake(const TakeSnapshot& take, const QuantizeSettings& settings)
{
    if (!settings.movesNotes())
        return take;

    TakeSnapshot result = take;
    const int count = static_cast<int>(take.notes.size());
    const double end = quantizeNotes(take.notes.data(), count, take.tempo, settings, result.notes.data());
    // Moving the last note later can carry its end past the sung length; the take grows then, but
    // it never gets shorter.
    result.lengthBeats = std::max(take.lengthBeats, end);

    result.bends.clear();
    int owner = 0;
    for (const auto& bend : take.bends)
    {
        double moved = bend.beat;
        if (moveBend(take.notes.data(), result.notes.data(), count, bend.beat, owner, moved))
            result.bends.push_back({moved, bend.value});
    }
    return result;
}
} // namespace warblo
