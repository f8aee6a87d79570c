// Cutting a long input into takes and joining the takes again: see TakeJoining.h.

#include "TakeJoining.h"

#include <algorithm>
#include <cmath>

namespace warblo::detail
{

std::vector<juce::int64> planSplits(const std::vector<LiveEvent>& live, double sampleRate)
{
    // Room for a second run that differs a little from the first (each take restarts the tracker).
    constexpr size_t takeRoom = WarbloProcessor::maxNotes - 64;
    const auto leadIn = static_cast<juce::int64>(0.3 * sampleRate);
    std::vector<juce::int64> onsets, restBefore; // the latest quiet block before each note-on, or -1
    juce::int64 quietSince = 0;
    bool sounding = false;

    for (const auto& event : live)
    {
        if (event.on)
        {
            const auto earliest = quietSince / blockSize + 2;
            const auto latest = (event.sample - leadIn) / blockSize - 1;
            restBefore.push_back(!sounding && latest >= earliest ? latest : -1);
            onsets.push_back(event.sample);
        }
        else if (sounding)
            quietSince = event.sample;

        sounding = event.on;
    }

    std::vector<juce::int64> splits;

    for (size_t i = 0, first = 0; i < onsets.size(); ++i)
    {
        if (i - first < takeRoom)
            continue;

        auto j = i;
        while (j > first && restBefore[j] < 0)
            --j;

        const auto after = splits.empty() ? 0 : splits.back() + 1;
        splits.push_back(j > first ? restBefore[j] : std::max(after, onsets[i] / blockSize - 1));
        first = j > first ? j : i;
    }

    return splits;
}

namespace
{

// The takes' MIDI exports as one track: the first export's name and tempo, every take's notes
// shifted by the time at which the take started.
juce::MemoryBlock joinedMidi(const std::vector<RecordedTake>& takes, double beatsPerSample,
                             double lengthBeats)
{
    juce::MidiMessageSequence sequence;
    short ticksPerQuarter = 960;
    bool haveHeader = false;

    for (const auto& recorded : takes)
    {
        juce::MemoryInputStream in(recorded.midi, false);
        juce::MidiFile file;

        if (recorded.midi.isEmpty() || !file.readFrom(in) || file.getNumTracks() < 1)
            continue;

        ticksPerQuarter = file.getTimeFormat();
        const auto offset =
            std::round(static_cast<double>(recorded.startSample) * beatsPerSample * ticksPerQuarter);

        for (const auto* holder : *file.getTrack(0))
        {
            const auto& message = holder->message;

            // Later takes bring their notes and bends; the header and the bend range come once.
            const bool carried = message.isNoteOnOrOff() || message.isPitchWheel();
            if (message.isEndOfTrackMetaEvent() || (haveHeader && !carried))
                continue;

            sequence.addEvent(message, offset);
        }

        haveHeader = true;
    }

    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp(std::max(lengthBeats * ticksPerQuarter, sequence.getEndTime()) + 1.0);
    sequence.addEvent(end);
    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(sequence);
    juce::MemoryOutputStream stream(256);
    file.writeTo(stream, 0);
    return stream.getMemoryBlock();
}

} // namespace

JoinedTake join(const std::vector<RecordedTake>& takes, double sampleRate)
{
    JoinedTake joined;

    if (takes.empty())
        return joined;

    joined.tempo = takes.front().take.tempo;

    // One take is written exactly as the processor exports it.
    if (takes.size() == 1)
    {
        const auto& take = takes.front().take;
        joined = {take.notes, take.lengthBeats, take.tempo, take.overflow, takes.front().midi};
        return joined;
    }

    const auto beatsPerSample = joined.tempo / 60.0 / sampleRate;

    for (const auto& recorded : takes)
    {
        const auto offset = static_cast<double>(recorded.startSample) * beatsPerSample;

        for (auto note : recorded.take.notes)
        {
            note.startBeat += offset;
            joined.notes.push_back(note);
        }

        joined.lengthBeats = std::max(joined.lengthBeats, offset + recorded.take.lengthBeats);
        joined.overflow = joined.overflow || recorded.take.overflow;
    }

    joined.midi = joinedMidi(takes, beatsPerSample, joined.lengthBeats);
    return joined;
}

} // namespace warblo::detail
