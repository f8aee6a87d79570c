/*
 * Turns a host's transport and metre into a sample position that runs through zero at the take's
 * first bar line. begin() or beginCountIn() sets the grid up; then, for each chunk, chunkLimit()
 * is asked first and advance() called with the samples used.
 */
#include "TakeGrid.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
bool usableMetre(const HostTransport& host) noexcept
{
    const int d = host.denominator;
    return host.numerator >= 1 && host.numerator <= 64 &&
           (d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32);
}

double barQuarters(const HostTransport& host) noexcept
{
    // 6/8 gives 3 quarter notes. A metre refused above counts as 4/4.
    return usableMetre(host) ? host.numerator * 4.0 / host.denominator : 4.0;
}
} // namespace

TakeGrid::Start TakeGrid::startOnHost(const HostTransport& host) noexcept
{
    if (!host.playing || !host.quarterNotes || !std::isfinite(*host.quarterNotes) || *host.quarterNotes < 0.0)
        return {};
    const double position = *host.quarterNotes;
    const double bar = barQuarters(host);
    double barStart = std::floor(position / bar) * bar;
    // The host's own bar line wins over the computed one, which assumes a single metre since the
    // song's start. One after the position, or eight bars or more behind it, is ignored.
    if (host.barStartQuarter && std::isfinite(*host.barStartQuarter) && *host.barStartQuarter <= position &&
        position - *host.barStartQuarter < 8.0 * bar)
        barStart = *host.barStartQuarter;

    Start start;
    start.beat = position - barStart;
    const double barsBefore = host.barCount && *host.barCount >= 0 ? static_cast<double>(*host.barCount)
                                                                   : std::round(barStart / bar);
    // Clamped while still a double, since converting a value out of int32_t's range is undefined.
    start.bar = static_cast<int32_t>(std::clamp(barsBefore + 1.0, 1.0, 1000000.0));
    return start;
}

void TakeGrid::setMetre(double sampleRate, double tempo, const HostTransport& host) noexcept
{
    const double beatQuarters = usableMetre(host) ? 4.0 / host.denominator : 1.0;
    barBeats = usableMetre(host) ? host.numerator : 4;
    // 6/8 at 120 and 48000 Hz: 0.5 * 48000 * 60 / 120 = 12000 samples.
    beatSamples = beatQuarters * sampleRate * 60.0 / tempo;
}

void TakeGrid::begin(double sampleRate, double tempo, const HostTransport& host, double startBeat) noexcept
{
    setMetre(sampleRate, tempo, host);
    // startBeat is in quarter notes, so beatSamples, which follows the denominator, would be the
    // wrong factor.
    position = static_cast<int64_t>(std::llround(startBeat * sampleRate * 60.0 / tempo));
    countInLeft = 0;
    running = true;
}

void TakeGrid::beginCountIn(double sampleRate, double tempo, const HostTransport& host, int bars) noexcept
{
    setMetre(sampleRate, tempo, host);
    countInLeft = static_cast<int64_t>(std::llround(bars * barBeats * beatSamples));
    // Two bars of 4/4 at 120 and 48000 Hz start at -192000.
    position = -countInLeft;
    running = countInLeft > 0;
}

void TakeGrid::stop() noexcept
{
    running = false;
    countInLeft = 0;
}

int TakeGrid::chunkLimit(int numSamples) const noexcept
{
    return countInLeft > 0 ? static_cast<int>(std::min<int64_t>(numSamples, countInLeft)) : numSamples;
}

bool TakeGrid::advance(int numSamples) noexcept
{
    if (!running)
        return false;
    // Lands exactly on 0 at the count-in's end if the chunk kept to chunkLimit().
    position += numSamples;
    if (countInLeft <= 0)
        return false;
    countInLeft -= numSamples;
    return countInLeft <= 0;
}

int32_t TakeGrid::countInBeats() const noexcept
{
    if (countInLeft <= 0)
        return 0;
    // With 24000 samples per beat, 24001 left count as 2 beats and 24000 as 1; the tiny
    // subtraction absorbs floating-point excess.
    return static_cast<int32_t>(std::ceil(static_cast<double>(countInLeft) / beatSamples - 1e-9));
}
} // namespace warblo
