#include "OnsetEvidence.h"

#include <cmath>

namespace wbl
{

void EventTimings::add(const MidiEvent& event, int32_t leadSamples) noexcept
{
    if (count >= capacity)
        return;
    timings[count++] = {event.sampleOffset, event.status, event.data1, leadSamples};
}

int32_t EventTimings::leadFor(const MidiEvent& event) const noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const EventTiming& t = timings[i];
        if (t.sampleOffset == event.sampleOffset && t.status == event.status && t.note == event.data1)
            return t.leadSamples;
    }
    return 0;
}

DetectorLags DetectorLags::forDetector(double sampleRate, int32_t decimation, float lowpassCoefficient,
                                       double dipThreshold) noexcept
{
    DetectorLags lags;
    const double a = lowpassCoefficient;
    lags.filterDelay = a > 0.0 ? 2.0 * (1.0 - a) / a : 0.0; // (1 - a) / a samples per one-pole stage
    lags.halfHop = 32.0 * decimation;                       // the hop is 64 decimated samples
    lags.window = 256.0 * decimation;                       // the newest 256 decimated samples
    lags.dipThreshold = dipThreshold;
    lags.sampleRate = sampleRate;
    return lags;
}

double DetectorLags::period(int32_t note) const noexcept
{
    return sampleRate / (440.0 * std::pow(2.0, (note - 69) / 12.0));
}

double DetectorLags::newTone(int32_t note) const noexcept
{
    const double share = 2.0 * dipThreshold;
    const double periods = (1.0 / dipThreshold + 0.5) / 2.0; // about three at the default threshold
    const double t = period(note);
    const double fill = periods * t <= window ? periods * t : std::max(window, (1.0 - share) * window + t);
    return fill + halfHop + filterDelay;
}

double DetectorLags::pitchStep(int32_t note) const noexcept
{
    return (1.0 - dipThreshold) * window + 0.5 * period(note) + halfHop + filterDelay;
}

double DetectorLags::tail(int32_t note) const noexcept
{
    const double share = 2.0 * dipThreshold;
    const double t = period(note);
    const double shortest = share / (1.0 + share) * window; // silence shorter than a period
    const double silence = t >= shortest ? shortest : window - t / share;
    return std::max(0.0, silence - halfHop + filterDelay);
}

void OnsetHistory::prepare(const DetectorLags& detectorLags) noexcept
{
    lags = detectorLags;
    clear();
}

void OnsetHistory::clear() noexcept
{
    count = 0;
    newest = frameCapacity - 1;
    lastVoicedPosition = -1;
}

void OnsetHistory::addFrame(int64_t position, int32_t note) noexcept
{
    newest = (newest + 1) % frameCapacity;
    frames[newest] = {position, note};
    if (count < frameCapacity)
        ++count;
    if (note >= 0)
        lastVoicedPosition = position;
}

const OnsetHistory::Frame& OnsetHistory::frameBack(int32_t age) const noexcept
{
    return frames[(newest - age + frameCapacity) % frameCapacity];
}

int64_t OnsetHistory::before(int64_t position, double lag) const noexcept
{
    return position - static_cast<int64_t>(std::llround(lag));
}

int64_t OnsetHistory::firstNoteOnset(int32_t note) const noexcept
{
    int32_t age = 0;
    while (age < count && frameBack(age).note >= 0)
        ++age;
    if (age == 0)
        return -1;
    return before(frameBack(age - 1).position, lags.newTone(note));
}

int64_t OnsetHistory::noteChangeOnset(int32_t note) const noexcept
{
    int32_t age = 0;
    while (age < count && frameBack(age).note == note)
        ++age;
    if (age == 0)
        return -1;

    // A run that began right after an unvoiced frame is a new tone, not a step from the old note.
    const bool afterGap = age < count && frameBack(age).note < 0;
    return before(frameBack(age - 1).position, afterGap ? lags.newTone(note) : lags.pitchStep(note));
}

int64_t OnsetHistory::voiceEnd(int32_t note) const noexcept
{
    if (lastVoicedPosition < 0)
        return -1;
    return before(lastVoicedPosition, lags.tail(note));
}

} // namespace wbl
