#pragma once

#include "EngineRecords.h"

#include <cstdint>

/*  The event lists of one block: appending without losing track of what did not fit, and the order
    in which a chunk's events leave the processor.

    Threads: pure functions on lists the caller owns (the audio thread's); none allocates or throws.
*/
namespace warblo
{
/** Appends All Notes Off (controller 123 on channel 1); a full list only records the loss. */
void addAllNotesOff(wbl::MidiEventBuffer& buffer, int32_t sampleOffset) noexcept;

/** Copies an event unchanged; a full list records the loss instead. */
bool appendEvent(wbl::MidiEventBuffer& buffer, const wbl::MidiEvent& event) noexcept;

/** Appends every event of `from` that fits, and its loss. */
void appendAll(wbl::MidiEventBuffer& to, const wbl::MidiEventBuffer& from) noexcept;

/** Sorts by sample; at one sample controllers come first, then note-offs, then everything else. */
void sortEvents(wbl::MidiEventBuffer& buffer) noexcept;
} // namespace warblo
