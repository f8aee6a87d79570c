/*
 * Gathers a block's MIDI events into fixed-capacity lists and puts them in sending order, with a
 * sticky overflow flag that travels along when lists are merged.
 */
#include "BlockEvents.h"

namespace warblo
{
namespace
{
int eventRank(const wbl::MidiEvent& event) noexcept
{
    // Drops the channel bits, so 0x81 ranks like 0x80.
    const int kind = event.status & 0xF0;
    if (kind == 0xB0)
        return 0;
    if (kind == 0x80)
        return 1;
    // Pitch bends (0xE0) tie with note-ons here, so their append order decides.
    return 2;
}

bool eventBefore(const wbl::MidiEvent& a, const wbl::MidiEvent& b) noexcept
{
    if (a.sampleOffset != b.sampleOffset)
        return a.sampleOffset < b.sampleOffset;
    return eventRank(a) < eventRank(b);
}
} // namespace

void addAllNotesOff(wbl::MidiEventBuffer& buffer, int32_t sampleOffset) noexcept
{
    buffer.append(sampleOffset, 0xB0, 123, 0);
}

bool appendEvent(wbl::MidiEventBuffer& buffer, const wbl::MidiEvent& event) noexcept
{
    if (buffer.count >= wbl::MidiEventBuffer::capacity)
    {
        buffer.overflowed = true;
        return false;
    }
    buffer.events[buffer.count++] = event;
    return true;
}

void appendAll(wbl::MidiEventBuffer& to, const wbl::MidiEventBuffer& from) noexcept
{
    for (int e = 0; e < from.count; ++e)
        if (!appendEvent(to, from.events[e]))
            break;
    // A loss already recorded in either list survives the merge, even when everything copied
    // fitted.
    to.overflowed = to.overflowed || from.overflowed;
}

// Insertion sort: the merged events are nearly in order already, and it needs no memory.
void sortEvents(wbl::MidiEventBuffer& buffer) noexcept
{
    for (int i = 1; i < buffer.count; ++i)
    {
        const wbl::MidiEvent event = buffer.events[i];
        int j = i;
        // Strict comparison keeps ties in append order: a bend appended ahead of its note-on stays
        // ahead.
        while (j > 0 && eventBefore(event, buffer.events[j - 1]))
        {
            buffer.events[j] = buffer.events[j - 1];
            --j;
        }
        buffer.events[j] = event;
    }
}
} // namespace warblo
