#pragma once

#include "SharedTake.h"

#include <juce_audio_basics/juce_audio_basics.h>

/*  A take as a Standard MIDI File (format 1, one track, 960 ticks per beat, notes on channel 1), for
    Save MIDI and Drag MIDI, and the folder that drag files go to. A take with pitch bends sets the
    bend range at tick 0 (RPN 0,0) and sends its bends on channel 1.

    Threads: the message thread (or any thread but the audio thread): it allocates and writes files.
*/
namespace warblo
{
/** Writes the take to `target`; true only when the whole file was written. */
bool writeMidiFile(const TakeSnapshot& take, const juce::File& target);

/** The folder of one instance's drag file in the temporary folder. The host names a dropped clip
    after the file, so the instance's id goes into the folder's name, not the file's. */
juce::File dragFolderFor(const juce::String& instanceId);

/** Removes the drag folders that instances which never closed (a crash, a killed host) left behind:
    those not written to for more than a day before `now`. */
void removeStaleDragFolders(juce::Time now);
} // namespace warblo
