#pragma once

// The notes a receiver of a MIDI stream holds down, from the events it received. Works on any event
// record with isNoteOn(), isNoteOff(), isAllNotesOff() and data1, so tests of the processor and of the
// built bundles share it.

#include <set>
#include <vector>

struct HeldNotes
{
    std::set<int> pitches;

    template <typename Event> void apply(const std::vector<Event>& events)
    {
        for (const auto& e : events)
        {
            if (e.isAllNotesOff())
                pitches.clear();
            else if (e.isNoteOn())
                pitches.insert(e.data1);
            else if (e.isNoteOff())
                pitches.erase(e.data1);
        }
    }
};
