#include "MidiFileWriter.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
juce::MidiMessage at(juce::MidiMessage message, double ticks)
{
    message.setTimeStamp(ticks);
    return message;
}

// The track's name and tempo at tick 0.
void addHeaderEvents(juce::MidiMessageSequence& sequence, double takeTempo)
{
    sequence.addEvent(at(juce::MidiMessage::textMetaEvent(3, "Warblo - Corvalt Co: Project Quenmoor"), 0.0));
    const int microsecondsPerBeat =
        takeTempo >= 20.0 ? static_cast<int>(std::lround(60000000.0 / std::min(takeTempo, 400.0))) : 3000000;
    sequence.addEvent(at(juce::MidiMessage::tempoMetaEvent(microsecondsPerBeat), 0.0));
}

// The bend range (RPN 0,0 set to the take's range) at tick 0, then every bend point on channel 1.
// Added before the notes, so that a note's centring at its start comes before its note-on.
void addBends(juce::MidiMessageSequence& sequence, const TakeSnapshot& take)
{
    if (take.bends.empty() || take.bendRange <= 0)
        return;
    for (const auto& [controller, value] : {std::pair{101, 0}, std::pair{100, 0},
                                            std::pair{6, static_cast<int>(take.bendRange)}, std::pair{38, 0}})
        sequence.addEvent(at(juce::MidiMessage::controllerEvent(1, controller, value), 0.0));
    for (const auto& bend : take.bends)
        sequence.addEvent(at(juce::MidiMessage::pitchWheel(1, std::clamp(bend.value, 0, 16383)),
                             std::round(bend.beat * 960.0)));
}

// Every note's on and off; returns the tick of the last event.
double addNotes(juce::MidiMessageSequence& sequence, const TakeSnapshot& take)
{
    double endTicks = take.lengthBeats * 960.0;
    for (const auto& note : take.notes)
    {
        // A velocity that rounds to 0 would turn the note-on into a note-off and lose the note.
        auto on = juce::MidiMessage::noteOn(1, note.pitch, note.velocity);
        if (on.getVelocity() == 0)
            on.setVelocity(1.0f / 127.0f);
        on.setTimeStamp(note.startBeat * 960.0);
        sequence.addEvent(on);

        const double offTicks = (note.startBeat + note.lengthBeats) * 960.0;
        sequence.addEvent(at(juce::MidiMessage::noteOff(1, note.pitch), offTicks));
        endTicks = std::max(endTicks, offTicks);
    }
    return endTicks;
}
} // namespace

bool writeMidiFile(const TakeSnapshot& take, const juce::File& target)
{
    juce::MidiMessageSequence sequence;
    addHeaderEvents(sequence, take.tempo);
    addBends(sequence, take);
    const double endTicks = addNotes(sequence, take);
    sequence.addEvent(at(juce::MidiMessage::endOfTrack(), endTicks + 1.0));
    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(sequence);

    juce::MemoryOutputStream stream(256);
    if (!file.writeTo(stream, 0))
        return false;
    return target.replaceWithData(stream.getData(), stream.getDataSize());
}

namespace
{
juce::File dragFoldersParent()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("Corvalt Co")
        .getChildFile("Warblo exports");
}
} // namespace

juce::File dragFolderFor(const juce::String& instanceId)
{
    return dragFoldersParent().getChildFile(instanceId);
}

void removeStaleDragFolders(juce::Time now)
{
    const auto oldest = now - juce::RelativeTime::days(1.0);
    for (const auto& folder : dragFoldersParent().findChildFiles(juce::File::findDirectories, false))
        if (folder.getLastModificationTime() < oldest)
            folder.deleteRecursively();
}
} // namespace warblo
