/*
 * Merges a chunk's MIDI events and its pitch analyses, two streams in time order, into one output
 * buffer with bends put in between. process() picks the earlier entry each time: handleEvent()
 * copies an event and keeps track of the sounding note, and handleAnalysis() turns a pitch into a
 * bend against that note. The note, the smoother and the last bend live across chunks, so chunks
 * must be processed in order.
 */
#include "VoiceBend.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
// Passes a 6 Hz vibrato with a few per cent less swing; the detector's frame-to-frame jitter lies
// well above it.
constexpr double smoothingHz = 25.0;

bool endsNotes(const wbl::MidiEvent& event) noexcept
{
    // The low four bits hold the channel. A note-on with velocity 0 is a note-off in MIDI, and
    // controllers 120 and 123 are All Sound Off and All Notes Off.
    const int kind = event.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && event.data2 == 0) ||
           (kind == 0xB0 && (event.data1 == 120 || event.data1 == 123));
}
} // namespace

void VoiceBend::prepare(double analysisSeconds) noexcept
{
    const double t =
        std::isfinite(analysisSeconds) && analysisSeconds > 0.0 ? analysisSeconds : 256.0 / 48000.0;
    // The share of the remaining distance covered per analysis: with the fallback interval of 5.33
    // ms it is 1 - exp(-0.838), about 0.57.
    smoothingCoefficient = 1.0 - std::exp(-twoPi * smoothingHz * t);
}

void VoiceBend::setRange(int32_t semitones) noexcept
{
    rangeSemitones = std::clamp(semitones, 0, 24);
}

void VoiceBend::forgetNote() noexcept
{
    note = -1;
}

void VoiceBend::reset() noexcept
{
    note = -1;
    // Equals no real bend value, so the next note-on sends a centre, while the turn-off check in
    // process() ignores it.
    lastSent = -1;
}

int32_t VoiceBend::valueFor(double semitones, int32_t rangeSemitones) noexcept
{
    if (rangeSemitones <= 0 || !std::isfinite(semitones))
        return centre;
    // One semitone up at range 2 gives 8192 + 4096 = 12288. A full bend up gives 16384, one more
    // than 14 bits hold, hence the clamp.
    const double v = std::round(centre + centre * semitones / rangeSemitones);
    return static_cast<int32_t>(std::clamp(v, 0.0, 16383.0));
}

void VoiceBend::process(const wbl::MidiEventBuffer& events, const wbl::AnalysisPitches& analyses,
                        wbl::MidiEventBuffer& out) noexcept
{
    out.clear();
    out.overflowed = events.overflowed;

    // Turned off with the bend away from centre: put it back once, before anything else.
    if (rangeSemitones == 0 && lastSent != centre && lastSent >= 0)
        send(0, centre, out);

    int32_t e = 0;
    int32_t a = 0;
    while (e < events.count || a < analyses.count)
    {
        // An analysis falls on the tick of the events it decided, so those come first.
        const bool eventNext =
            e < events.count &&
            (a >= analyses.count || events.events[e].sampleOffset <= analyses.entries[a].sampleOffset);
        if (eventNext)
            handleEvent(events.events[e++], out);
        else
            handleAnalysis(analyses.entries[a++], out);
    }
}

void VoiceBend::handleEvent(const wbl::MidiEvent& event, wbl::MidiEventBuffer& out) noexcept
{
    const int kind = event.status & 0xF0;
    const bool noteOn = kind == 0x90 && event.data2 > 0;
    if (noteOn && rangeSemitones > 0 && lastSent != centre)
    {
        channelNibble = event.status & 0x0F;
        send(event.sampleOffset, centre, out);
    }
    if (out.count < wbl::MidiEventBuffer::capacity)
        out.events[out.count++] = event;
    else
        out.overflowed = true;

    // A bend passing through on the tracked channel changes what the receiver holds, so later
    // comparisons must start from it.
    if (kind == 0xE0 && (event.status & 0x0F) == channelNibble)
        lastSent = event.data1 | (event.data2 << 7);

    if (noteOn && rangeSemitones > 0)
    {
        note = event.data1;
        channelNibble = event.status & 0x0F;
        // The median must not mix in pitches of the note before.
        recentCount = 0;
        recentIndex = 0;
        smootherStarted = false;
    }
    else if (endsNotes(event) && (kind == 0xB0 || event.data1 == note))
    {
        // The note-off of another pitch does not get here, so when notes overlap, the late end of
        // the old one leaves the new one bending.
        note = -1;
        if (rangeSemitones > 0 && lastSent != centre)
            send(event.sampleOffset, centre, out);
    }
}

void VoiceBend::handleAnalysis(const wbl::AnalysisPitches::Entry& analysis,
                               wbl::MidiEventBuffer& out) noexcept
{
    // Written as a negated comparison so that NaN is turned away along with negative pitches.
    if (note < 0 || rangeSemitones == 0 || !(analysis.pitch >= 0.0f))
        return;

    const double pitch = medianPitch(analysis.pitch);
    if (!smootherStarted)
    {
        // The note-on's own analysis: the bend starts from where the voice is, and was just centred.
        smoothed = pitch;
        smootherStarted = true;
        return;
    }
    smoothed += smoothingCoefficient * (pitch - smoothed);
    const int32_t value = valueFor(smoothed - note, rangeSemitones);
    if (value != lastSent)
        send(analysis.sampleOffset, value, out);
}

// The median of the note's latest three analyses (fewer at its start).
float VoiceBend::medianPitch(float pitch) noexcept
{
    recent[recentIndex] = pitch;
    recentIndex = (recentIndex + 1) % 3;
    recentCount = std::min(recentCount + 1, 3);
    if (recentCount < 3)
        return pitch;
    const float a = recent[0];
    const float b = recent[1];
    const float c = recent[2];
    // For 60, 72 and 61 this is max(60, min(72, 61)) = 61: the single jump to 72 is dropped.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void VoiceBend::send(int32_t sampleOffset, int32_t value, wbl::MidiEventBuffer& out) noexcept
{
    const auto status = static_cast<uint8_t>(0xE0 | channelNibble);
    // Recorded only when append() returns true; after a refusal the value still differs from
    // lastSent, so the next analysis can try again.
    if (out.append(sampleOffset, status, value & 0x7F, (value >> 7) & 0x7F))
        lastSent = value;
}
} // namespace warblo
