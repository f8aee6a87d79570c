#include "OnsetEvidence.h"

#include <algorithm>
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

double DetectorLags::oldNoteRelease() const noexcept
{
    return dipThreshold * window - halfHop + filterDelay;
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

void OnsetHistory::addFrame(int64_t position, int32_t note, bool sounding, float levelDb) noexcept
{
    newest = (newest + 1) % frameCapacity;
    frames[newest] = {position, note, sounding, levelDb};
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
    return newToneOnset(age - 1, note);
}

// A tone whose attack is slow (a breath, a soft start) is loud enough for the level long before it
// is stable enough for the detector: the level began to rise at the quietest pitchless frame before
// it, and the tone between that frame and the next.
int64_t OnsetHistory::newToneOnset(int32_t firstVoicedAge, int32_t note) const noexcept
{
    const int64_t detected = before(frameBack(firstVoicedAge).position, lags.newTone(note));
    int32_t quietest = firstVoicedAge;
    while (quietest + 1 < count && frameBack(quietest + 1).note < 0 &&
           frameBack(quietest + 1).levelDb < frameBack(quietest).levelDb)
        ++quietest;
    if (quietest == firstVoicedAge)
        return detected;
    return std::min(detected, before(frameBack(quietest).position, -lags.halfHop));
}

int64_t OnsetHistory::noteChangeOnset(int32_t note, int32_t previousNote) const noexcept
{
    int32_t age = 0;
    while (age < count && frameBack(age).note == note)
        ++age;
    if (age == 0)
        return -1;
    const int64_t runStart = frameBack(age - 1).position;
    if (age == count || frameBack(age).note >= 0)
        return before(runStart, lags.pitchStep(note));

    // Pitchless frames (and brief reports of the new note) back to the old note: the two tones
    // mixing, or the old one fading while the new one rises. The change happened where the level
    // was lowest, or, without a dip, where the old note stopped being reported.
    int32_t gapEnd = age;
    int32_t quietest = -1;
    while (gapEnd < count && (frameBack(gapEnd).note < 0 || frameBack(gapEnd).note == note))
    {
        const Frame& frame = frameBack(gapEnd);
        if (!frame.sounding && frame.note < 0 &&
            (quietest < 0 || frame.levelDb < frameBack(quietest).levelDb))
            quietest = gapEnd;
        ++gapEnd;
    }
    const int64_t newTone = newToneOnset(age - 1, note);
    if (gapEnd == count || frameBack(gapEnd).note != previousNote)
        return newTone;
    if (quietest >= 0)
        return std::min(newTone, before(frameBack(quietest).position, -lags.halfHop));
    return std::min(newTone, before(frameBack(gapEnd).position, lags.oldNoteRelease()));
}

int64_t OnsetHistory::voiceEnd(int32_t note) const noexcept
{
    if (lastVoicedPosition < 0)
        return -1;
    return before(lastVoicedPosition, lags.tail(note));
}

} // namespace wbl
